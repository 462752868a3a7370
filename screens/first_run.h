#pragma once

struct MenuPage;

// The first-run sequence, shown while "Welcome Z " is 1: the driver page,
// the agreement, the garage, the controls page and the tips, each with a
// back and a forward button. Going back from the first page leaves the
// program through the credits; going forward from the tips saves the
// settings and opens the entry screen.

MenuPage *FirstRunScreen(MenuPage *parent);
// The tips page ("5 Tips").
MenuPage *TipsScreen(MenuPage *parent);

// The pages the sequence opens that other parts of the program build; null
// while a page is not built, and its step is passed over.
using FirstRunPageConstructor = MenuPage *(*)(MenuPage *parent, int firstRun);
struct FirstRunPageTable {
    FirstRunPageConstructor driver;    // step 0
    FirstRunPageConstructor garage;    // step 2
    FirstRunPageConstructor controls;  // step 3
};
extern FirstRunPageTable FirstRunPages;

// The step (-1..5) of a first-run page, or -2 for another page; and whether
// the page is the sequence or the tips page.
int FirstRunStep(const MenuPage *page);
int IsFirstRunScreen(const MenuPage *page);
int IsTipsScreen(const MenuPage *page);
