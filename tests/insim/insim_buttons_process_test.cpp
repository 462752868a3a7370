// InSim buttons on the built program's screen, under the test's X display:
// local guests of this test (tests/insim/insim_client.h) place buttons on
// the entry screen; the program's screenshots (IS_SSH) show their faces and
// texts where they were placed; clicks, Ctrl and the right button, a typed
// text and the clear key (Shift+B) are made as a person makes them, with X
// input events from xdotool, and come back to the guest that placed the
// button as IS_BTC, IS_BTT and ISP_BFN. In a race only the always-on button
// stays over the view. Eight local guests place the same ClickIDs: each
// button belongs to the last one that placed it, and its clicks go to that
// guest alone.
//
// Where items are and how many passes ran come from the program's frame
// dump (KZV_JOURNEY_DUMP, docs/journeys.md); the pictures are checked
// against a shot of the same screen taken before the buttons came, not
// against a stored reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/car_table.h"
#include "race/driver_names.h"
#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/block_reference.h"
#include "tests/insim/insim_client.h"
#include "tests/insim/insim_program.h"
#include "tests/insim/screen_input.h"
#include "tools/default_grid.h"

namespace {

namespace fs = std::filesystem;
using insim_client::Any;
using insim_client::Bytes;
using insim_client::Button;
using insim_client::InSimClient;
using insim_client::Received;
using insim_process::InSimProgram;
using insim_process::ProgramKind;
using insim_process::ReplyMs;

using screen_input::DumpItem;
using screen_input::Frame;
using screen_input::FrameDump;
using screen_input::PixelBox;
using screen_input::ProgramWindow;
using screen_input::Rgb;

// The program under the display with the frame dump on, its window and the
// input a person gives it.
class ScreenProgram {
public:
    explicit ScreenProgram(const std::string &name, const std::string &settings = "")
        : program(ProgramKind::UnderDisplay, name, settings), dump(program.Folder() / "frame.txt"), window(dump),
          name_(name)
    {
        program.AddEnvironment("KZV_JOURNEY_DUMP=" + dump.Path().string());
    }
    // The shots and the last frame dump are kept for a person to look at
    // (the run folder goes with the test's scratch folder).
    ~ScreenProgram()
    {
        std::error_code error;
        const fs::path kept = fs::path(build_paths::ShotDir()) / "insim_buttons" / name_;
        fs::remove_all(kept, error);
        fs::create_directories(kept, error);
        fs::copy_file(dump.Path(), kept / "frame.txt", error);
        for (const auto &shot : fs::directory_iterator(program.Folder() / "data" / "shots", error)) {
            fs::copy_file(shot.path(), kept / shot.path().filename(), error);
        }
    }

    // Started, its window found and given the keyboard focus, a frame dumped.
    bool Start()
    {
        if (!program.Start()) {
            failure_ = program.Failure();
            return false;
        }
        if (!window.Find(program.Process().Pid())) {
            failure_ = window.Failure();
            return false;
        }
        if (!dump.Wait([](const Frame &) { return true; })) {
            failure_ = "no frame dump";
            return false;
        }
        return true;
    }
    const std::string &Failure() const { return failure_; }

    InSimProgram program;
    FrameDump dump;
    ProgramWindow window;

private:
    std::string name_;
    std::string failure_;
};

// A button's place in window pixels.
PixelBox ButtonBox(const Button &button, int width, int height)
{
    return screen_input::ButtonPixels(button.left, button.top, button.width, button.height, width, height);
}

// IS_SSH with that name answered without an error; the picture read back.
void TakeShot(InSimClient &guest, ScreenProgram &screen, uint8_t reqI, const std::string &name, RgbImage *image)
{
    ASSERT_TRUE(guest.Send(insim_client::BuildSsh(reqI, name)));
    Received answer;
    ASSERT_TRUE(guest.Wait(insim_client::IsSsh, Any, reqI, ReplyMs, &answer))
        << guest.Describe() << screen.program.Report();
    ASSERT_EQ(answer.bytes.size(), static_cast<size_t>(insim_client::SshSize));
    EXPECT_EQ(answer.bytes[3], 0) << "IS_SSH error";
    ASSERT_TRUE(screen_input::ReadShot(screen.program.Folder() / "data" / "shots" / (name + ".bmp"), image)) << name;
}

// --- The guests -----------------------------------------------------------

// A local guest (init flag 4) by TCP, admitted with its IS_VER.
void AdmitLocal(InSimClient &guest, ScreenProgram &screen, const std::string &name, uint8_t reqI = 1)
{
    ASSERT_TRUE(guest.ConnectTcp(screen.program.Port(), ReplyMs));
    insim_client::Init init;
    init.reqI = reqI;
    init.name = name;
    init.flags = insim_client::InitLocal;
    ASSERT_TRUE(guest.SendInit(init, ReplyMs)) << guest.Describe() << screen.program.Report();
}

// Everything sent before has been handled: a ping answered.
void Fence(InSimClient &guest, uint8_t reqI, ScreenProgram &screen)
{
    ASSERT_TRUE(guest.Ping(reqI, ReplyMs)) << guest.Describe() << screen.program.Report();
}

// Takes every packet of this type that came, parsed by `parse`.
template <typename T>
std::vector<T> TakeButtonPackets(InSimClient &guest, uint8_t type, bool (*parse)(const Bytes &, T *))
{
    std::vector<T> out;
    Received packet;
    while (guest.Wait(type, Any, Any, 0, &packet)) {
        T parsed;
        if (parse(packet.bytes, &parsed)) {
            out.push_back(parsed);
        }
    }
    return out;
}

Button MakeButton(uint8_t clickId, uint8_t style, uint8_t left, uint8_t top, uint8_t width, uint8_t height,
                  const std::string &text)
{
    Button button;
    button.reqI = 1;
    button.clickId = clickId;
    button.style = style;
    button.left = left;
    button.top = top;
    button.width = width;
    button.height = height;
    button.text = text;
    return button;
}

// Text colours of the style byte (the interface colours' defaults).
constexpr uint8_t ColourTitleGrey = 1;
constexpr uint8_t ColourUnselected = 2;  // black
constexpr uint8_t ColourSelected = 3;    // white
const Rgb TitleGrey{218, 255, 87};
const Rgb Black{0, 0, 0};
const Rgb White{255, 255, 255};

// The five buttons of the picture: a plain text, a light clickable button, a
// dark clickable button with a caption and a text entry, an always-on
// button; the light one's text is then changed by a width-0 packet.
struct PictureButtons {
    Button plain = MakeButton(0, ColourTitleGrey, 20, 40, 60, 10, "Plain text");
    Button light = MakeButton(1, insim_client::StyleLight | insim_client::StyleClickable | ColourUnselected, 20, 55,
                              60, 12, "Light button");
    Button dark = MakeButton(2, insim_client::StyleDark | insim_client::StyleClickable | ColourSelected, 20, 72, 60, 12,
                             "Dark entry");
    Button always = MakeButton(3, insim_client::StyleDark | ColourSelected, 20, 89, 60, 12, "Always on");
    Button change = MakeButton(1, 0, 0, 0, 0, 0, "Changed");
    PictureButtons()
    {
        dark.hasCaption = true;
        dark.caption = "Your name";
        dark.typeIn = 20;
        always.instance = insim_client::ButtonAlwaysOn;
    }
};

void ExpectItemAt(const Frame &frame, const std::string &text, const Button &button)
{
    const DumpItem *item = frame.Find(text);
    ASSERT_NE(item, nullptr) << text << "\n" << frame.Describe();
    const PixelBox box = ButtonBox(button, frame.width, frame.height);
    EXPECT_NEAR(item->x0, box.x0, 2) << text;
    EXPECT_NEAR(item->y0, box.y0, 2) << text;
    EXPECT_NEAR(item->x1, box.x1, 2) << text;
    EXPECT_NEAR(item->y1, box.y1, 2) << text;
}

TEST(InSimButtonsProcessTest, ButtonsShowWhereTheyArePlacedAndClicksTextsAndTheClearKeyReachTheirGuest)
{
    ScreenProgram screen("buttons");
    ASSERT_TRUE(screen.Start()) << screen.Failure() << "\n" << screen.program.Report();
    InSimClient guest;
    AdmitLocal(guest, screen, "Buttons");

    RgbImage before;
    TakeShot(guest, screen, 10, "before", &before);
    ASSERT_FALSE(HasFatalFailure());

    const PictureButtons buttons;
    for (const Button *button : {&buttons.plain, &buttons.light, &buttons.dark, &buttons.always, &buttons.change}) {
        ASSERT_TRUE(guest.Send(insim_client::BuildBtn(*button)));
    }
    Fence(guest, 11, screen);
    Frame frame;
    ASSERT_TRUE(screen.dump.Wait([](const Frame &f) { return f.Find("Changed") != nullptr; }, &frame))
        << screen.dump.Latest().Describe() << screen.program.Report();

    {
        SCOPED_TRACE("the items: each button at its place, the changed text at the light button's");
        ExpectItemAt(frame, "Plain text", buttons.plain);
        ExpectItemAt(frame, "Changed", buttons.light);
        ExpectItemAt(frame, "Dark entry", buttons.dark);
        ExpectItemAt(frame, "Always on", buttons.always);
        EXPECT_EQ(frame.Find("Light button"), nullptr);
        // The caption is not shown on the button.
        EXPECT_FALSE(frame.Shows("Your name"));
        EXPECT_TRUE(frame.Find("Changed")->enabled);
        EXPECT_TRUE(frame.Find("Dark entry")->enabled);
        EXPECT_FALSE(frame.Find("Plain text")->enabled);
        EXPECT_FALSE(frame.Find("Always on")->enabled);
    }

    {
        SCOPED_TRACE("the picture: faces and text colours in each rectangle");
        RgbImage after;
        TakeShot(guest, screen, 12, "buttons", &after);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(after.width, before.width);
        ASSERT_EQ(after.height, before.height);
        const int w = after.width;
        const int h = after.height;
        const PixelBox plain = ButtonBox(buttons.plain, w, h);
        const PixelBox light = ButtonBox(buttons.light, w, h);
        const PixelBox dark = ButtonBox(buttons.dark, w, h);
        const PixelBox always = ButtonBox(buttons.always, w, h);
        // Each text in its colour, more of it than the screen had there.
        constexpr int Near = 40;
        EXPECT_GT(screen_input::CountNear(after, plain, TitleGrey, Near), screen_input::CountNear(before, plain, TitleGrey, Near) + 10);
        EXPECT_GT(screen_input::CountNear(after, light, Black, Near), screen_input::CountNear(before, light, Black, Near) + 10);
        EXPECT_GT(screen_input::CountNear(after, dark, White, Near), screen_input::CountNear(before, dark, White, Near) + 10);
        EXPECT_GT(screen_input::CountNear(after, always, White, Near), screen_input::CountNear(before, always, White, Near) + 10);
        // The faces: the dark ones darker than the screen was and than the
        // light one; the light one lighter than the screen was.
        const int lightFace = screen_input::MedianLuminance(after, light);
        const int darkFace = screen_input::MedianLuminance(after, dark);
        EXPECT_LT(darkFace, lightFace);
        EXPECT_LT(darkFace, screen_input::MedianLuminance(before, dark));
        EXPECT_LT(screen_input::MedianLuminance(after, always), lightFace);
        EXPECT_GT(lightFace, screen_input::MedianLuminance(before, light));
        EXPECT_GT(lightFace, 100);
        EXPECT_LT(darkFace, 40);

        // The region of the buttons (the menu's own buttons and message
        // lines lie outside it) against its reference.
        const PixelBox region = screen_input::ButtonPixels(15, 35, 70, 71, w, h);
        block_reference::ExpectMatches(
            region.x1 - region.x0, region.y1 - region.y0,
            [&](int x, int y) { return &after.pixels[(static_cast<size_t>(region.y0 + y) * w + region.x0 + x) * 3]; },
            std::string(build_paths::InSimTestData()) + "/insim_buttons_reference.pgm");
    }

    const DumpItem lightItem = *frame.Find("Changed");
    const DumpItem darkItem = *frame.Find("Dark entry");
    {
        SCOPED_TRACE("a left click: IS_BTC with click flags 1");
        screen.window.ClickItem(lightItem);
        Received click;
        ASSERT_TRUE(guest.Wait(insim_client::IsBtc, Any, Any, ReplyMs, &click))
            << guest.Describe() << screen.program.Report();
        ASSERT_EQ(click.bytes.size(), 8u);
        const uint8_t instance = click.bytes[5];
        EXPECT_EQ(instance & 0xf8, 8) << "the local flag, no other bit but the slot";
        EXPECT_EQ(click.bytes, (Bytes{8, insim_client::IsBtc, 1, 0, 1, instance, insim_client::ClickLeft, 0}));
    }
    {
        SCOPED_TRACE("Ctrl held and a right click: click flags 6");
        screen.window.ClickItem(lightItem, 3, "ctrl");
        Received click;
        ASSERT_TRUE(guest.Wait(insim_client::IsBtc, Any, Any, ReplyMs, &click))
            << guest.Describe() << screen.program.Report();
        insim_client::ButtonClick parsed;
        ASSERT_TRUE(insim_client::ParseBtc(click.bytes, &parsed));
        EXPECT_EQ(parsed.clickId, 1);
        EXPECT_EQ(parsed.flags, insim_client::ClickRight | insim_client::ClickCtrl);
    }
    {
        SCOPED_TRACE("the TypeIn button opens the text entry with its caption; \"abc\" and Enter: IS_BTT");
        screen.window.ClickItem(darkItem);
        Frame entry;
        ASSERT_TRUE(screen.dump.Wait([](const Frame &f) { return f.Shows("Your name"); }, &entry))
            << screen.dump.Latest().Describe();
        // No click packet for a text-entry button.
        Fence(guest, 13, screen);
        EXPECT_TRUE(TakeButtonPackets(guest, insim_client::IsBtc, insim_client::ParseBtc).empty());
        screen.window.Type("abc");
        screen.window.Key("Return");
        Received typed;
        ASSERT_TRUE(guest.Wait(insim_client::IsBtt, Any, Any, ReplyMs, &typed))
            << guest.Describe() << screen.program.Report();
        insim_client::ButtonText text;
        ASSERT_TRUE(insim_client::ParseBtt(typed.bytes, &text));
        EXPECT_EQ(text.reqI, 1);
        EXPECT_EQ(text.ucid, 0);
        EXPECT_EQ(text.clickId, 2);
        EXPECT_EQ(text.instance & 0xf8, 8);
        EXPECT_EQ(text.typeIn, 20);
        EXPECT_EQ(text.text, "abc");
        ASSERT_TRUE(screen.dump.Wait([](const Frame &f) { return !f.Shows("Your name"); }))
            << screen.dump.Latest().Describe();
    }
    {
        SCOPED_TRACE("Shift+B clears the buttons (BFN_USER_CLEAR), the second time asks for them (BFN_REQUEST)");
        screen.window.Key("shift+b");
        Received cleared;
        ASSERT_TRUE(guest.Wait(insim_client::IsBfn, insim_client::BfnUserClear, Any, ReplyMs, &cleared))
            << guest.Describe() << screen.program.Report();
        EXPECT_TRUE(screen.dump.Wait([](const Frame &f) {
            return !f.Shows("Plain text") && !f.Shows("Changed") && !f.Shows("Dark entry") && !f.Shows("Always on");
        })) << screen.dump.Latest().Describe();
        screen.window.Key("shift+b");
        Received request;
        ASSERT_TRUE(guest.Wait(insim_client::IsBfn, insim_client::BfnRequest, Any, ReplyMs, &request))
            << guest.Describe() << screen.program.Report();
        insim_client::ButtonFunction function;
        ASSERT_TRUE(insim_client::ParseBfn(request.bytes, &function));
        EXPECT_EQ(function.ucid, 0);
    }
    screen.program.ExpectCleanExitOnSignal();
}

// data\grids\cfg.rac: one computer driver, no local driver, one lap.
void WriteOneCarGrid(const fs::path &folder)
{
    const child_process::InRunFolder inFolder(folder);
    DefaultDriverNames();
    StartGridEntry entry{AiDriverNames[0].name, false, CarTable[0].name};
    EXPECT_TRUE(WriteStartGrid(&entry, 1, 1, 2));
}

TEST(InSimButtonsProcessTest, InARaceOnlyTheAlwaysOnButtonStaysOverTheView)
{
    ScreenProgram screen("race_buttons");
    WriteOneCarGrid(screen.program.Folder());
    ASSERT_TRUE(screen.Start()) << screen.Failure() << "\n" << screen.program.Report();
    InSimClient guest;
    AdmitLocal(guest, screen, "Buttons");
    const PictureButtons buttons;
    for (const Button *button : {&buttons.plain, &buttons.light, &buttons.dark, &buttons.always}) {
        ASSERT_TRUE(guest.Send(insim_client::BuildBtn(*button)));
    }
    ASSERT_TRUE(screen.dump.Wait([](const Frame &f) { return f.Find("Plain text") && f.Find("Always on"); }))
        << screen.dump.Latest().Describe() << screen.program.Report();

    // The race: the grid's computer driver, started as soon as the setup
    // takes "/ready".
    ASSERT_TRUE(guest.Send(insim_client::BuildMst("/sp")));
    Received start;
    ASSERT_TRUE(child_process::WaitFor(
        [&] {
            return guest.Send(insim_client::BuildMst("/ready")) &&
                   guest.Wait(insim_client::IsRst, Any, 0, 2000, &start);
        },
        4 * ReplyMs))
        << guest.Describe() << screen.program.Report();

    // The race's view on the screen (game state 2, the HUD drawn), not the
    // loading picture.
    Frame race;
    ASSERT_TRUE(screen.dump.Wait(
        [](const Frame &f) { return f.State("game") == "2" && f.State("hud") == "1" && f.Find("Always on"); },
        &race, 4 * ReplyMs))
        << screen.dump.Latest().Describe();
    EXPECT_FALSE(race.Shows("Plain text"));
    EXPECT_FALSE(race.Shows("Light button"));
    EXPECT_FALSE(race.Shows("Dark entry"));
    ExpectItemAt(race, "Always on", buttons.always);

    RgbImage shot;
    TakeShot(guest, screen, 20, "race", &shot);
    ASSERT_FALSE(HasFatalFailure());
    const PixelBox always = ButtonBox(buttons.always, shot.width, shot.height);
    EXPECT_GT(screen_input::CountNear(shot, always, White, 40), 10);
    // The dark face is at least three quarters opaque: over the brightest
    // view its pixels stay below a quarter of white.
    EXPECT_LT(screen_input::MedianLuminance(shot, always), 70);
    screen.program.ExpectCleanExitOnSignal();
}

TEST(InSimButtonsProcessTest, EightLocalGuestsPlaceTheSameClickIdsAndEachButtonAnswersItsLastPlacer)
{
    constexpr int Guests = 8;
    constexpr int Ids = 30;
    ScreenProgram screen("eight_guests");
    ASSERT_TRUE(screen.Start()) << screen.Failure() << "\n" << screen.program.Report();
    std::vector<std::unique_ptr<InSimClient>> guests;
    for (int g = 0; g < Guests; ++g) {
        guests.push_back(std::make_unique<InSimClient>());
        AdmitLocal(*guests.back(), screen, "Guest" + std::to_string(g));
    }
    // Buttons 0..29 in a grid of 6 x 5 left of the main menu.
    const auto place = [](int id, int owner) {
        Button button = MakeButton(static_cast<uint8_t>(id),
                                   insim_client::StyleLight | insim_client::StyleClickable | ColourUnselected,
                                   static_cast<uint8_t>(4 + (id % 6) * 17), static_cast<uint8_t>(40 + (id / 6) * 14),
                                   15, 12, "g" + std::to_string(owner) + "b" + std::to_string(id));
        button.reqI = static_cast<uint8_t>(owner + 1);
        return button;
    };
    // Every guest places all thirty, one after another; then the owner of
    // each index (id % 8) places it again.
    for (int g = 0; g < Guests; ++g) {
        for (int id = 0; id < Ids; ++id) {
            ASSERT_TRUE(guests[g]->Send(insim_client::BuildBtn(place(id, g))));
        }
        Fence(*guests[g], 50, screen);
    }
    for (int id = 0; id < Ids; ++id) {
        const int owner = id % Guests;
        ASSERT_TRUE(guests[owner]->Send(insim_client::BuildBtn(place(id, owner))));
        Fence(*guests[owner], 51, screen);
    }
    Frame frame;
    ASSERT_TRUE(screen.dump.Wait(
        [&](const Frame &f) {
            for (int id = 0; id < Ids; ++id) {
                if (!f.Find("g" + std::to_string(id % Guests) + "b" + std::to_string(id))) {
                    return false;
                }
            }
            return true;
        },
        &frame))
        << screen.dump.Latest().Describe();
    for (int id = 0; id < Ids; ++id) {
        for (int g = 0; g < Guests; ++g) {
            if (g != id % Guests) {
                EXPECT_FALSE(frame.Shows("g" + std::to_string(g) + "b" + std::to_string(id)));
            }
        }
    }

    // A click on each of ten buttons reaches only its owner.
    for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 13, 29}) {
        SCOPED_TRACE("button " + std::to_string(id));
        const int owner = id % Guests;
        const DumpItem *item = frame.Find("g" + std::to_string(owner) + "b" + std::to_string(id));
        ASSERT_NE(item, nullptr);
        screen.window.ClickItem(*item);
        Received click;
        ASSERT_TRUE(guests[owner]->Wait(insim_client::IsBtc, Any, Any, ReplyMs, &click))
            << guests[owner]->Describe() << screen.program.Report();
        insim_client::ButtonClick parsed;
        ASSERT_TRUE(insim_client::ParseBtc(click.bytes, &parsed));
        EXPECT_EQ(parsed.clickId, id);
        EXPECT_EQ(parsed.reqI, owner + 1);
        EXPECT_EQ(parsed.flags, insim_client::ClickLeft);
        EXPECT_EQ(parsed.instance & 8, 8);
        for (int g = 0; g < Guests; ++g) {
            if (g != owner) {
                Fence(*guests[g], static_cast<uint8_t>(60 + id), screen);
                EXPECT_TRUE(TakeButtonPackets(*guests[g], insim_client::IsBtc, insim_client::ParseBtc).empty()) << "guest " << g;
            }
        }
    }
    screen.program.ExpectCleanExitOnSignal();
}

}  // namespace
