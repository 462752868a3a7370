/*
 * Lists the replay files on disk, shows a summary of the selected one and hands its name to
 * whoever opened the screen. ScanReplayFiles fills the list and selects the last used replay again
 * through ReplayListLine, the same handler a click uses, which reads the summary into the page's
 * information lines. AddReplayItems then draws list, lines and buttons from that state each frame.
 * Sort order, filter and last replay are kept outside the page and so outlast it. Deleting and
 * renaming change the disk first and then scan again.
 */
#include "screens/replays_screen.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/data_stream.h"
#include "core/file_handover.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/track_change.h"
#include "platform/file_system.h"
#include "race/mpr_file.h"
#include "race/spr_file.h"
#include "render/render_device.h"
#include "screens/replay_open.h"
#include "ui/dialogs.h"
#include "ui/font.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/row_builders.h"
#include "world/track_sites.h"

// The open page, or null. ReplaysScreen sets it and RunReplaysScreen clears it just before
// deleting the page, so it does not outlive the object.
ReplaysScreenPage *ReplaysScreenPtr = nullptr;
// 0 sorts by name, 1 by date with the newest first. The values are also those the two heading
// buttons carry.
int ReplaySortOrder = 0;

namespace {

// The last replay opened or renamed.
int LastReplayKind = 0;
// Kept with the kind because a single and a multiplayer replay may have the same name.
// ScanReplayFiles looks for this pair to restore the selection.
char LastReplayName[ReplayNameLimit] = {};

constexpr float ReplayRowHeight = 0.05f;
constexpr float ReplayListTop = -0.875f;
constexpr int ReplayRenameResultText = 34;
constexpr uint32_t ReplayFrameColour = 0xFFE0E0E0u;
// Text entry mode 1: a file name (the characters a file name cannot hold
// are stored as "^" escapes).
constexpr int ReplayFileNameEntry = 1;

ReplaysScreenPage *Replays(MenuPage *page)
{
    return static_cast<ReplaysScreenPage *>(page);
}

// Builds the path from a list name, which has no folder or extension.
void ReplayFilePath(char *out, int size, const char *name, int multi)
{
    if (multi) {
        MprPath(out, size, name);
    } else {
        std::snprintf(out, static_cast<size_t>(size), "data\\spr\\%s.spr", name);
    }
}

// Null when nothing is selected. The pointer leads into the list, so it must not be used after
// ScanReplayFiles has filled that list again.
const FileListEntry *SelectedEntry(const ReplaysScreenPage *page)
{
    const int s = page->files.Selected;
    return s >= 0 && s < page->files.Count ? &page->files.Entries[static_cast<size_t>(s)] : nullptr;
}

void ClearInfo(ReplaysScreenPage *page)
{
    // Emptying the first character is enough, as an empty line is recognised by that character
    // alone.
    for (char *line : page->info) {
        line[0] = 0;
    }
}

const char *ReplayWeatherText(int site, int weather, char *out, int size)
{
    static const TextId times[] = {Text_3g_dt_dawn_, Text_3g_dt_sunri, Text_3g_dt_morni, Text_3g_dt_day__,
                                   Text_3g_dt_after, Text_3g_dt_sunse, Text_3g_dt_dusk_, Text_3g_dt_night};
    static const TextId skies[] = {Text_3g_wth_clea, Text_3g_wth_clou, Text_3g_wth_over};
    // The site is not checked here: the caller must pass a valid index. The weather and the
    // table's values are held to the ranges of the arrays, so a weather of -1 reads as 0.
    const TrackSite &row = SiteTable[site];
    const int w = weather < 0 ? 0 : (weather >= MaxSiteWeathers ? MaxSiteWeathers - 1 : weather);
    const int time = row.weatherTimes[w] > 7 ? 7 : row.weatherTimes[w];
    const int sky = row.weatherSkies[w] > 2 ? 2 : row.weatherSkies[w];
    if (NounAfterAdjective) {
        std::snprintf(out, static_cast<size_t>(size), "%s %s", Tx(times[time]), Tx(skies[sky]));
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%s %s", Tx(skies[sky]), Tx(times[time]));
    }
    return out;
}

// The information block of a replay summary.
void FillReplayInfo(ReplaysScreenPage *page, const char *name, const ReplaySummary &summary)
{
    char (*lines)[ReplayInfoLineSize] = page->info;
    std::snprintf(lines[0], ReplayInfoLineSize, "^7%s", name);
    lines[1][0] = 0;
    CopyString(lines[2], summary.trackName, ReplayInfoLineSize);
    int k = 3;
    const int site = TrackSiteIndex(summary.trackName);
    if (site >= 0) {
        const TrackSite &row = SiteTable[site];
        // The configuration comes from the file: 1-based, held to the
        // site's names.
        int config = summary.config[1];
        config = config < 1 ? 1 : (config > row.configCount ? row.configCount : config);
        const char *configName = row.configNames[config - 1] != nullptr ? row.configNames[config - 1] : "";
        if (summary.config[2]) {
            std::snprintf(lines[3], ReplayInfoLineSize, "%s %s", configName, Tx(Text_3g_cfg_reve));
        } else {
            CopyString(lines[3], configName, ReplayInfoLineSize);
        }
        ReplayWeatherText(site, summary.config[0], lines[4], ReplayInfoLineSize);
        k = 5;
    }
    // The eight bytes copied need not end in a zero; the ninth byte of the array ends the text.
    char version[9] = {};
    std::memcpy(version, summary.text, 8);
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "KZV %s -", version);
    char timeLine[ReplayInfoLineSize];
    FormatRaceTime(timeLine, sizeof(timeLine), prefix, 1, static_cast<int>(summary.length), 0);
    // A hot lap has just two lines of details; players, wind and race length are left out.
    if (summary.hotLap) {
        CopyString(lines[k + 1], Tx(Text_3a_hlselect), ReplayInfoLineSize);
        CopyString(lines[k + 2], timeLine, ReplayInfoLineSize);
        return;
    }
    // The kind comes from the list and not from the summary, so the entry has to be selected
    // before this function runs.
    const char *kind = Tx(SelectedEntry(page) != nullptr && SelectedEntry(page)->FromSecond ? Text_3a_mpselect
                                                                                           : Text_3a_spselect);
    if (summary.playerCount == 1) {
        CopyString(lines[k + 1], kind, ReplayInfoLineSize);
    } else {
        std::snprintf(lines[k + 1], ReplayInfoLineSize, "%s (%d)", kind, summary.playerCount);
    }
    FormatWindText(lines[k + 2], ReplayInfoLineSize, summary.raceSetting);
    FormatRaceLengthText(lines[k + 3], ReplayInfoLineSize, summary.raceLength);
    CopyString(lines[k + 4], timeLine, ReplayInfoLineSize);
}

// --- Item callbacks ---

void SortPressed(MenuPage *page, intptr_t, intptr_t order)
{
    ReplaySortOrder = static_cast<int>(order);
    // The order is applied by filling the list anew, which also finds the selected replay again at
    // its new place.
    ScanReplayFiles(Replays(page));
}

void FilterPressed(MenuPage *page, intptr_t, intptr_t filter)
{
    // Pressing the filter already in force does nothing, which spares a scan and keeps the scroll
    // position.
    if (AllSprMpr != filter) {
        AllSprMpr = static_cast<int>(filter);
        ScanReplayFiles(Replays(page));
    }
}

void PlayPressed(MenuPage *page, intptr_t, intptr_t)
{
    PlayReplay(Replays(page));
}

void CancelPressed(MenuPage *page, intptr_t, intptr_t)
{
    ClosePage(page);
}

void DeleteAnswer(MenuPage *page, uint32_t, uint32_t)
{
    // The answer counts only for the page that is still the open replays screen. It deletes the
    // entry selected at that moment.
    if (page != nullptr && page == ReplaysScreenPtr) {
        DeleteSelectedReplay(ReplaysScreenPtr);
    }
}

void DeletePressed(MenuPage *page, intptr_t, intptr_t)
{
    const FileListEntry *entry = SelectedEntry(Replays(page));
    if (entry != nullptr) {
        OpenMessageBox(page, DeleteAnswer, Tx(Text_3g_deletrep), entry->Name, 0, 0, MessageBoxYesNoLatin);
    }
}

void RenamePressed(MenuPage *page, intptr_t, intptr_t)
{
    const FileListEntry *entry = SelectedEntry(Replays(page));
    if (entry != nullptr) {
        OpenTextInput(page, RenameReplayTo, Tx(Text_3g_newnmrep), ReplayNameLimit, 0, entry->Name, 0,
                      ReplayFileNameEntry, nullptr);
    }
}

// --- Per frame ---

void AddReplayItems(ReplaysScreenPage *page)
{
    const int filter = AllSprMpr;
    BeginRows(Tx(filter == 1 ? Text_3a_tit_sprs : (filter == 2 ? Text_3a_tit_mprs : Text_3g_repl_sel)), 0, 0);
    const int count = page->files.Count;
    const bool scrolled = count > ReplayListRows;
    // The upper limit is applied first. A list shorter than the window makes it negative, and the
    // second test then brings it back to 0; in the other order firstRow could stay negative.
    if (page->firstRow > count - ReplayListRows) {
        page->firstRow = count - ReplayListRows;
    }
    if (page->firstRow < 0) {
        page->firstRow = 0;
    }
    // With both kinds listed, the names give up 0.1 of their width to the SPR or MPR column.
    const float nameRight = filter == 0 ? 0.65f : 0.75f;
    const float dateRight = scrolled ? 0.925f : 0.95f;
    for (int r = 0; r < ReplayListRows; ++r) {
        const int index = page->firstRow + r;
        if (index >= count) {
            break;
        }
        const FileListEntry &entry = page->files.Entries[static_cast<size_t>(index)];
        const float y = ReplayListTop + ReplayRowHeight * static_cast<float>(r);
        const Colour *colour = index == page->files.Selected ? &InterfaceColours.textSelected
                                                             : &InterfaceColours.textUnselected;
        // The value is the index in the whole list, not the row on screen: with firstRow 3, the
        // third row carries 5.
        AddItemLatin(page, 0.2f, y, nameRight, y + ReplayRowHeight, index, entry.Name, 0, 1, ItemButton, colour,
                     ReplayListLine);
        if (filter == 0) {
            AddItem(page, 0.65f, y, 0.75f, y + ReplayRowHeight, index, entry.FromSecond ? "MPR" : "SPR", 0, 0,
                    ItemButton, colour, ReplayListLine);
        }
        AddItem(nullptr, 0.75f, y, dateRight, y + ReplayRowHeight, 0, entry.DateText, 0, 0, ItemButton, colour,
                nullptr);
    }
    if (scrolled) {
        // The bar is given the address of firstRow, and the limits at the top of this function
        // hold the value again on the next frame.
        AddScrollBar(page, 0.2f, 0.925f, ReplayListTop, 0.95f, ReplayListTop + ReplayRowHeight * ReplayListRows,
                     &page->firstRow, ReplayListRows, count);
    }
    AddItem(page, 0.2f, -0.95f, 0.75f, -0.9f, 0, Tx(Text_3a_namesort), 0, 0, ItemButton,
            ReplaySortOrder == 0 ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, SortPressed);
    AddItem(page, 0.75f, -0.95f, 0.95f, -0.9f, 1, Tx(Text_3a_datesort), 0, 0, ItemButton,
            ReplaySortOrder == 1 ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, SortPressed);
    static const char *const filters[] = {nullptr, "SPR", "MPR"};
    // f is both the button's place and the value of AllSprMpr. The first caption is null in the
    // array because it is translated text and fetched on each frame.
    for (int f = 0; f < 3; ++f) {
        const float x0 = 0.2f + 0.25f * static_cast<float>(f);
        AddItem(page, x0, 0.9f, x0 + 0.25f, 0.95f, f, f == 0 ? Tx(Text_3g_all_caps) : filters[f], 0, 0, ItemButton,
                filter == f ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected, FilterPressed);
    }
    if (SelectedEntry(page) != nullptr) {
        AddItem(page, -1.0f, 0.675f, -0.75f, 0.825f, 0, Tx(Text_3g_play_btn), 0, 0, ItemBarButton,
                &InterfaceColours.buttonGreen, PlayPressed);
    }
    AddItem(page, -1.0f, 0.85f, -0.75f, 1.0f, 0, Tx(Text_3a_cancelbt), 0, 0, ItemBarButton,
            &InterfaceColours.buttonRed, CancelPressed);
    // The information block.
    if (SelectedEntry(page) != nullptr && page->info[0][0] != 0) {
        int lines = 0;
        for (int i = 0; i < ReplayInfoLines; ++i) {
            if (page->info[i][0] != 0) {
                lines = i + 1;
            }
        }
        const float bottom = -0.65f + 0.04f + 0.05f * static_cast<float>(lines);
        if (RenderDevice.Device != nullptr) {
            // The frame in the chosen-site colour, under the items.
            DrawShadeRect(-0.5f, -0.65f, 0.1f, bottom, ReplayFrameColour);
            FlushInterfaceBatch();
        }
        static const Colour black = {0, 0, 0, 0};
        for (int i = 0; i < lines; ++i) {
            const float y = -0.63f + 0.05f * static_cast<float>(i);
            AddItemLatin(nullptr, -0.49f, y, 0.09f, y + 0.05f, 0, page->info[i], 0, 1, ItemTextLeft, &black,
                         nullptr);
        }
        // Delete and rename hang from the frame's bottom edge and so move with the number of
        // lines. They also appear when the lines hold just a read error.
        AddItem(page, -0.3f, bottom, -0.05f, bottom + 0.05f, 0, Tx(Text_3a_del_butt), 0, 0, ItemButton,
                &InterfaceColours.textUnselected, DeletePressed);
        AddItem(page, -0.05f, bottom, 0.1f, bottom + 0.05f, 0, Tx(Text_3g_rename_b), 0, 0, ItemButton,
                &InterfaceColours.textUnselected, RenamePressed);
    }
}

MenuPage *RunReplaysScreen(MenuPage *base)
{
    ReplaysScreenPage *page = Replays(base);
    if (!page->Active) {
        // The global pointer is cleared before the page is freed, so that no later call finds a
        // deleted page through it.
        ReplaysScreenPtr = nullptr;
        delete page;
        return nullptr;
    }
    RunChildPage(page);
    // A file handed over from outside closes this screen, but not while a dialog is open over it;
    // the test is made again on every frame until then.
    if (PendingFileType != PendingFileNone && page->Child == nullptr) {
        ClosePage(page);
        return page;
    }
    if (PageHasChild(page)) {
        return page;
    }
    AddReplayItems(page);
    return page;
}

void ReplaysScreenKey(MenuPage *base, int code)
{
    // Enter plays the selected replay, and does nothing when none is selected.
    if (code == 13) {
        PlayReplay(Replays(base));
        return;
    }
    DefaultPageKey(base, code);
}

void EntryPlaysSingle(MenuPage *parent, const char *name, int)
{
    // The name is queued with the default skins choice, so the player's own setting applies. The
    // queue ignores it if another replay is already being opened.
    QueueReplayToOpen(parent, name, ReplayKindSingle);
}

void EntryPlaysMulti(MenuPage *parent, const char *name, int)
{
    QueueReplayToOpen(parent, name, ReplayKindMulti);
}

}  // namespace

void SetReplayToOpen(int kind, const char *name)
{
    LastReplayKind = kind;
    // Copies the name, so the caller's text may change or go away afterwards. Null is stored as an
    // empty name.
    CopyString(LastReplayName, name != nullptr ? name : "", sizeof(LastReplayName));
}

// Fills the list by the current filter and order, then restores the selection if the last replay
// is still listed. Call it after any change to the replay folders or to these two settings.
void ScanReplayFiles(ReplaysScreenPage *page)
{
    const int mode = ReplaySortOrder == 1 ? FileListNewest : FileListByName;
    char sprPattern[] = "data\\spr\\*.spr";
    char mprPattern[96];
    MprPath(mprPattern, sizeof(mprPattern), "*");
    switch (AllSprMpr) {
    case 1:
        page->files.Fill(sprPattern, mode, ReplayNameLimit, nullptr, 0, nullptr, 0);
        break;
    case 2:
        page->files.Fill(mprPattern, mode, ReplayNameLimit, nullptr, 0, nullptr, 0);
        // Here the multiplayer files come in through the first pattern, so the list is marked as a
        // whole: everywhere else in the file FromSecond is what tells a multiplayer replay.
        page->files.MarkAll();
        break;
    default:
        page->files.Fill(sprPattern, mode, ReplayNameLimit, nullptr, 0, mprPattern, 0);
        break;
    }
    page->firstRow = 0;
    // Selection and information are both reset before the search below. Otherwise ReplayListLine
    // could take its call for a second click on the selected line and start the replay.
    page->files.Selected = -1;
    ClearInfo(page);
    for (int i = 0; i < page->files.Count; ++i) {
        const FileListEntry &entry = page->files.Entries[static_cast<size_t>(i)];
        if ((entry.FromSecond ? 1 : 0) == LastReplayKind && std::strcmp(entry.Name, LastReplayName) == 0) {
            ReplayListLine(page, 0, i);
            if (i > ReplayListRows) {
                page->firstRow = i - (ReplayListRows - 1);
            }
            break;
        }
    }
}

void ReplayListLine(MenuPage *base, intptr_t, intptr_t index)
{
    ReplaysScreenPage *page = Replays(base);
    if (index < 0 || index >= page->files.Count) {
        return;
    }
    // A second click on the selected line plays it. The information has to be present too, which
    // tells a real second click from a selection that was just reset.
    if (index == page->files.Selected && page->info[0][0] != 0) {
        PlayReplay(page);
        return;
    }
    // The old lines go first, because neither a failure text nor FillReplayInfo writes all of
    // them.
    ClearInfo(page);
    page->files.Selected = static_cast<int>(index);
    const FileListEntry &entry = page->files.Entries[static_cast<size_t>(index)];
    const int multi = entry.FromSecond ? 1 : 0;
    SetReplayToOpen(multi, entry.Name);
    ReplaySummary summary{};
    const char *failure = multi ? ReadMprSummary(entry.Name, &summary) : ReadSprSummary(entry.Name, &summary);
    if (failure != nullptr) {
        const size_t length = std::strlen(failure);
        // A message that ends in a colon gets the file name after it: "No file:" becomes "No file:
        // name". Other messages are shown as they are. Either way the entry stays selected.
        if (length > 0 && failure[length - 1] == ':') {
            std::snprintf(page->info[0], ReplayInfoLineSize, "%s %s", failure, entry.Name);
        } else {
            CopyString(page->info[0], failure, ReplayInfoLineSize);
        }
        return;
    }
    FillReplayInfo(page, entry.Name, summary);
}

void PlayReplay(ReplaysScreenPage *page)
{
    const FileListEntry *entry = SelectedEntry(page);
    if (entry == nullptr) {
        return;
    }
    // A name that does not fit the buffer is refused with a message and the screen stays open; a
    // shortened one would name a different file.
    if (std::strlen(entry->Name) >= ReplayNameLimit) {
        PrintMessage(Tx(Text_3a_namelong), &MessageColours[ColourSalmon]);
        return;
    }
    char name[ReplayNameLimit];
    CopyString(name, entry->Name, sizeof(name));
    const ReplayAnswer answer = entry->FromSecond ? page->multiAnswer : page->singleAnswer;
    const int index = page->files.Selected;
    if (answer != nullptr) {
        // The answer gets the parent page, not this one, since this screen closes right after. The
        // name is a local copy and valid only during the call, so a receiver has to copy what it
        // keeps.
        answer(page->Parent, name, index);
    }
    ClosePage(page);
}

void DeleteSelectedReplay(ReplaysScreenPage *page)
{
    const FileListEntry *entry = SelectedEntry(page);
    if (entry == nullptr) {
        return;
    }
    char path[128];
    ReplayFilePath(path, sizeof(path), entry->Name, entry->FromSecond);
    // If the file cannot be removed, the list and the selection stay as they are. After a removal
    // the scan no longer finds the remembered name, so nothing is selected.
    if (!PlatformRemoveFile(path)) {
        PrintMessage(Tx(Text_3g_repnodel), &MessageColours[ColourSalmon]);
        return;
    }
    ScanReplayFiles(page);
}

void RenameReplayTo(MenuPage *base, const char *name, intptr_t)
{
    ReplaysScreenPage *page = Replays(base);
    const FileListEntry *entry = SelectedEntry(page);
    if (entry == nullptr) {
        return;
    }
    if (name == nullptr || name[0] == 0) {
        PrintMessage(Tx(Text_3g_repnonam), &MessageColours[ColourSalmon]);
        return;
    }
    // The kind is kept, so the file stays in its folder and only its name changes.
    const int multi = entry->FromSecond ? 1 : 0;
    char from[128];
    char to[128];
    ReplayFilePath(from, sizeof(from), entry->Name, multi);
    ReplayFilePath(to, sizeof(to), name, multi);
    // Never over an existing file, also one made after this check.
    const int error = FileExists(to) ? EEXIST : PlatformRenameNoReplace(from, to);
    if (error == EEXIST) {
        PrintMessage(ResultText(ReplayRenameResultText), &MessageColours[ColourSalmon]);
    } else if (error == 0) {
        // The new name is remembered only after a successful rename. The scan below therefore
        // selects the renamed file, or the old one again if the rename failed.
        SetReplayToOpen(multi, name);
    }
    ScanReplayFiles(page);
}

void OpenReplaysScreen(MenuPage *page, ReplayAnswer single, ReplayAnswer multi)
{
    // Does nothing while the page has another child, so no second screen is opened over it.
    if (page != nullptr && page->Child == nullptr) {
        OpenChildPage(page, ReplaysScreen(page, single, multi));
    }
}

// Creates the page and makes it the current screen; the caller still has to open it as the
// parent's child. The page is freed by RunReplaysScreen once it is inactive.
MenuPage *ReplaysScreen(MenuPage *parent, ReplayAnswer single, ReplayAnswer multi)
{
    ReplaysScreenPage *page = new ReplaysScreenPage();
    ReplaysScreenPtr = page;
    InitMenuPage(page, parent, RunReplaysScreen, ReplaysScreenKey, DefaultPageInput, "replay", 1);
    page->singleAnswer = single;
    page->multiAnswer = multi;
    ScanReplayFiles(page);
    SetCurrentScreen(page);
    return page;
}

MenuPage *ReplaysScreenFromEntry(MenuPage *parent)
{
    return ReplaysScreen(parent, EntryPlaysSingle, EntryPlaysMulti);
}

int IsReplaysScreenIdle()
{
    // True only while the screen exists and no dialog or other page is open over it.
    return ReplaysScreenPtr != nullptr && ReplaysScreenPtr->Child == nullptr ? 1 : 0;
}

float ListRowScale(int n)
{
    // Up to 38 rows keep their full size; beyond that they shrink so that all of them take the
    // height of 38. 76 rows give 0.5, and zero gives 1 without a division.
    return n > 38 ? 38.0f / static_cast<float>(n) : 1.0f;
}
