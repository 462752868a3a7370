#pragma once

#include <cstdint>

#include "ui/file_list.h"
#include "ui/menu_page.h"

// The replays page (page name "replay"): the single-player and multiplayer
// replays of the data folder, sorted by name or date and filtered by kind
// ("ALL SPR MPR "), with an information block on the selected one; play,
// rename or delete it. Playing hands the name to the opener's callback of
// its kind and closes the page.

constexpr int ReplayInfoLines = 20;
constexpr int ReplayInfoLineSize = 128;
constexpr int ReplayListRows = 35;
constexpr int ReplayNameLimit = 64;

// The answer of a played replay: (parent page, name, list index).
using ReplayAnswer = void (*)(MenuPage *parent, const char *name, int index);

struct ReplaysScreenPage : MenuPage {
    int firstRow = 0;
    FileList files;
    ReplayAnswer singleAnswer = nullptr;
    ReplayAnswer multiAnswer = nullptr;
    char info[ReplayInfoLines][ReplayInfoLineSize] = {};
};

extern ReplaysScreenPage *ReplaysScreenPtr;
// The list's order: 0 by name, 1 by date (newest first).
extern int ReplaySortOrder;

// Opens the page as the page's child when it has none.
void OpenReplaysScreen(MenuPage *page, ReplayAnswer single, ReplayAnswer multi);
MenuPage *ReplaysScreen(MenuPage *parent, ReplayAnswer single, ReplayAnswer multi);
// The entry screen's "Replays": the page with the entry's two answers, which
// queue the replay to open.
MenuPage *ReplaysScreenFromEntry(MenuPage *parent);

// The last replay opened or renamed (kind 0 single-player, 1 multiplayer),
// selected again when the list is rebuilt.
void SetReplayToOpen(int kind, const char *name);
// Lists the files by the filter and order; the remembered replay selected
// (and scrolled to when its index is above 35).
void ScanReplayFiles(ReplaysScreenPage *page);
// Selects row `index` and fills the information block; a click on the
// selected row plays it.
void ReplayListLine(MenuPage *page, intptr_t ignored, intptr_t index);
void PlayReplay(ReplaysScreenPage *page);
// Deletes the selected replay (confirmed).
void DeleteSelectedReplay(ReplaysScreenPage *page);
// The rename answer: the selected replay renamed without replacing a file.
void RenameReplayTo(MenuPage *page, const char *name, intptr_t value);

// 1 when the page exists and has no child.
int IsReplaysScreenIdle();
// The row-height factor that fits n rows into the height of 38.
float ListRowScale(int n);
