#pragma once

#include "core/main_window.h"
#include "ui/menu_page.h"

// How every screen comes to life: a value-initialised object (members with
// their own initialisers keep them), its head filled by InitMenuPage (keys as
// virtual-key codes on press) and made the page that takes the input.
//
// A screen's run callback then follows one pattern: once closed it frees
// itself and returns its successor (or null) in that same run; while a child
// is open, the program exits or nothing is drawn (PageHasChild) it returns
// itself without items; otherwise it adds its items for this frame.
template <typename Screen>
Screen *CreateScreen(MenuPage *parent, PageRunCallback run, PageKeyCallback key, PageInputCallback input,
                     const char *name)
{
    Screen *screen = new Screen();
    InitMenuPage(screen, parent, run, key, input, name, 1);
    SetCurrentScreen(screen);
    return screen;
}
