#include "screens/update_screen.h"

// The update screen is not built yet: no screen opens, and the host list
// drops the offer and goes on.
MenuPage *CreateUpdateScreen(MenuPage *)
{
    return nullptr;
}
