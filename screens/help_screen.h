#pragma once

#include <cstdio>

struct MenuPage;

// A page showing one named section of the help text of the language: the
// title bar, the text in a frame and, by mode, its buttons.
enum HelpScreenMode {
    HelpOk = 0,        // one "OK" button
    HelpNoButtons = 1, // the opener adds its own (keys do nothing)
    HelpCancelOk = 2,  // "cancel" and "OK"
};

// 1 once a help screen was closed by its OK button or Enter; 0 from the
// creation of a help screen on.
extern int HelpAccepted;

// Creates the page over the parent and makes it current. The section comes
// from data\language\help_<language>.txt, else the sister language's file,
// else data\language\help.txt; without it the page stays empty but works.
MenuPage *CreateHelpScreen(MenuPage *parent, const char *title, const char *section, int mode);
// Reads until a "\" followed by the whole name (case counts); 1 with the
// file after the name, 0 at the end of the file.
int SeekHelpSection(FILE *file, const char *name);
// The number of text lines the page holds (tests).
int HelpScreenLineCount(const MenuPage *page);
const char *HelpScreenLine(const MenuPage *page, int line);
// The run callback of every help page (the path driver tells pages apart by
// it).
MenuPage *RunHelpScreen(MenuPage *page);
