#pragma once

#include <cstdint>

#include "ui/menu_page.h"

struct Colour;

// The Options screen: a column of nine tabs down the left edge, the arrows
// that step between them and "OK", around one option page at a time (its
// child). The tab shown last is kept in "Options " (OptionsTab) and opens
// again next time. Tabs 6 (Driver) and 7 (Controls) are hidden while a
// replay plays back.

enum OptionsTabId {
    OptionsTabAudio = 1,
    OptionsTabScreen = 2,
    OptionsTabGraphics = 3,
    OptionsTabView = 4,
    OptionsTabDisplay = 5,
    OptionsTabDriver = 6,
    OptionsTabControls = 7,
    OptionsTabGame = 8,
    OptionsTabMisc = 9,
};
constexpr int OptionsTabCount = 9;

struct OptionsScreenPage : MenuPage {
    uint32_t controlsArgument = 0;  // handed to the Controls page as it is
    int pendingTab = 0;             // the tab to open once the open page has closed; 0 none
};

// The tab whose page is open; 0 while the screen is closed. The session's
// keys and the head-up display read it.
extern int OptionsCurrentTab;

// The pages of tabs 6 to 9, filled by the program at start-up; a null entry
// opens an empty page under the tab's title.
struct OptionsTabPages {
    MenuPage *(*driver)(MenuPage *options, int opener);
    MenuPage *(*controls)(MenuPage *options, uint32_t controlsArgument);
    MenuPage *(*game)(MenuPage *options);
    MenuPage *(*misc)(MenuPage *options);
};
extern OptionsTabPages OptionsLaterTabs;

// Creates the screen over parent, chooses its first tab (a remembered
// Driver or Controls tab becomes Audio while they are hidden) and makes it
// current; the caller opens it as its child. Set "Options " to 6 first to
// open on the Driver page.
MenuPage *OptionsScreen(MenuPage *parent, uint32_t controlsArgument);
// The same with the Controls argument 0: the form the menus register.
MenuPage *OptionsScreenFromParent(MenuPage *parent);
// Opens the screen as the owner's child (the session's O key).
void OpenOptionsScreen(MenuPage *owner);
// 1 while the screen is open (the session's key forwarding).
int OptionsScreenOpen();
// The open tab (the head-up display's predicate): OptionsCurrentTab.
int OptionsOpenTab();

// 1 while tabs 6 and 7 are hidden: a replay plays back.
int OptionsTabsHidden();
// The tab after (direction 1) or before (0) the tab, wrapping 9 -> 1 and
// 1 -> 9 and passing over hidden tabs.
int OptionsTabStep(int tab, int direction);
// The tab buttons' and "OK"'s callback: another tab than the open one closes
// the open page and waits for it; 0 closes the page and then the screen.
void OptionsSelectTab(MenuPage *screen, intptr_t unused, intptr_t tab);
// The arrows' callback: direction 1 next, 0 previous.
void OptionsStepTab(MenuPage *screen, intptr_t unused, intptr_t direction);
// Opens the page of the pending tab as the screen's child and remembers the
// tab; a pending tab outside 1..9 opens nothing.
void OpenOptionsTab(OptionsScreenPage *screen);
// "Text Selected" for the open tab, "Big Text" for the others.
const Colour *OptionsTabColourSet(int tab);
