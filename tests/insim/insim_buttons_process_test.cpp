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
#include "platform/bmp_file.h"
#include "race/driver_names.h"
#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/insim/insim_program.h"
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

// A few of the program's passes under the software OpenGL driver.
constexpr int PassMs = 30000;

// --- The frame dump -------------------------------------------------------

struct DumpItem {
    int kind = 0;
    bool enabled = false;
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    std::string text;
};

struct Frame {
    int passes = -1;
    std::string page;
    int width = 0;
    int height = 0;
    std::vector<DumpItem> items;
    std::vector<std::string> texts;  // every text drawn
    std::map<std::string, std::string> state;  // the state line's words

    // The last (topmost) item showing exactly `text`.
    const DumpItem *Find(const std::string &text) const
    {
        for (auto item = items.rbegin(); item != items.rend(); ++item) {
            if (item->text == text) {
                return &*item;
            }
        }
        return nullptr;
    }
    bool Shows(const std::string &text) const
    {
        return Find(text) != nullptr || std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    std::string Describe() const
    {
        std::ostringstream out;
        out << "pass " << passes << ", page " << page << ", window " << width << "x" << height << ",";
        for (const auto &[key, value] : state) {
            out << " " << key << "=" << value;
        }
        out << "\n";
        for (const DumpItem &item : items) {
            out << "  item " << item.kind << " " << item.enabled << " (" << item.x0 << "," << item.y0 << ")-("
                << item.x1 << "," << item.y1 << ") " << item.text << "\n";
        }
        return out.str();
    }
};

bool ReadFrame(const fs::path &path, Frame *frame)
{
    const std::string text = child_process::ReadWholeFile(path);
    if (text.empty()) {
        return false;
    }
    *frame = Frame{};
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "pass") {
            words >> frame->passes;
        } else if (word == "page") {
            words >> frame->page;
        } else if (word == "state") {
            for (std::string pair; words >> pair;) {
                const size_t equals = pair.find('=');
                if (equals != std::string::npos) {
                    frame->state[pair.substr(0, equals)] = pair.substr(equals + 1);
                }
            }
        } else if (word == "window") {
            words >> frame->width >> frame->height;
        } else if (word == "item") {
            DumpItem item;
            int enabled = 0;
            words >> item.kind >> enabled >> item.x0 >> item.y0 >> item.x1 >> item.y1;
            item.enabled = enabled != 0;
            std::getline(words >> std::ws, item.text);
            frame->items.push_back(item);
        } else if (word == "text") {
            int box[4];
            words >> box[0] >> box[1] >> box[2] >> box[3];
            std::string shown;
            std::getline(words >> std::ws, shown);
            frame->texts.push_back(shown);
        }
    }
    return frame->passes >= 0;
}

// --- The X display --------------------------------------------------------

// xdotool with the words given; its output, or "" with *ok false.
std::string Xdotool(const std::string &words, bool *ok = nullptr)
{
    const std::string command = "timeout 30 xdotool " + words + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    std::string out;
    if (pipe == nullptr) {
        if (ok) {
            *ok = false;
        }
        return out;
    }
    char buffer[256];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) {
        out.append(buffer, n);
    }
    const int status = pclose(pipe);
    if (ok) {
        *ok = status == 0;
    }
    return out;
}

// The program under the display with the frame dump on, its window and the
// input a person gives it.
class ScreenProgram {
public:
    explicit ScreenProgram(const std::string &name, const std::string &settings = "")
        : program(ProgramKind::UnderDisplay, name, settings), name_(name), dump_(program.Folder() / "frame.txt")
    {
        program.AddEnvironment("KZV_JOURNEY_DUMP=" + dump_.string());
    }
    // The shots and the last frame dump are kept for a person to look at
    // (the run folder goes with the test's scratch folder).
    ~ScreenProgram()
    {
        std::error_code error;
        const fs::path kept = fs::path(KZV_SHOT_DIR) / "insim_buttons" / name_;
        fs::remove_all(kept, error);
        fs::create_directories(kept, error);
        fs::copy_file(dump_, kept / "frame.txt", error);
        for (const auto &shot : fs::directory_iterator(program.Folder() / "data" / "shots", error)) {
            fs::copy_file(shot.path(), kept / shot.path().filename(), error);
        }
    }

    // Started, its window found and given the keyboard focus.
    bool Start()
    {
        if (!program.Start()) {
            failure_ = program.Failure();
            return false;
        }
        const std::string pid = std::to_string(program.Process().Pid());
        child_process::WaitFor(
            [&] {
                std::istringstream found(Xdotool("search --onlyvisible --pid " + pid));
                found >> window_;
                return !window_.empty() && window_.find_first_not_of("0123456789") == std::string::npos;
            },
            PassMs);
        if (window_.empty() || window_.find_first_not_of("0123456789") != std::string::npos) {
            failure_ = "no window of the program: " + window_;
            return false;
        }
        Focus();
        Frame frame;
        if (!WaitFrame([](const Frame &) { return true; }, &frame)) {
            failure_ = "no frame dump";
            return false;
        }
        return true;
    }
    const std::string &Failure() const { return failure_; }

    Frame Latest() const
    {
        Frame frame;
        ReadFrame(dump_, &frame);
        return frame;
    }

    // A frame dumped after this call for which `wanted` holds.
    bool WaitFrame(const std::function<bool(const Frame &)> &wanted, Frame *out = nullptr, int timeoutMs = PassMs)
    {
        const int after = Latest().passes;
        Frame frame;
        const bool found = child_process::WaitFor(
            [&] { return ReadFrame(dump_, &frame) && frame.passes > after && wanted(frame); }, timeoutMs);
        if (out) {
            *out = frame;
        }
        return found;
    }
    bool WaitPasses(int count)
    {
        const int start = Latest().passes;
        return WaitFrame([&](const Frame &f) { return f.passes >= start + count; });
    }

    void Focus()
    {
        if (Xdotool("getwindowfocus").find(window_) != 0) {
            Xdotool("windowfocus --sync " + window_);
        }
    }

    // A press and a release at window pixel (x, y), each in a pass of its
    // own, with `modifier` (an xdotool key name, or "") held throughout.
    void Click(int x, int y, int button = 1, const std::string &modifier = "")
    {
        Focus();
        Xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
        WaitPasses(1);
        if (!modifier.empty()) {
            Xdotool("keydown " + modifier);
            WaitPasses(1);
        }
        Xdotool("mousedown " + std::to_string(button));
        WaitPasses(1);
        Xdotool("mouseup " + std::to_string(button));
        WaitPasses(1);
        if (!modifier.empty()) {
            Xdotool("keyup " + modifier);
            WaitPasses(1);
        }
    }
    void ClickItem(const DumpItem &item, int button = 1, const std::string &modifier = "")
    {
        Click((item.x0 + item.x1) / 2, (item.y0 + item.y1) / 2, button, modifier);
    }
    void Key(const std::string &keys)
    {
        Focus();
        Xdotool("key --clearmodifiers " + keys);
        WaitPasses(1);
    }
    void Type(const std::string &text)
    {
        Focus();
        Xdotool("type --delay 30 '" + text + "'");
        WaitPasses(1);
    }

    InSimProgram program;

private:
    std::string name_;
    fs::path dump_;
    std::string window_;
    std::string failure_;
};

// --- Pictures -------------------------------------------------------------

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

struct Box {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// A button's place (0..200 across the window) in window pixels.
Box ButtonBox(const Button &button, int width, int height)
{
    return Box{button.left * width / 200, button.top * height / 200, (button.left + button.width) * width / 200,
               (button.top + button.height) * height / 200};
}

Rgb PixelAt(const RgbImage &image, int x, int y)
{
    const uint8_t *p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
}

int Luminance(Rgb c)
{
    return (2126 * c.r + 7152 * c.g + 722 * c.b) / 10000;
}

// The median luminance of the box (a face is most of a button's pixels).
int MedianLuminance(const RgbImage &image, Box box)
{
    std::vector<int> values;
    for (int y = box.y0 + 1; y < box.y1 - 1 && y < image.height; ++y) {
        for (int x = box.x0 + 1; x < box.x1 - 1 && x < image.width; ++x) {
            values.push_back(Luminance(PixelAt(image, x, y)));
        }
    }
    if (values.empty()) {
        return -1;
    }
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// How many pixels of the box lie within `tolerance` of the colour in each
// channel.
int CountNear(const RgbImage &image, Box box, Rgb colour, int tolerance)
{
    int count = 0;
    for (int y = box.y0; y < box.y1 && y < image.height; ++y) {
        for (int x = box.x0; x < box.x1 && x < image.width; ++x) {
            const Rgb c = PixelAt(image, x, y);
            count += std::abs(c.r - colour.r) <= tolerance && std::abs(c.g - colour.g) <= tolerance &&
                     std::abs(c.b - colour.b) <= tolerance;
        }
    }
    return count;
}

bool ReadShot(const fs::path &path, RgbImage *image)
{
    const std::string bytes = child_process::ReadWholeFile(path);
    return !bytes.empty() && DecodeBmpImage(bytes.data(), bytes.size(), image);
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
    ASSERT_TRUE(ReadShot(screen.program.Folder() / "data" / "shots" / (name + ".bmp"), image)) << name;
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
    const Box box = ButtonBox(button, frame.width, frame.height);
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
    ASSERT_TRUE(screen.WaitFrame([](const Frame &f) { return f.Find("Changed") != nullptr; }, &frame))
        << screen.Latest().Describe() << screen.program.Report();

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
        const Box plain = ButtonBox(buttons.plain, w, h);
        const Box light = ButtonBox(buttons.light, w, h);
        const Box dark = ButtonBox(buttons.dark, w, h);
        const Box always = ButtonBox(buttons.always, w, h);
        // Each text in its colour, more of it than the screen had there.
        constexpr int Near = 40;
        EXPECT_GT(CountNear(after, plain, TitleGrey, Near), CountNear(before, plain, TitleGrey, Near) + 10);
        EXPECT_GT(CountNear(after, light, Black, Near), CountNear(before, light, Black, Near) + 10);
        EXPECT_GT(CountNear(after, dark, White, Near), CountNear(before, dark, White, Near) + 10);
        EXPECT_GT(CountNear(after, always, White, Near), CountNear(before, always, White, Near) + 10);
        // The faces: the dark ones darker than the screen was and than the
        // light one; the light one lighter than the screen was.
        const int lightFace = MedianLuminance(after, light);
        const int darkFace = MedianLuminance(after, dark);
        EXPECT_LT(darkFace, lightFace);
        EXPECT_LT(darkFace, MedianLuminance(before, dark));
        EXPECT_LT(MedianLuminance(after, always), lightFace);
        EXPECT_GT(lightFace, MedianLuminance(before, light));
        EXPECT_GT(lightFace, 100);
        EXPECT_LT(darkFace, 40);
    }

    const DumpItem lightItem = *frame.Find("Changed");
    const DumpItem darkItem = *frame.Find("Dark entry");
    {
        SCOPED_TRACE("a left click: IS_BTC with click flags 1");
        screen.ClickItem(lightItem);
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
        screen.ClickItem(lightItem, 3, "ctrl");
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
        screen.ClickItem(darkItem);
        Frame entry;
        ASSERT_TRUE(screen.WaitFrame([](const Frame &f) { return f.Shows("Your name"); }, &entry))
            << screen.Latest().Describe();
        // No click packet for a text-entry button.
        Fence(guest, 13, screen);
        EXPECT_TRUE(TakeButtonPackets(guest, insim_client::IsBtc, insim_client::ParseBtc).empty());
        screen.Type("abc");
        screen.Key("Return");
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
        ASSERT_TRUE(screen.WaitFrame([](const Frame &f) { return !f.Shows("Your name"); }))
            << screen.Latest().Describe();
    }
    {
        SCOPED_TRACE("Shift+B clears the buttons (BFN_USER_CLEAR), the second time asks for them (BFN_REQUEST)");
        screen.Key("shift+b");
        Received cleared;
        ASSERT_TRUE(guest.Wait(insim_client::IsBfn, insim_client::BfnUserClear, Any, ReplyMs, &cleared))
            << guest.Describe() << screen.program.Report();
        EXPECT_TRUE(screen.WaitFrame([](const Frame &f) {
            return !f.Shows("Plain text") && !f.Shows("Changed") && !f.Shows("Dark entry") && !f.Shows("Always on");
        })) << screen.Latest().Describe();
        screen.Key("shift+b");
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
    ASSERT_TRUE(screen.WaitFrame([](const Frame &f) { return f.Find("Plain text") && f.Find("Always on"); }))
        << screen.Latest().Describe() << screen.program.Report();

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
    ASSERT_TRUE(screen.WaitFrame(
        [](const Frame &f) {
            const auto game = f.state.find("game");
            const auto hud = f.state.find("hud");
            return game != f.state.end() && game->second == "2" && hud != f.state.end() && hud->second == "1" &&
                   f.Find("Always on") != nullptr;
        },
        &race, 4 * ReplyMs))
        << screen.Latest().Describe();
    EXPECT_FALSE(race.Shows("Plain text"));
    EXPECT_FALSE(race.Shows("Light button"));
    EXPECT_FALSE(race.Shows("Dark entry"));
    ExpectItemAt(race, "Always on", buttons.always);

    RgbImage shot;
    TakeShot(guest, screen, 20, "race", &shot);
    ASSERT_FALSE(HasFatalFailure());
    const Box always = ButtonBox(buttons.always, shot.width, shot.height);
    EXPECT_GT(CountNear(shot, always, White, 40), 10);
    // The dark face is at least three quarters opaque: over the brightest
    // view its pixels stay below a quarter of white.
    EXPECT_LT(MedianLuminance(shot, always), 70);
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
    ASSERT_TRUE(screen.WaitFrame(
        [&](const Frame &f) {
            for (int id = 0; id < Ids; ++id) {
                if (!f.Find("g" + std::to_string(id % Guests) + "b" + std::to_string(id))) {
                    return false;
                }
            }
            return true;
        },
        &frame))
        << screen.Latest().Describe();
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
        screen.ClickItem(*item);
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
