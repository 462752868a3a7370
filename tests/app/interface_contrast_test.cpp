// How readable the interface is where a new user meets it: the main menu,
// each options page and the race lobby are opened by clicks in the running
// program, each is taken by the program's own screenshot function, and every
// item that shows a text is measured: the text's colour against the
// background drawn behind it, as the contrast ratio of their relative
// luminances (sRGB linearised, (L1 + 0.05) / (L2 + 0.05)), at least 4.5:1;
// and the face behind a selected choice must stand apart from the faces of
// the unselected choices beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/main_window.h"
#include "render/screen_modes.h"
#include "screens/options_screen.h"
#include "tests/app/path_run.h"
#include "tests/app/picture_fixture.h"
#include "tests/item_text.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/message_lines.h"
#include "ui/menu_page.h"

namespace {

using picture_test::Picture;

// One page as it was shot: its items and the pass flag they were drawn with.
// An item as it was when its page was shot: the texts and colours it
// points to belong to the program's pages, gone once the run ends, so what
// the checks read of them is taken at the shot.
struct ShotItem {
    InterfaceItem item;
    bool showsText;
    std::string label;
    uint32_t textColour;
};

struct ContrastPage {
    std::string name;
    int shot = 0;
    int flag = 0;
    std::vector<ShotItem> items;
};

std::vector<ContrastPage> ContrastPages;

double Linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(int r, int g, int b)
{
    return 0.2126 * Linear(r) + 0.7152 * Linear(g) + 0.0722 * Linear(b);
}

double ContrastRatio(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Whether the item shows a text, by its kind and what it holds. Items in
// "Text Unavailable" are left out: they are switched off, and a switched-off
// control's text need not stand out.
bool ShowsText(const InterfaceItem &item)
{
    if (item.Colour == &InterfaceColours.textUnavailable) {
        return false;
    }
    switch (item.Kind) {
    case ItemButton:
    case ItemLargeText:
    case ItemBarButton:
    case ItemPlainButton:
    case ItemRowLabel:
    case ItemRowButton:
    case ItemTitleBar:
    case ItemTextField:
    case ItemTextField2:
    case ItemTextLine:
    case ItemPanelLabel:
    case ItemPanelRowLabel:
    case ItemPanelValue:
    case ItemTextLeft:
    case ItemTextCentre:
    case ItemTextRight: {
        const char *text = static_cast<const char *>(item.Text.p);
        return text != nullptr && std::strspn(text, " ") < std::strlen(text);
    }
    case ItemCycle:
    case ItemToggle:
    case ItemChoice:
        return item.Text.p != nullptr && item.Param.p != nullptr;
    case ItemFloatRight:
    case ItemFloatLeft:
    case ItemFloatThousandths:
    case ItemFloatDegrees:
    case ItemIntegerValue:
    case ItemFloatValue:
        return item.Text.p != nullptr;
    case ItemPanelInteger:
    case ItemPanelTime:
    case ItemTimeButton:
    case ItemHelp:
    case ItemBytePlus:
    case ItemByteMinus:
    case ItemWordPlus:
    case ItemWordMinus:
    case ItemFloatPlus:
    case ItemFloatMinus:
    case ItemListUp:
    case ItemListDown:
        return true;
    default:
        return false;
    }
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

Rgb Unpack(uint32_t packed)
{
    return {static_cast<int>(packed >> 16 & 0xff), static_cast<int>(packed >> 8 & 0xff),
            static_cast<int>(packed & 0xff)};
}

// The screen rectangle of an item in pixels, one pixel inside its edges and
// within the picture.
struct PixelBox {
    int x0, y0, x1, y1;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

PixelBox ItemBox(const Picture &shot, const InterfaceItem &item)
{
    PixelBox box{std::max(0, shot.ToX(item.x0) + 1), std::max(0, shot.ToY(item.y0) + 1),
                 std::min(shot.width, shot.ToX(item.x1) - 1), std::min(shot.height, shot.ToY(item.y1) - 1)};
    if (item.Kind == ItemTitleBar) {
        // The bar runs from the left edge to a little past its title, which
        // takes less than the left half of the screen.
        box.x0 = 0;
        box.x1 = std::min(box.x1, shot.width / 2);
    }
    return box;
}

bool NearText(const uint8_t *p, const Rgb &text)
{
    return std::abs(p[0] - text.r) <= 40 && std::abs(p[1] - text.g) <= 40 && std::abs(p[2] - text.b) <= 40;
}

// Per channel the median of the pixels in the box that pass the test.
template <typename Test>
Rgb Median(const Picture &shot, const PixelBox &box, Test test, size_t *count)
{
    std::vector<int> channels[3];
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            const uint8_t *p = shot.At(x, y);
            if (test(p)) {
                for (int c = 0; c < 3; ++c) {
                    channels[c].push_back(p[c]);
                }
            }
        }
    }
    *count = channels[0].size();
    int median[3] = {0, 0, 0};
    for (int c = 0; c < 3 && *count > 0; ++c) {
        std::nth_element(channels[c].begin(), channels[c].begin() + channels[c].size() / 2, channels[c].end());
        median[c] = channels[c][channels[c].size() / 2];
    }
    return {median[0], median[1], median[2]};
}

// What stands behind the text: in the box around the item's text-coloured
// pixels (two pixels wider each way), the median of the pixels unlike the
// text; where fewer than a quarter of them are unlike it, the background is
// as the text and the median of them all. An item whose text cannot be found
// at all gives the median of its whole box.
Rgb Behind(const Picture &shot, const InterfaceItem &item, const Rgb &text, bool *found)
{
    PixelBox box = ItemBox(shot, item);
    PixelBox ink{box.x1, box.y1, box.x0, box.y0};
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            if (NearText(shot.At(x, y), text)) {
                ink = {std::min(ink.x0, x), std::min(ink.y0, y), std::max(ink.x1, x + 1), std::max(ink.y1, y + 1)};
            }
        }
    }
    *found = !ink.Empty();
    if (*found) {
        box = {std::max(box.x0, ink.x0 - 2), std::max(box.y0, ink.y0 - 2), std::min(box.x1, ink.x1 + 2),
               std::min(box.y1, ink.y1 + 2)};
    }
    const auto all = [](const uint8_t *) { return true; };
    size_t total = 0;
    const Rgb whole = Median(shot, box, all, &total);
    size_t unlike = 0;
    const Rgb back = Median(shot, box, [&](const uint8_t *p) { return !NearText(p, text); }, &unlike);
    return unlike * 4 >= total ? back : whole;
}

// The face of a button: the median of its rectangle's middle, away from its
// rounded corners.
Rgb Face(const Picture &shot, const InterfaceItem &item)
{
    PixelBox box = ItemBox(shot, item);
    const int inset = std::max(2, (box.y1 - box.y0) / 4);
    box = {box.x0 + inset, box.y0 + 1, box.x1 - inset, box.y1 - 1};
    size_t count = 0;
    return Median(shot, box, [](const uint8_t *) { return true; }, &count);
}

std::string ItemLabel(const InterfaceItem &item)
{
    char label[160];
    const char *text = item_text::KeepsText(item) ? static_cast<const char *>(item.Text.p) : "";
    std::snprintf(label, sizeof(label), "kind %d \"%.40s\" at %.3f,%.3f", static_cast<int>(item.Kind), text,
                  static_cast<double>(item.x0), static_cast<double>(item.y0));
    return label;
}

void ShootContrastPage(const char *name)
{
    ContrastPage page;
    page.name = name;
    ClearMessageLines();  // the earlier shots' paths, drawn over the items
    path_run::Shot();
    page.shot = path_run::Current.shots;
    const uint32_t top = TopDisplayMode();
    page.flag = top != 0 && top != 1 ? 1 : 0;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        page.items.push_back({item, ShowsText(item), ItemLabel(item), ItemTextColour(item, page.flag)});
    }
    ContrastPages.push_back(std::move(page));
}

bool OnPage(const char *name)
{
    return CurrentScreen != nullptr && CurrentScreen->Background != nullptr &&
           std::strcmp(CurrentScreen->Background, name) == 0 && InterfaceItemCount > 0;
}

const InterfaceItem *ItemShowing(const char *text)
{
    return item_text::Find(text);
}

// The topmost item showing the text: a box's button over its page's.
const InterfaceItem *TopItemShowing(const char *text)
{
    for (int i = InterfaceItemCount - 1; i >= 0; --i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item_text::KeepsText(item) && std::strcmp(static_cast<const char *>(item.Text.p), text) == 0) {
            return &item;
        }
    }
    return nullptr;
}

bool OnOptionsTab(int tab, const char *title)
{
    if (OptionsCurrentTab != tab || CurrentScreen == nullptr || CurrentScreen->Child != nullptr) {
        return false;
    }
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Kind == ItemTitleBar && item.Text.p != nullptr &&
            std::strstr(static_cast<const char *>(item.Text.p), title) != nullptr) {
            return true;
        }
    }
    return false;
}

std::string ContrastPageName(const MenuPage *page)
{
    return page != nullptr && page->Background != nullptr ? page->Background : "other";
}

class InterfaceContrastTest : public path_run::Fixture {
protected:
    void SetUp() override
    {
        EnterRunFolder("interface_contrast_run");
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        path_run::Current.pageName = ContrastPageName;
        path_run::Current.passLimitPerStep = 400;
        path_run::Current.passLimitTotal = 5000;
        path_run::Current.onFailure = path_run::CloseWindow;
        ContrastPages.clear();
    }
};

// The options tabs in their order, each opened by a click on its name.
struct OptionsTab {
    int index;
    const char *name;
};
constexpr OptionsTab ContrastTabs[] = {{1, "Audio"},   {2, "Screen"}, {3, "Graphics"},
                                       {4, "View"},    {5, "Display"}, {6, "Driver"},
                                       {7, "Controls"}, {8, "Game"},  {9, "Misc"}};

TEST_F(InterfaceContrastTest, EveryTextOnTheMenuTheOptionsAndTheLobbyStandsOutAndSelectionsShow)
{
    std::ofstream("cfg.txt") << "Start Windowed 1\nWindow 80 80 880 680\nWelcome Z 0\nPly Name Tester\n";
    std::vector<path_run::Step> steps = {
        {"main menu", [] { return OnPage("entry") && ItemShowing("Options") != nullptr; },
         [] { ShootContrastPage("main menu"); }},
        {"options", [] { return true; }, [] { path_run::Click(ItemShowing("Options"), "Options"); }},
    };
    for (const OptionsTab &tab : ContrastTabs) {
        steps.push_back({tab.name, [tab] { return ItemShowing(tab.name) != nullptr && OptionsCurrentTab >= 1; },
                         [tab] { path_run::Click(ItemShowing(tab.name), tab.name); }});
        steps.push_back({tab.name, [tab] { return OnOptionsTab(tab.index, tab.name); },
                         [tab] { ShootContrastPage(tab.name); }});
    }
    // The controls page as a person without a wheel sees it after choosing
    // "wheel / joystick": the axes tab with nothing bound and no force
    // feedback, and the box "recalibrate axes" answers with.
    const auto clickStep = [&steps](const char *name, const char *waitFor, const char *click) {
        steps.push_back({name, [waitFor] { return ItemShowing(waitFor) != nullptr; },
                         [click] { path_run::Click(ItemShowing(click), click); }});
    };
    clickStep("controls again", "Controls", "Controls");
    clickStep("wheel / joystick", "wheel / joystick", "wheel / joystick");
    clickStep("axes tab", "Axes / FF", "Axes / FF");
    steps.push_back({"axes without a controller",
                     [] { return ItemShowing("Available axes") != nullptr && ItemShowing("axis 0") == nullptr; },
                     [] { ShootContrastPage("controls axes"); }});
    clickStep("recalibrate", "recalibrate axes", "recalibrate axes");
    steps.push_back({"nothing to calibrate",
                     [] { return ItemShowing("No controllers detected - no axes to calibrate") != nullptr; },
                     [] { ShootContrastPage("nothing to calibrate"); }});
    steps.push_back({"box closed", [] { return TopItemShowing("OK") != nullptr; },
                     [] { path_run::Click(TopItemShowing("OK"), "the box's OK"); }});
    clickStep("mouse / keyboard", "Available axes", "mouse / keyboard");
    steps.push_back({"OK", [] { return ItemShowing("OK") != nullptr && ItemShowing("Available axes") == nullptr; },
                     [] { path_run::Click(ItemShowing("OK"), "OK"); }});
    steps.push_back({"single player", [] { return OnPage("entry") && ItemShowing("Single player") != nullptr; },
                     [] { path_run::Click(ItemShowing("Single player"), "Single player"); }});
    steps.push_back({"add AI", [] { return OnPage("setup") && ItemShowing("add AI driver") != nullptr; },
                     [] { path_run::Click(ItemShowing("add AI driver"), "add AI driver"); }});
    steps.push_back({"lobby", [] { return OnPage("setup") && ItemShowing("AI 1") != nullptr; },
                     [] { ShootContrastPage("lobby"); }});
    steps.push_back({"close", [] { return true; }, [] {}});
    steps.push_back({"closed", [] { return true; }, [] { path_run::CloseWindow(); }});
    ASSERT_EQ(path_run::RunProgramPath(std::move(steps)), 0);
    ASSERT_EQ(ContrastPages.size(), 4u + sizeof(ContrastTabs) / sizeof(ContrastTabs[0]));

    std::set<int> kindsMeasured;
    int selectedCompared = 0;
    for (const ContrastPage &page : ContrastPages) {
        SCOPED_TRACE(page.name);
        Picture shot;
        ASSERT_TRUE(picture_test::ReadShot(page.shot, &shot, "." + page.name + ".bmp"));
        for (const ShotItem &shotItem : page.items) {
            const InterfaceItem &item = shotItem.item;
            if (!shotItem.showsText || ItemBox(shot, item).Empty()) {
                continue;
            }
            const Rgb text = Unpack(shotItem.textColour);
            bool found = false;
            const Rgb back = Behind(shot, item, text, &found);
            const double ratio = ContrastRatio(RelativeLuminance(text.r, text.g, text.b),
                                               RelativeLuminance(back.r, back.g, back.b));
            kindsMeasured.insert(item.Kind);
            EXPECT_GE(ratio, 4.5) << shotItem.label << ": text " << text.r << "," << text.g << "," << text.b
                                  << " on " << back.r << "," << back.g << "," << back.b
                                  << (found ? "" : " (no text pixels found)");
        }
        // A selected choice against each unselected one of its row: their
        // faces are at least 2:1 apart, so the choice shows at a glance.
        for (const ShotItem &shotSelected : page.items) {
            const InterfaceItem &selected = shotSelected.item;
            if (selected.Kind != ItemChoice || selected.Colour != &InterfaceColours.textSelected) {
                continue;
            }
            const Rgb a = Face(shot, selected);
            for (const ShotItem &shotOther : page.items) {
                const InterfaceItem &other = shotOther.item;
                if (other.Kind != ItemChoice || other.Colour != &InterfaceColours.textUnselected ||
                    std::fabs(other.y0 - selected.y0) > 0.001f) {
                    continue;
                }
                const Rgb b = Face(shot, other);
                const double ratio = ContrastRatio(RelativeLuminance(a.r, a.g, a.b), RelativeLuminance(b.r, b.g, b.b));
                ++selectedCompared;
                EXPECT_GE(ratio, 2.0) << "selected " << shotSelected.label << " face " << a.r << "," << a.g << ","
                                      << a.b << " beside " << shotOther.label << " face " << b.r << "," << b.g
                                      << "," << b.b;
            }
        }
    }
    // Every kind of text item these pages hold was measured, and choices
    // were compared.
    for (const int kind : {ItemButton, ItemBarButton, ItemPlainButton, ItemRowLabel, ItemTitleBar, ItemTextField,
                           ItemPanelRowLabel, ItemTextLeft, ItemTextCentre, ItemTextRight, ItemFloatLeft, ItemCycle,
                           ItemToggle, ItemChoice, ItemHelp, ItemFloatPlus, ItemFloatMinus, ItemIntegerValue}) {
        EXPECT_EQ(kindsMeasured.count(kind), 1u) << "kind " << kind;
    }
    EXPECT_GT(selectedCompared, 10);
}

}  // namespace
