#pragma once

#include "ui/menu_page.h"

// The update screen: opened by the host list over its master link when the
// master offers an update (the lists of net/update_records.h hold the
// offer). Null when it could not be opened; the host list then drops the
// offer.
MenuPage *CreateUpdateScreen(MenuPage *parent);
