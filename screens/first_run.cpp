/*
 * Leads a new user through a fixed series of pages, each opened as the child of one FirstRunPage
 * that holds the current step. The move buttons only record a pending move and close the child;
 * RunFirstRun then calls ApplyMove, which changes the step and opens the next page or returns the
 * screen that replaces the sequence. Steps whose constructor in FirstRunPages is null are passed
 * over in either direction. Once ApplyMove returns a page, the sequence's own page has been
 * deleted.
 */
#include "screens/first_run.h"

#include <cstdio>

#include "core/controllers.h"
#include "core/controls.h"
#include "core/main_window.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "platform/keys.h"
#include "screens/credits_screen.h"
#include "screens/help_screen.h"
#include "screens/main_menu.h"
#include "screens/options_controls.h"
#include "screens/options_driver.h"
#include "screens/screen_pattern.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"
#include "ui/save_settings.h"
#include "world/track_sites.h"

namespace {

// Adapts the controls page to the constructor type of the table, since its second parameter is
// unsigned.
MenuPage *FirstRunControlsPage(MenuPage *parent, int firstRun)
{
    return ControlsOptionsPageCreate(parent, static_cast<uint32_t>(firstRun));
}

}  // namespace

// The garage entry starts null, so its step is passed over until a constructor is put here.
FirstRunPageTable FirstRunPages = {DriverOptionsPageCreate, nullptr, FirstRunControlsPage};

namespace {

struct FirstRunPage : MenuPage {
    int step = 0;
    // -1, 0 or +1 steps, set by a button and used up by the next ApplyMove.
    int pendingMove = 0;
};

struct TipsPage : MenuPage {
    char title[32] = {};
};

// The values are in page order, because a move adds -1 or +1 to the step. StepLeave and StepDone
// lie just outside the pages at either end.
constexpr int StepLeave = -1;
constexpr int StepDriver = 0;
constexpr int StepAgreement = 1;
constexpr int StepGarage = 2;
constexpr int StepControls = 3;
constexpr int StepTips = 4;
constexpr int StepDone = 5;

FirstRunPageConstructor PageOfStep(int step)
{
    switch (step) {
    case StepDriver:
        return FirstRunPages.driver;
    case StepGarage:
        return FirstRunPages.garage;
    case StepControls:
        return FirstRunPages.controls;
    default:
        return nullptr;
    }
}

// The steps whose page is built elsewhere and may not exist yet.
bool StepIsPassedOver(int step)
{
    // The agreement and the tips have to be left out by name: PageOfStep returns null for them as
    // well, although OpenStepPage can always build them.
    return (step == StepDriver || step == StepGarage || step == StepControls) && PageOfStep(step) == nullptr;
}

void PassKeyToSequence(MenuPage *page, int code);

void OpenStepPage(FirstRunPage *page)
{
    switch (page->step) {
    case StepAgreement: {
        MenuPage *agreement = CreateHelpScreen(page, "Agreement", "agreement", HelpNoButtons);
        // Replaces the key handler the help screen came with, so that Esc, Q and X here close the
        // whole sequence.
        agreement->Key = PassKeyToSequence;
        OpenChildPage(page, agreement);
        return;
    }
    case StepTips:
        OpenChildPage(page, TipsScreen(page));
        return;
    default:
        if (FirstRunPageConstructor create = PageOfStep(page->step)) {
            OpenChildPage(page, create(page, 1));
        }
        return;
    }
}

// Moves by the pending move (passing over the pages not built) and opens the
// step's page; null while the sequence goes on, else what replaces it.
MenuPage *ApplyMove(FirstRunPage *page)
{
    const int direction = page->pendingMove;
    if (direction != 0) {
        page->step += direction;
        page->pendingMove = 0;
        // With no garage page, forward from the agreement goes 1, 2 and on to 3, and back from the
        // controls goes 3, 2 and on to 1.
        while (page->step >= StepDriver && page->step < StepDone && StepIsPassedOver(page->step)) {
            page->step += direction;
        }
        // Arriving at the driver step backwards counts as leaving, so back on the agreement does
        // not reopen the driver page. This is why AddMoveButtons labels that button as an exit.
        if (page->step == StepDriver && direction < 0) {
            page->step = StepLeave;
        }
        // Catches back from the driver page itself, and a backward pass over a driver page that is
        // not built.
        if (page->step < StepDriver) {
            page->step = StepLeave;
        }
        if (page->step >= StepDriver && page->step < StepDone) {
            OpenStepPage(page);
        }
    }
    if (page->step == StepLeave) {
        UnloadRaceTrack();
        // The parent is read before the page is deleted. Nothing is saved on this way out; only
        // StepDone writes the settings, the controls and the calibration.
        MenuPage *credits = CreditsScreen(page->Parent);
        delete page;
        return credits;
    }
    if (page->step == StepDone) {
        MenuPage *entry = MainMenuScreen(page->Parent);
        SaveSettings();
        WriteControlsFile();
        WriteCalibrationFile();
        delete page;
        return entry;
    }
    return nullptr;
}

// The back (-1) and forward (+1) buttons: the move is the item's value.
void MovePressed(MenuPage *base, intptr_t, intptr_t move)
{
    FirstRunPage *page = static_cast<FirstRunPage *>(base);
    page->pendingMove = static_cast<int>(move);
    // The closed child is run once more at once so that it can end itself, as RunTips does when it
    // finds Active clear. The next step's page then opens without the old one in its place.
    if (page->Child != nullptr) {
        ClosePage(page->Child);
        RunChildPage(page);
    }
}

void AddMoveButtons(FirstRunPage *page)
{
    const char *back = Tx(page->step <= StepAgreement ? Text_3a_exit_btn : Text_3a_backbutt);
    const char *forward = nullptr;
    switch (page->step) {
    case StepAgreement:
        forward = Tx(Text_3g_agre_btn);
        break;
    case StepTips:
        forward = Tx(Text_3a_capitlgo);
        break;
    default:
        forward = Tx(Text_3a_next_btn);
        break;
    }
    AddBackButton(page, -1, MovePressed, back);
    AddForwardButton(page, 1, MovePressed, forward);
}

MenuPage *RunFirstRun(MenuPage *base)
{
    FirstRunPage *page = static_cast<FirstRunPage *>(base);
    if (!base->Active) {
        delete page;
        return nullptr;
    }
    // The child runs before the move is applied, so a button pressed during this pass already
    // takes effect in it.
    RunChildPage(base);
    // With an exit under way and no child left, the sequence only closes here. The next run finds
    // it inactive and deletes it.
    if (base->Child == nullptr && ExitState != 0) {
        ClosePage(base);
        return base;
    }
    if (MenuPage *next = ApplyMove(page)) {
        // The button's move may have left the sequence in this pass.
        return next;
    }
    // The buttons are left out while the step's page has a child of its own open, so the step
    // cannot change underneath it.
    if (base->Child != nullptr && base->Child->Child == nullptr && NoDrawFlag == 0) {
        AddMoveButtons(page);
    }
    return base;
}

// Esc, Q and X close the sequence; the pages it opens pass their keys here.
void FirstRunKey(MenuPage *page, int code)
{
    if (code == VkEscape || code == 'Q' || code == 'X') {
        FirstRunPage *screen = static_cast<FirstRunPage *>(page);
        // The child is closed and run first, so that it does not outlive the page that is its
        // parent.
        if (screen->Child != nullptr) {
            ClosePage(screen->Child);
            RunChildPage(screen);
        }
        ClosePage(page);
    }
}

// The agreement and the tips take no keys of their own: the sequence's keys.
void PassKeyToSequence(MenuPage *page, int code)
{
    // The tips page can be created under any parent. The test makes sure the parent really is a
    // FirstRunPage before FirstRunKey casts it; under another parent the key does nothing.
    if (page->Parent != nullptr && page->Parent->Run == RunFirstRun) {
        FirstRunKey(page->Parent, code);
    }
}

MenuPage *RunTips(MenuPage *base)
{
    TipsPage *page = static_cast<TipsPage *>(base);
    if (!base->Active) {
        delete page;
        return nullptr;
    }
    if (PageHasChild(base) || !base->Active) {
        return base;
    }
    BeginRows(page->title, 0, 0);
    DrawShadeRect(-0.87f, -0.75f, 0.87f, -0.25f, 0x80000000u);
    constexpr TextId Tips[] = {Text_3h_tip_pesc, Text_3h_tip_prst, Text_3h_tip_ffwr, Text_3h_tip_rtcg,
                               Text_3h_tip_brak};
    static const Colour LightGrey = {200, 200, 200, 0};
    float y = -0.73f;
    for (TextId tip : Tips) {
        AddItem(nullptr, -0.85f, y, 0.85f, y + 0.06f, 0, Tx(tip), 0, 0, ItemTextLeft, &LightGrey, nullptr);
        y += 0.1f;
    }
    return base;
}

}  // namespace

MenuPage *TipsScreen(MenuPage *parent)
{
    TipsPage *page = CreateScreen<TipsPage>(parent, RunTips, PassKeyToSequence, DefaultPageInput, nullptr);
    // The translated text serves as the format and must take one int. The 5 has to agree with the
    // number of entries in the Tips list of RunTips, and a title longer than 31 characters is cut.
    std::snprintf(page->title, sizeof page->title, Tx(Text_3h_num_tips), 5);
    return page;
}

MenuPage *FirstRunScreen(MenuPage *parent)
{
    FirstRunPage *page = CreateScreen<FirstRunPage>(parent, RunFirstRun, FirstRunKey, DefaultPageInput, nullptr);
    page->step = StepDriver;
    if (StepIsPassedOver(StepDriver)) {
        // Without a driver page no child is opened here; the first run applies this move and opens
        // the agreement instead.
        page->pendingMove = 1;
    } else {
        OpenStepPage(page);
    }
    return page;
}

int FirstRunStep(const MenuPage *page)
{
    // -2 stands for another page or null, since -1 is already the leaving step.
    return IsFirstRunScreen(page) ? static_cast<const FirstRunPage *>(page)->step : -2;
}

int IsFirstRunScreen(const MenuPage *page)
{
    // A page is recognised by its run function, which is what makes the cast in FirstRunStep
    // valid.
    return page && page->Run == RunFirstRun ? 1 : 0;
}

int IsTipsScreen(const MenuPage *page)
{
    return page && page->Run == RunTips ? 1 : 0;
}
