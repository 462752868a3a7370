/*
 * Runs the Options screen as a parent page with the open tab as its child. A tab button does not
 * open a page itself: OptionsSelectTab closes the child and leaves the wanted tab in pendingTab,
 * and RunOptionsScreen opens it once the child is gone. If no tab is waiting by then, the whole
 * screen closes. OptionsTab keeps the last tab for the next opening, while OptionsCurrentTab is 0
 * whenever the screen is closed.
 */
#include "screens/options_screen.h"

#include "screens/options_controls.h"
#include "screens/options_driver.h"
#include "screens/options_game.h"
#include "screens/options_misc.h"

#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "race/game_state.h"
#include "render/skin_conversion.h"
#include "screens/options_page.h"
#include "screens/options_pages.h"
#include "screens/screen_pattern.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"

int OptionsCurrentTab = 0;

// Creators in the order driver, controls, game, misc. An entry set to null makes
// CreateOptionsTabPage fall back to the empty page.
OptionsTabPages OptionsLaterTabs = {DriverOptionsPageCreate, ControlsOptionsPageCreate, CreateGameOptionsPage,
                                    CreateMiscOptionsPage};

namespace {

struct OptionsTabText {
    TextId button;
    TextId title;
};

// Indexed directly by tab number, so the order must follow the tab constants; the unused first
// entry saves subtracting 1.
const OptionsTabText OptionsTabTexts[OptionsTabCount + 1] = {
    {Text_3a_sel_audi, Text_3a_tit_audi},  // (no tab 0)
    {Text_3a_sel_audi, Text_3a_tit_audi}, {Text_3a_sel_scrn, Text_3a_tit_scrn}, {Text_3a_sel_grfx, Text_3a_tit_grfx},
    {Text_3a_sel_view, Text_3a_tit_view}, {Text_3a_sel_disp, Text_3a_tit_disp}, {Text_3a_sel_plyr, Text_3a_tit_plyr},
    {Text_3a_sel_cont, Text_3a_tit_cont}, {Text_3a_sel_game, Text_3a_tit_game}, {Text_3a_sel_misc, Text_3a_tit_misc},
};

constexpr float OptionsTabX0 = -0.95f;
constexpr float OptionsTabX1 = -0.7f;
constexpr float OptionsTabTop = -0.75f;
constexpr float OptionsTabPitch = 0.125f;
constexpr float OptionsTabHeight = 0.1f;
// The arrow characters of the symbol code page.
constexpr int OptionsNextArrow = 0xBA;
constexpr int OptionsPrevArrow = 0xB9;

OptionsScreenPage *AsOptions(MenuPage *page)
{
    return static_cast<OptionsScreenPage *>(page);
}

// A tab whose page is not built yet: its title bar and nothing else.
struct OptionsEmptyPage : MenuPage {
    int tab = 0;
};

MenuPage *RunOptionsEmptyPage(MenuPage *base)
{
    OptionsEmptyPage *page = static_cast<OptionsEmptyPage *>(base);
    const int pass = BeginOptionPage(page, Tx(OptionsTabTexts[page->tab].title));
    if (pass == OptionPageClosed) {
        delete page;
        return nullptr;
    }
    return page;
}

MenuPage *OptionsEmptyTabPage(MenuPage *options, int tab)
{
    OptionsEmptyPage *page = CreateOptionPage<OptionsEmptyPage>(options, RunOptionsEmptyPage);
    page->tab = tab;
    return page;
}

// Creates the page but does not attach it; OpenOptionsTab makes it the child. Only the controls
// tab receives the argument the screen was opened with.
MenuPage *CreateOptionsTabPage(OptionsScreenPage *screen, int tab)
{
    switch (tab) {
    case OptionsTabAudio:
        return CreateAudioOptionsPage(screen);
    case OptionsTabScreen:
        return CreateScreenOptionsPage(screen, 0);
    case OptionsTabGraphics:
        return CreateGraphicsOptionsPage(screen, 0);
    case OptionsTabView:
        return CreateViewOptionsPage(screen);
    case OptionsTabDisplay:
        return CreateDisplayOptionsPage(screen);
    case OptionsTabDriver:
        if (OptionsLaterTabs.driver != nullptr) {
            return OptionsLaterTabs.driver(screen, 0);
        }
        break;
    case OptionsTabControls:
        if (OptionsLaterTabs.controls != nullptr) {
            return OptionsLaterTabs.controls(screen, screen->controlsArgument);
        }
        break;
    case OptionsTabGame:
        if (OptionsLaterTabs.game != nullptr) {
            return OptionsLaterTabs.game(screen);
        }
        break;
    case OptionsTabMisc:
        if (OptionsLaterTabs.misc != nullptr) {
            return OptionsLaterTabs.misc(screen);
        }
        break;
    default:
        break;
    }
    return OptionsEmptyTabPage(screen, tab);
}

// y advances only for tabs that are shown, so hidden ones leave no gap: with driver and controls
// hidden, the game tab moves from the eighth place at 0.125 to the sixth at -0.125.
void AddOptionsTabItems(OptionsScreenPage *screen)
{
    const int hidden = OptionsTabsHidden();
    float y = OptionsTabTop;
    for (int tab = 1; tab <= OptionsTabCount; ++tab) {
        if (hidden && (tab == OptionsTabDriver || tab == OptionsTabControls)) {
            continue;
        }
        AddItem(screen, OptionsTabX0, y, OptionsTabX1, y + OptionsTabHeight, tab, Tx(OptionsTabTexts[tab].button), 0,
                0, ItemPlainButton, OptionsTabColourSet(tab), OptionsSelectTab);
        y += OptionsTabPitch;
    }
    // One-character strings in the symbol code page. The cast is needed because 0xBA and 0xB9 do
    // not fit a signed char.
    static const char nextArrow[] = {static_cast<char>(OptionsNextArrow), 0};
    static const char prevArrow[] = {static_cast<char>(OptionsPrevArrow), 0};
    AddSymbolItem(screen, -0.95f, 0.65f, -0.85f, 0.75f, 1, nextArrow, 0, 0, ItemPlainButton,
                  &InterfaceColours.bigText, OptionsStepTab);
    AddSymbolItem(screen, -0.95f, 0.525f, -0.85f, 0.625f, 0, prevArrow, 0, 0, ItemPlainButton,
                  &InterfaceColours.bigText, OptionsStepTab);
    // The value 0 is no tab: OptionsSelectTab closes the child with nothing waiting, and the next
    // run of the screen closes it too.
    AddOkButton(screen, 0, OptionsSelectTab);
}

MenuPage *RunOptionsScreen(MenuPage *base)
{
    OptionsScreenPage *screen = AsOptions(base);
    if (!screen->Active) {
        // This is also what makes OptionsScreenOpen answer 0 again; the layer mode set by
        // OptionsScreen is undone with it.
        OptionsCurrentTab = 0;
        InterfaceLayerMode = 0;
        delete screen;
        return nullptr;
    }
    RunChildPage(screen);
    if (screen->Child == nullptr) {
        // The tab page has closed and no other was chosen, so the screen goes with it.
        if (screen->pendingTab == 0) {
            ClosePage(screen);
            return screen;
        }
        OpenOptionsTab(screen);
        // The new page runs in the same pass, so changing tabs leaves no pass without its rows.
        RunChildPage(screen);
        if (screen->Child == nullptr) {
            return screen;
        }
    }
    // The tab buttons are left out while a dialog lies over the tab page or skins are being
    // converted, so the tab cannot be changed by them then. Child is not null here, as the returns
    // above have dealt with that.
    if (NoDrawFlag || screen->Child->Child != nullptr || GetSkinConversionState().count != 0) {
        return screen;
    }
    AddOptionsTabItems(screen);
    return screen;
}

}  // namespace

int OptionsTabsHidden()
{
    return MultiplayerReplayPlaying != 0 || GameState == 3;
}

// Steps with wrap-around: 9 goes on to 1, and 1 goes back to 9. The two hidden tabs are
// neighbours, so each direction tests only the one it meets first: forwards 5 leads to 8,
// backwards 8 leads to 5.
int OptionsTabStep(int tab, int direction)
{
    const int hidden = OptionsTabsHidden();
    if (direction != 0) {
        tab = tab >= OptionsTabCount ? 1 : tab + 1;
        if (hidden && tab == OptionsTabDriver) {
            tab = OptionsTabGame;
        }
    } else {
        tab = tab <= 1 ? OptionsTabCount : tab - 1;
        if (hidden && tab == OptionsTabControls) {
            tab = OptionsTabDisplay;
        }
    }
    return tab;
}

void OptionsSelectTab(MenuPage *base, intptr_t, intptr_t tab)
{
    OptionsScreenPage *screen = AsOptions(base);
    // Choosing the open tab again does nothing; otherwise its page would be closed and built anew.
    if (screen == nullptr || tab == OptionsCurrentTab) {
        return;
    }
    if (screen->Child != nullptr) {
        ClosePage(screen->Child);
    }
    screen->pendingTab = static_cast<int>(tab);
}

void OptionsStepTab(MenuPage *screen, intptr_t, intptr_t direction)
{
    // The step needs a real tab to start from; with the screen closed the current tab is 0 and
    // nothing happens.
    if (OptionsCurrentTab < 1 || OptionsCurrentTab > OptionsTabCount) {
        return;
    }
    OptionsSelectTab(screen, 0, OptionsTabStep(OptionsCurrentTab, static_cast<int>(direction)));
}

void OpenOptionsTab(OptionsScreenPage *screen)
{
    const int tab = screen->pendingTab;
    // Cleared before the page opens, so that when this page later closes by itself
    // RunOptionsScreen finds 0 and closes the screen instead of opening the tab again.
    screen->pendingTab = 0;
    if (tab < 1 || tab > OptionsTabCount) {
        return;
    }
    OptionsTab = tab;
    OptionsCurrentTab = tab;
    OpenChildPage(screen, CreateOptionsTabPage(screen, tab));
}

const Colour *OptionsTabColourSet(int tab)
{
    return tab == OptionsCurrentTab ? &InterfaceColours.textSelected : &InterfaceColours.bigText;
}

// Prepares the screen without opening a tab: the first run finds no child and opens the one in
// pendingTab. OptionsCurrentTab is set at once, so OptionsScreenOpen already answers 1 before that
// run.
MenuPage *OptionsScreen(MenuPage *parent, uint32_t controlsArgument)
{
    OptionsScreenPage *screen = new OptionsScreenPage();
    InterfaceLayerMode = 1;
    InitMenuPage(screen, parent, RunOptionsScreen, DefaultPageKey, DefaultPageInput, "options", 1);
    screen->controlsArgument = controlsArgument;
    int tab = OptionsTab;
    // The remembered tab may be one that is hidden now; the audio tab then replaces it, also as
    // the remembered one.
    if (OptionsTabsHidden() && (tab == OptionsTabDriver || tab == OptionsTabControls)) {
        tab = OptionsTabAudio;
        OptionsTab = tab;
    }
    OptionsCurrentTab = tab;
    screen->pendingTab = tab;
    SetCurrentScreen(screen);
    return screen;
}

MenuPage *OptionsScreenFromParent(MenuPage *parent)
{
    return OptionsScreen(parent, 0);
}

void OpenOptionsScreen(MenuPage *owner)
{
    // An owner that already has a child is left alone, so a second request does not replace the
    // open page.
    if (owner != nullptr && owner->Child == nullptr) {
        OpenChildPage(owner, OptionsScreen(owner, 0));
    }
}

int OptionsScreenOpen()
{
    return OptionsCurrentTab != 0;
}

int OptionsOpenTab()
{
    return OptionsCurrentTab;
}
