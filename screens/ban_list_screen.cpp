/*
 * Runs the ban editor as a menu page that rebuilds its rows from the shared ban list on each
 * update. The buttons hand back a slot on the page, which is turned into a list index again at the
 * click. Arrow changes go both into the list in memory and into a pending set kept by name,
 * because the list can be reloaded at any time. Each path that saves therefore loads the file,
 * applies the pending lengths, writes and only then forgets them.
 */
#include "screens/ban_list_screen.h"

#include <cstdio>
#include <cstring>

#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/ban_list.h"
#include "screens/screen_pattern.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"

namespace {

constexpr int BanRowLayout = 6;
constexpr float BanColumnOffset = BanRightColumnX - BanLeftColumnX;
constexpr int BanEntryLength = 24;
// 60 seconds of 10,000,000 units each.
constexpr uint64_t BanMinuteUnits = 600000000ull;

BanListScreen *AsBanList(MenuPage *page)
{
    return static_cast<BanListScreen *>(page);
}

// The ban shown in `slot` of the page, or -1 when the slot is empty.
int BanIndexOfSlot(const BanListScreen *screen, intptr_t slot)
{
    // The sum is made in 64 bits so that it cannot wrap. With firstShown 60 and 63 bans, slot 2
    // gives index 62, while slot 3 gives -1.
    if (slot < 0 || slot >= BanPageSize) {
        return -1;
    }
    const int64_t index = static_cast<int64_t>(screen->firstShown) + slot;
    return index < BanList.count ? static_cast<int>(index) : -1;
}

// The end of a ban in file-time units, held at the range's top.
uint64_t BanEnd(uint64_t setTime, uint32_t hours)
{
    // Dividing the room left above setTime tests for overflow without causing it: the quotient is
    // below an hour's units exactly when hours times those units would not fit. The test for 0
    // hours keeps the division valid.
    const uint64_t limit = UINT64_MAX - setTime;
    if (hours != 0 && limit / hours < BanHourUnits) {
        return UINT64_MAX;
    }
    return setTime + static_cast<uint64_t>(hours) * BanHourUnits;
}

// The arrows' lengths on the list in memory, by name (a ban no longer
// there is left alone).
void ApplyPendingHours(const BanListScreen *screen)
{
    for (const PendingBanHours &change : screen->pending) {
        // The search goes on after a match, so records that share a name all get the length.
        for (int i = 0; i < BanList.count; ++i) {
            if (EqualsNoCase(BanList.records[i].name, change.name)) {
                BanList.records[i].hours = change.hours;
            }
        }
    }
}

// Before a save: the file's list as it is now, with the arrows' lengths.
void ReloadWithPendingHours(BanListScreen *screen)
{
    LoadBanList();
    ApplyPendingHours(screen);
}

// Writes the arrows' changes to the file. The pending set is cleared last because the reload still
// needs it.
void SavePendingHours(BanListScreen *screen)
{
    ReloadWithPendingHours(screen);
    SaveBanList();
    screen->pending.clear();
    screen->modified = 0;
}

// Records the length an arrow gave ban `index`.
void SetPendingHours(BanListScreen *screen, int index, uint32_t hours)
{
    // The index must already be checked, as the arrow handlers do through BanIndexOfSlot. The
    // record changes at once, so the next press starts from the new length, and repeated presses
    // on one name update a single pending entry.
    BanRecord &record = BanList.records[index];
    record.hours = hours;
    for (PendingBanHours &change : screen->pending) {
        if (EqualsNoCase(change.name, record.name)) {
            change.hours = hours;
            screen->modified = 1;
            return;
        }
    }
    PendingBanHours change{};
    std::memcpy(change.name, record.name, BanNameSize);
    change.name[BanNameSize - 1] = 0;
    change.hours = hours;
    screen->pending.push_back(change);
    screen->modified = 1;
}

// Ends the page: unsaved arrow changes are written first, since the pending set dies with the
// screen. Null is returned because the page no longer exists.
MenuPage *LeaveBanList(BanListScreen *screen)
{
    if (screen->modified) {
        SavePendingHours(screen);
    }
    delete screen;
    return nullptr;
}

// Lays out one ban as a row of five items. Slots fill the left column first: slot 34 is column 1,
// row 4, so its x is 0.05 and its top is four row heights below the first row.
void AddBanRow(BanListScreen *screen, int slot, const BanRecord &record, uint64_t now)
{
    const float rowHeight = RowLayouts[BanRowLayout].rowHeight;
    const int column = slot / BanColumnRows;
    const float x = BanLeftColumnX + BanColumnOffset * static_cast<float>(column);
    const float y0 = BanFirstRowY + rowHeight * static_cast<float>(slot % BanColumnRows);
    const float y1 = y0 + rowHeight;
    // The name is ended within its field before it is shown.
    char *name = screen->nameTexts[slot];
    std::memcpy(name, record.name, BanNameSize);
    name[BanNameSize - 1] = 0;
    FormatBanTimeLeft(screen->timeTexts[slot], sizeof(screen->timeTexts[slot]), record.setTime, record.hours, now);
    AddItemLatin(nullptr, x, y0, x + 0.35f, y1, 0, name, 0, 1, ItemButton, &InterfaceColours.bigText, nullptr);
    // The arrows and the delete button carry the slot, not the list index, and get the screen as
    // their page. The name and time items get neither a page nor a handler.
    AddItemLatin(screen, x + 0.35f, y0, x + 0.4f, y1, slot, "\x8b", 0, 0, ItemButton,
                 &InterfaceColours.textUnselected, BanListScreenPage::OnShorter);
    AddItem(nullptr, x + 0.4f, y0, x + 0.6f, y1, 0, screen->timeTexts[slot], 0, 0, ItemButton,
            &InterfaceColours.bigText, nullptr);
    AddItemLatin(screen, x + 0.6f, y0, x + 0.65f, y1, slot, "\x9b", 0, 0, ItemButton,
                 &InterfaceColours.textUnselected, BanListScreenPage::OnLonger);
    AddItem(screen, x + 0.65f, y0, x + 0.75f, y1, slot, Tx(Text_3a_delshort), 0, 0, ItemButton,
            &InterfaceColours.buttonRed, BanListScreenPage::OnDelete);
}

}  // namespace

void FormatBanTimeLeft(char *out, int size, uint64_t setTime, uint32_t hours, uint64_t now)
{
    const uint64_t end = BanEnd(setTime, hours);
    // The values are unsigned, so a ban already over must be caught before subtracting, or it
    // would show a huge time.
    const uint64_t left = end > now ? end - now : 0;
    uint64_t days = left / BanDayUnits;
    // Hours and minutes come from the remainders of the full time, so capping the days does not
    // alter them. With 49.5 hours left this gives 2 days, 1 hour and 30 minutes.
    const int h = static_cast<int>(left % BanDayUnits / BanHourUnits);
    const int m = static_cast<int>(left % BanHourUnits / BanMinuteUnits);
    if (days > static_cast<uint64_t>(BanShownDaysMax)) {
        days = BanShownDaysMax;
    }
    if (days == 0) {
        std::snprintf(out, static_cast<size_t>(size), Tx(Text_3a_time0day), h, m);
    } else if (days == 1) {
        std::snprintf(out, static_cast<size_t>(size), Tx(Text_3a_time1day), h, m);
    } else {
        std::snprintf(out, static_cast<size_t>(size), Tx(Text_3a_timexday), static_cast<int>(days), h, m);
    }
}

uint32_t ShortenedBanHours(uint32_t hours, bool rightButton)
{
    const uint32_t step = rightButton ? 1u : 24u;
    // Comparing first keeps the unsigned result from wrapping: 10 hours shortened by 24 gives 0.
    return hours > step ? hours - step : 0u;
}

uint32_t LengthenedBanHours(uint32_t hours, bool rightButton)
{
    const uint32_t step = rightButton ? 1u : 24u;
    // A stored length already above the maximum is kept, not cut down. Below it the last step is
    // shortened: 999990 plus 24 ends at 1000000.
    if (hours >= BanHoursMax) {
        return hours;
    }
    return BanHoursMax - hours > step ? hours + step : BanHoursMax;
}

MenuPage *OpenBanListScreen(MenuPage *parent)
{
    BanListScreen *screen = CreateScreen<BanListScreen>(parent, BanListScreenPage::Update, DefaultPageKey,
                                                        DefaultPageInput, "multi");
    // The list is read before the page opens, so its first rows show the file's current bans.
    LoadBanList();
    if (parent != nullptr) {
        OpenChildPage(parent, screen);
    }
    return screen;
}

namespace BanListScreenPage {

// Runs one update of the page. An inactive page is saved and deleted here, so the caller must go
// on with the returned pointer. While a child page is open, no rows are added.
MenuPage *Update(MenuPage *page)
{
    BanListScreen *screen = AsBanList(page);
    if (!page->Active) {
        return LeaveBanList(screen);
    }
    RunChildPage(page);
    // Active is tested again because running the child may have closed this page; the next update
    // then does the leaving.
    if (PageHasChild(page) || page->Child != nullptr || !page->Active) {
        return page;
    }
    BeginRows(Tx(Text_3a_tit_bans), BanRowLayout, 0);
    // Must come before the rows are built, so that a reload since the last update does not bring
    // back the old lengths on screen.
    ApplyPendingHours(screen);
    const uint64_t now = GetSystemFileTime();
    for (int slot = 0; slot < BanPageSize; ++slot) {
        const int index = BanIndexOfSlot(screen, slot);
        if (index >= 0) {
            AddBanRow(screen, slot, BanList.records[index], now);
        }
    }
    if (BanList.count > BanPageSize) {
        AddPrevNextButtons(page, OnPrevNext);
    }
    AddBackButton(page, 0, OnBack);
    AddItem(page, 0.6f, 0.85f, 0.95f, 0.95f, 0, Tx(Text_3a_goaddban), 0, 0, ItemBarButton,
            &InterfaceColours.buttonGreen, OnAddBan);
    return page;
}

void OnShorter(MenuPage *page, intptr_t click, intptr_t slot)
{
    BanListScreen *screen = AsBanList(page);
    const int index = BanIndexOfSlot(screen, slot);
    if (index < 0) {
        return;
    }
    // Only the value 2 in the low two bits counts as the right button and selects the one-hour
    // step; other clicks step by 24.
    SetPendingHours(screen, index, ShortenedBanHours(BanList.records[index].hours, (click & 3) == 2));
}

void OnLonger(MenuPage *page, intptr_t click, intptr_t slot)
{
    BanListScreen *screen = AsBanList(page);
    const int index = BanIndexOfSlot(screen, slot);
    if (index < 0) {
        return;
    }
    SetPendingHours(screen, index, LengthenedBanHours(BanList.records[index].hours, (click & 3) == 2));
}

// Removes the ban in the slot and saves at once. The name is copied out first because the reload
// overwrites the records, after which the old index may belong to another ban.
void OnDelete(MenuPage *page, intptr_t, intptr_t slot)
{
    BanListScreen *screen = AsBanList(page);
    const int index = BanIndexOfSlot(screen, slot);
    if (index < 0) {
        return;
    }
    // By name in the file's list as it is now; the arrows' lengths are
    // saved with the deletion.
    char name[BanNameSize];
    std::memcpy(name, BanList.records[index].name, BanNameSize);
    name[BanNameSize - 1] = 0;
    ReloadWithPendingHours(screen);
    // Going from the end keeps the indices still to be checked unaffected by a removal.
    for (int i = BanList.count - 1; i >= 0; --i) {
        if (EqualsNoCase(BanList.records[i].name, name)) {
            RemoveBanAt(i);
        }
    }
    SaveBanList();
    screen->pending.clear();
    screen->modified = 0;
}

void OnPrevNext(MenuPage *page, intptr_t, intptr_t which)
{
    BanListScreen *screen = AsBanList(page);
    // Going back stops at 0, and going forward needs at least one ban beyond this page: with 120
    // bans, firstShown stops at 60.
    if (which == 0) {
        screen->firstShown = screen->firstShown > static_cast<uint32_t>(BanPageSize)
                                 ? screen->firstShown - BanPageSize
                                 : 0;
    } else if (static_cast<int64_t>(screen->firstShown) + BanPageSize < BanList.count) {
        screen->firstShown += BanPageSize;
    }
}

// Nothing is saved here; Update does that through LeaveBanList once it finds the page inactive.
void OnBack(MenuPage *page, intptr_t, intptr_t)
{
    ClosePage(page);
}

void OnAddBan(MenuPage *page, intptr_t, intptr_t)
{
    OpenTextInput(page, OnNameEntered, Tx(Text_3a_user_ban), BanEntryLength, 0, nullptr, 0, 0, nullptr);
}

void OnNameEntered(MenuPage *page, const char *name, intptr_t)
{
    // An empty answer leaves the list and the pending lengths untouched.
    if (name == nullptr || name[0] == 0) {
        return;
    }
    // The arrows' pending lengths are saved with the new ban.
    if (page != nullptr) {
        // The reload puts the pending lengths into the list before the name is added, so the set
        // can be cleared here. Without a page there are none to apply, and a plain load is enough.
        ReloadWithPendingHours(AsBanList(page));
        AsBanList(page)->pending.clear();
        AsBanList(page)->modified = 0;
    } else {
        LoadBanList();
    }
    AddBan(name, 0);
}

}  // namespace BanListScreenPage
