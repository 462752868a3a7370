#pragma once

#include <cstdint>
#include <vector>

#include "net/ban_list.h"
#include "ui/menu_page.h"

// The host's ban editor (the multiplayer background, title "Ban Editor"):
// the banned user names, 60 to a page in two columns of 30, each with the
// time it has left, buttons that shorten or lengthen the ban, delete it,
// page through a longer list and add a ban by user name. Length changes by the arrows are saved
// when the page closes; a deletion or an added ban saves at once. Each save
// reads the file first and applies the editor's changes by name, so bans
// another host on the machine added meanwhile are kept.

constexpr int BanPageSize = 60;
constexpr int BanColumnRows = 30;
constexpr float BanLeftColumnX = -0.8f;
constexpr float BanRightColumnX = 0.05f;
constexpr float BanFirstRowY = -0.75f;
// FILETIME units (100 ns) of an hour and of a day.
constexpr uint64_t BanHourUnits = 36000000000ull;
constexpr uint64_t BanDayUnits = 864000000000ull;
constexpr int BanShownDaysMax = 999;

// A length an arrow gave a ban, kept by name until it is saved: the list in
// memory is read from the file again by every check of a joining guest and
// every ban, which would otherwise lose it.
struct PendingBanHours {
    char name[BanNameSize];
    uint32_t hours;
};

struct BanListScreen : MenuPage {
    uint32_t modified = 0;   // an arrow changed a ban that is not yet saved
    std::vector<PendingBanHours> pending;
    uint32_t firstShown = 0; // index of the first ban on the page (a multiple of 60)
    char timeTexts[BanPageSize][32] = {};
    char nameTexts[BanPageSize][32] = {};
};

// Loads the ban list, opens the editor as the child of `parent` (when
// given) and makes it current; returns it.
MenuPage *OpenBanListScreen(MenuPage *parent);

namespace BanListScreenPage {
MenuPage *Update(MenuPage *page);
// The row buttons carry the ban's index on the page in the value.
void OnShorter(MenuPage *page, intptr_t click, intptr_t slot);
void OnLonger(MenuPage *page, intptr_t click, intptr_t slot);
void OnDelete(MenuPage *page, intptr_t click, intptr_t slot);
void OnAddBan(MenuPage *page, intptr_t click, intptr_t id);
// Previous (0) and next (1) page.
void OnPrevNext(MenuPage *page, intptr_t click, intptr_t which);
void OnBack(MenuPage *page, intptr_t click, intptr_t id);
// The answer of "Enter user name to ban": a 12-hour ban of the name.
void OnNameEntered(MenuPage *page, const char *name, intptr_t value);
}  // namespace BanListScreenPage

// The time a ban set at `setTime` for `hours` has left at `now` (FILETIME
// units, 0 when past) as the editor shows it: "%d:%.2d", "1 day %d:%.2d" or
// "%d days %d:%.2d" (days at most 999).
void FormatBanTimeLeft(char *out, int size, uint64_t setTime, uint32_t hours, uint64_t now);
// A ban's hours never grow beyond this (about 114 years), so that its end
// stays within the file time's range.
constexpr uint32_t BanHoursMax = 1000000;
// Hours after a shorten (by 24, or 1 with the right button) or a lengthen
// (by 24 or 1) of a ban of `hours`; a shortened ban never goes below 0.
uint32_t ShortenedBanHours(uint32_t hours, bool rightButton);
uint32_t LengthenedBanHours(uint32_t hours, bool rightButton);
