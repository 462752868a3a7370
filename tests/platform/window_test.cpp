/*
 * Pushes hand-made SDL events into the queue and checks the PlatformEvent messages the window
 * layer makes of them; it also covers window placement, the clipboard and running without a
 * display. The usual path is PushKey, PushText or PushWindowEvent, then TakeEvents to drain the
 * queue, then OfKinds to drop what the display sent by itself. The keyboard code page is shared
 * between tests, so those that change it put it back. The WindowTest cases are skipped without a
 * display, while WindowHeadless removes the display variables and needs none.
 */
#include "platform/keys.h"
#include "platform/timer.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Away from the middle of the screen, where a virtual display keeps the
// pointer, so that no real mouse message reaches the window.
constexpr PlatformRect WindowRect = {100, 80, 420, 320};

// A DISPLAY that is set but empty counts as no display.
bool DisplayAvailable()
{
    const char *display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != 0;
}

// Polls until nothing is left and keeps the order of arrival. Tests also call it just to throw
// away waiting messages.
std::vector<PlatformEvent> TakeEvents()
{
    std::vector<PlatformEvent> events;
    for (PlatformEvent event; PlatformPollEvent(&event);) {
        events.push_back(event);
    }
    return events;
}

// Keeps draining the queue for the given time, pausing 10 ms between rounds, because the display
// answers window changes late. One TakeEvents call could miss those answers.
std::vector<PlatformEvent> TakeEventsFor(uint32_t ms)
{
    std::vector<PlatformEvent> events;
    const uint32_t start = PlatformTimeMs();
    while (PlatformTimeMs() - start < ms) {
        for (const PlatformEvent &event : TakeEvents()) {
            events.push_back(event);
        }
        PlatformSleepMs(10);
    }
    return events;
}

// Keeps the order of the events. The kinds must differ from one another, since an event is added
// once for each kind it matches.
std::vector<PlatformEvent> OfKinds(const std::vector<PlatformEvent> &events, std::initializer_list<PlatformEventKind> kinds)
{
    std::vector<PlatformEvent> chosen;
    for (const PlatformEvent &event : events) {
        for (PlatformEventKind kind : kinds) {
            if (event.kind == kind) {
                chosen.push_back(event);
            }
        }
    }
    return chosen;
}

bool SameRect(const PlatformRect &a, const PlatformRect &b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string RectText(const PlatformRect &r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Here mod is the modifier state reported with the event, so Alt+6 needs no earlier Alt press. The
// window id stays 0, and the tests expect such events to be taken as the window's own.
void PushKey(SDL_Scancode scancode, Uint16 mod, bool down, SDL_Keycode sym = SDLK_UNKNOWN)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = sym;
    event.key.keysym.mod = mod;
    SDL_PushEvent(&event);
}

void PushText(const char *utf8)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // The event starts zeroed and the last byte is left alone, so the text stays terminated even
    // when it is cut to the buffer's size.
    std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
    SDL_PushEvent(&event);
}

void PushWindowEvent(SDL_WindowEventID id)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = id;
    SDL_PushEvent(&event);
}

// Finds the SDL window by its title among the ids 1 to 255, for the test that must move it without
// going through the platform layer. It depends on the window being created with exactly this
// title.
SDL_Window *FindSdlWindow()
{
    for (Uint32 id = 1; id < 256; ++id) {
        SDL_Window *window = SDL_GetWindowFromID(id);
        if (window != nullptr && std::strcmp(SDL_GetWindowTitle(window), "Kezvane") == 0) {
            return window;
        }
    }
    return nullptr;
}

// Gives each test a fresh 320 x 240 window and code page 1252, with the messages of its creation
// already drained.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DisplayAvailable()) {
            GTEST_SKIP() << "no display";
        }
        ASSERT_TRUE(PlatformStartVideo());
        ASSERT_TRUE(PlatformCreateWindow(false, WindowRect));
        ASSERT_TRUE(PlatformSetKeyboardCodePage(1252));
        // Let the display's own messages about the new window go by.
        TakeEventsFor(300);
    }

    void TearDown() override
    {
        // Google Test runs TearDown even when SetUp skipped the test, so both calls must also work
        // when video was not started.
        PlatformStopVideo();
        PlatformSetKeyboardCodePage(1252);
    }
};

struct KeyCase {
    const char *name;
    SDL_Scancode scancode;
    Uint16 mod;
    bool down;
    int vk;  // 0: no message
    // 1 for a key pressed with Alt but without Ctrl, for Alt itself and for F10; otherwise 0.
    int system;
};

// The codes are Windows virtual keys. Right Shift and right Ctrl give the general codes 16 and 17.
// Numpad 6 is 102 with Num Lock on and 39, the right arrow, with it off. Ctrl and Alt together
// mean AltGr, which types characters, so that case is no system key. The release of Alt is one
// although its event no longer carries the modifier.
const KeyCase KeyCases[] = {
    {"F5", SDL_SCANCODE_F5, KMOD_NONE, true, 116, 0},
    {"Alt+6", SDL_SCANCODE_6, KMOD_LALT, true, 54, 1},
    {"Ctrl+Alt+6 (AltGr)", SDL_SCANCODE_6, KMOD_LALT | KMOD_LCTRL, true, 54, 0},
    {"Alt pressed", SDL_SCANCODE_LALT, KMOD_LALT, true, 18, 1},
    {"Alt released", SDL_SCANCODE_LALT, KMOD_NONE, false, 18, 1},
    {"F10", SDL_SCANCODE_F10, KMOD_NONE, true, 121, 1},
    {"right Shift", SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, true, 16, 0},
    {"right Ctrl", SDL_SCANCODE_RCTRL, KMOD_RCTRL, true, 17, 0},
    {"numpad Enter", SDL_SCANCODE_KP_ENTER, KMOD_NONE, true, 13, 0},
    {"numpad 6", SDL_SCANCODE_KP_6, KMOD_NUM, true, 102, 0},
    {"numpad 6 with Num Lock off", SDL_SCANCODE_KP_6, KMOD_NONE, true, 39, 0},
    {"A released", SDL_SCANCODE_A, KMOD_NONE, false, 65, 0},
    {"key without a code", SDL_SCANCODE_POWER, KMOD_NONE, true, 0, 0},
};

TEST_F(WindowTest, KeyMessagesCarryTheVirtualKeyAndTheSystemFlag)
{
    for (const KeyCase &c : KeyCases) {
        PushKey(c.scancode, c.mod, c.down);
        const std::vector<PlatformEvent> keys = OfKinds(TakeEvents(), {PlatformEventKeyDown, PlatformEventKeyUp});
        if (c.vk == 0) {
            EXPECT_TRUE(keys.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(keys.size(), 1u) << c.name;
        EXPECT_EQ(keys[0].kind, c.down ? PlatformEventKeyDown : PlatformEventKeyUp) << c.name;
        EXPECT_EQ(keys[0].key, c.vk) << c.name;
        EXPECT_EQ(keys[0].system, c.system) << c.name;
    }
}

struct CharCase {
    const char *name;
    int codePage;
    SDL_Scancode scancode;  // a key pressed first (with mod), or UNKNOWN
    Uint16 mod;
    SDL_Keycode sym;
    const char *text;  // typed text, or nullptr
    // The expected characters, one message per byte: a Shift-JIS character takes two, 0x82 and
    // 0xA0.
    std::vector<int> chars;
    int system;
};

// Printable characters come from the text event, so a letter key alone gives none. Ctrl with a
// letter gives its place in the alphabet, A = 1 to Z = 26, and the symbol cannot decide it: in the
// Cyrillic layout it is 0x444, yet 1 is expected. Text typed with Ctrl is dropped, but with Ctrl
// and Alt, as for AltGr+E, it is kept. Enter changes from 13 to 10 with Ctrl, and Backspace from 8
// to 127.
const CharCase CharCases[] = {
    {"e acute", 1252, SDL_SCANCODE_UNKNOWN, KMOD_NONE, 0, "\xC3\xA9", {0xE9}, 0},
    {"euro", 1252, SDL_SCANCODE_UNKNOWN, KMOD_NONE, 0, "\xE2\x82\xAC", {0x80}, 0},
    {"e acute in Cyrillic", 1251, SDL_SCANCODE_UNKNOWN, KMOD_NONE, 0, "\xC3\xA9", {}, 0},
    {"Zhe and e acute in Cyrillic", 1251, SDL_SCANCODE_UNKNOWN, KMOD_NONE, 0, "\xD0\x96\xC3\xA9", {0xC6}, 0},
    {"Japanese a", 932, SDL_SCANCODE_UNKNOWN, KMOD_NONE, 0, "\xE3\x81\x82", {0x82, 0xA0}, 0},
    {"Alt+6", 1252, SDL_SCANCODE_6, KMOD_LALT, '6', "6", {'6'}, 1},
    {"Ctrl+1 types nothing", 1252, SDL_SCANCODE_1, KMOD_LCTRL, '1', "1", {}, 0},
    {"AltGr+E", 1252, SDL_SCANCODE_E, KMOD_LCTRL | KMOD_RALT, 'e', "\xE2\x82\xAC", {0x80}, 0},
    {"letter key alone", 1252, SDL_SCANCODE_A, KMOD_NONE, 'a', nullptr, {}, 0},
    {"Ctrl+A", 1252, SDL_SCANCODE_A, KMOD_LCTRL, 'a', nullptr, {1}, 0},
    {"Ctrl+Z", 1252, SDL_SCANCODE_Z, KMOD_RCTRL, 'z', nullptr, {26}, 0},
    {"Ctrl+A in a Cyrillic layout", 1251, SDL_SCANCODE_A, KMOD_LCTRL, 0x444, nullptr, {1}, 0},
    {"Backspace", 1252, SDL_SCANCODE_BACKSPACE, KMOD_NONE, SDLK_BACKSPACE, nullptr, {8}, 0},
    {"Ctrl+Backspace", 1252, SDL_SCANCODE_BACKSPACE, KMOD_LCTRL, SDLK_BACKSPACE, nullptr, {127}, 0},
    {"Enter", 1252, SDL_SCANCODE_RETURN, KMOD_NONE, SDLK_RETURN, nullptr, {13}, 0},
    {"Ctrl+Enter", 1252, SDL_SCANCODE_RETURN, KMOD_LCTRL, SDLK_RETURN, nullptr, {10}, 0},
    {"Alt+Enter", 1252, SDL_SCANCODE_RETURN, KMOD_LALT, SDLK_RETURN, nullptr, {13}, 1},
    {"Tab", 1252, SDL_SCANCODE_TAB, KMOD_LSHIFT, SDLK_TAB, nullptr, {9}, 0},
    {"Ctrl+Tab", 1252, SDL_SCANCODE_TAB, KMOD_LCTRL, SDLK_TAB, nullptr, {}, 0},
    {"Esc", 1252, SDL_SCANCODE_ESCAPE, KMOD_NONE, SDLK_ESCAPE, nullptr, {27}, 0},
};

TEST_F(WindowTest, CharactersArriveAsBytesOfTheKeyboardCodePage)
{
    for (const CharCase &c : CharCases) {
        ASSERT_TRUE(PlatformSetKeyboardCodePage(c.codePage)) << c.name;
        if (c.scancode != SDL_SCANCODE_UNKNOWN) {
            PushKey(c.scancode, c.mod, true, c.sym);
        }
        if (c.text != nullptr) {
            PushText(c.text);
        }
        // Every modifier let go again.
        PushKey(c.scancode, KMOD_NONE, false, c.sym);
        std::vector<int> chars;
        for (const PlatformEvent &event : OfKinds(TakeEvents(), {PlatformEventChar})) {
            chars.push_back(event.key);
            EXPECT_EQ(event.system, c.system) << c.name;
        }
        EXPECT_EQ(chars, c.chars) << c.name;
    }
}

TEST_F(WindowTest, ACharacterTheKeyboardPageLacksSwitchesToAPageThatHasIt)
{
    // Page 1251 is expected although 932 stands before it and has Cyrillic letters too, as
    // two-byte characters. The order of this list alone therefore does not decide.
    const int pages[] = {1252, 1250, 1254, 1257, 932, 1251, 1253, 950, 936, 949};
    PlatformSetTypingCodePages(pages, 10);
    ASSERT_TRUE(PlatformSetKeyboardCodePage(1252));
    // Drops the messages waiting so far, such as a language notice from setting the page.
    TakeEvents();
    PushText("a\xd0\x96");  // a, then Cyrillic Zhe: 0xC6 in code page 1251
    // The display may add layout notices of its own: only the order counts.
    std::vector<int> seen;   // characters, and -1 for a language change
    for (const PlatformEvent &event : OfKinds(TakeEvents(), {PlatformEventChar, PlatformEventInputLanguage})) {
        const int code = event.kind == PlatformEventChar ? event.key : -1;
        // Runs of language changes shrink to one, and the loop below removes those at the front:
        // -1, 'a', -1, -1, 0xC6 becomes 'a', -1, 0xC6. One after the last character stays and
        // would fail the test.
        if (seen.empty() || code != -1 || seen.back() != -1) {
            seen.push_back(code);
        }
    }
    while (!seen.empty() && seen.front() == -1) {
        seen.erase(seen.begin());
    }
    EXPECT_EQ(seen, std::vector<int>({'a', -1, 0xC6}));
    EXPECT_EQ(PlatformGetKeyboardCodePage(), 1251);
    // A character no page has is dropped, and the page stays.
    PushText("\xf0\x9f\x98\x80");  // an emoji
    EXPECT_TRUE(OfKinds(TakeEvents(), {PlatformEventChar}).empty());
    EXPECT_EQ(PlatformGetKeyboardCodePage(), 1251);
    // TearDown resets the keyboard page but not this list, so it is emptied here to keep later
    // tests from switching pages.
    PlatformSetTypingCodePages(nullptr, 0);
    ASSERT_TRUE(PlatformSetKeyboardCodePage(1252));
}

// The input method's composition comes in the keyboard's page with its
// cursor as a byte index and the selected characters' bytes marked 1; an
// empty one says the composition ended.
TEST_F(WindowTest, CompositionArrivesInTheKeyboardPageWithCursorAndSelection)
{
    struct Case {
        int codePage;
        const char *utf8;
        // Both count characters of the UTF-8 text, whereas the cursor and attributes expected
        // below count bytes of the code page.
        int start, length;
        const char *text;
        int cursor;
        std::vector<int> attributes;
    };
    // In the first case the selection starts at character 1. One two-byte character lies before
    // it, so the cursor is at byte 2 and bytes 2 and 3 are marked.
    const Case cases[] = {
        // Hiragana ka ki ku in Shift-JIS, the second selected: two bytes each.
        {932, "\xe3\x81\x8b\xe3\x81\x8d\xe3\x81\x8f", 1, 1, "\x82\xa9\x82\xab\x82\xad", 2, {0, 0, 1, 1, 0, 0}},
        // A character the page lacks becomes "?"; the cursor at the end.
        {1252, "a\xd0\x96" "b", 3, 0, "a?b", 3, {0, 0, 0}},
        {1252, "", 0, 0, "", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(PlatformSetKeyboardCodePage(c.codePage));
        SDL_Event event{};
        event.type = SDL_TEXTEDITING;
        std::strncpy(event.edit.text, c.utf8, sizeof(event.edit.text) - 1);
        event.edit.start = c.start;
        event.edit.length = c.length;
        SDL_PushEvent(&event);
        const std::vector<PlatformEvent> compositions = OfKinds(TakeEvents(), {PlatformEventComposition});
        // The empty text must produce a message as well, since that is how the end of a
        // composition is told.
        ASSERT_EQ(compositions.size(), 1u);
        const PlatformEvent &got = compositions[0];
        EXPECT_STREQ(got.composition, c.text);
        EXPECT_EQ(got.compositionCursor, c.cursor);
        const std::vector<int> attributes(got.compositionAttributes, got.compositionAttributes + std::strlen(c.text));
        EXPECT_EQ(attributes, c.attributes);
    }
    // The candidate window's place is harmless to set.
    PlatformSetTextInputRect(10, 20, 300, 16);
    ASSERT_TRUE(PlatformSetKeyboardCodePage(1252));
}

TEST_F(WindowTest, FocusLossLetsGoOfHeldModifiers)
{
    // No release of Ctrl is pushed. With Ctrl still held the typed 1 would be dropped, as in the
    // Ctrl+1 case of CharCases, so its arrival shows that losing the focus cleared the modifier.
    PushKey(SDL_SCANCODE_LCTRL, KMOD_LCTRL, true);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    PushText("1");
    const std::vector<PlatformEvent> events =
        OfKinds(TakeEvents(), {PlatformEventFocusLost, PlatformEventFocusGained, PlatformEventChar});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, PlatformEventFocusLost);
    EXPECT_EQ(events[1].kind, PlatformEventFocusGained);
    EXPECT_EQ(events[1].minimised, 0);
    EXPECT_EQ(events[2].kind, PlatformEventChar);
    EXPECT_EQ(events[2].key, '1');
}

TEST_F(WindowTest, MouseMessagesCarryPositionButtonsAndWheelTurns)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = 30;
    event.motion.y = 40;
    // The left button is known from this state alone. No press of it is pushed, yet the later
    // messages are expected to report it as held.
    event.motion.state = SDL_BUTTON_LMASK;
    SDL_PushEvent(&event);

    // Read in step with types below: right down, right up, middle down, and a press of an extra
    // button for which no message is expected.
    const Uint8 buttons[] = {SDL_BUTTON_RIGHT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1};
    const Uint32 types[] = {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONDOWN};
    for (int i = 0; i < 4; ++i) {
        event = SDL_Event{};
        event.type = types[i];
        event.button.button = buttons[i];
        event.button.state = types[i] == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = 50 + i;
        event.button.y = 60 + i;
        SDL_PushEvent(&event);
    }

    struct Wheel {
        Sint32 x, y;
        float preciseY;
        Uint32 direction;
    };
    // A wheel event becomes one turn up or down, whatever its size: -3 gives -1. A flipped
    // direction reverses the sign, so 2 gives -1, and a half turn, whose whole-number y is 0,
    // still gives 1 through preciseY.
    const Wheel wheels[] = {
        {0, 1, 1.0f, SDL_MOUSEWHEEL_NORMAL},  {0, -3, -3.0f, SDL_MOUSEWHEEL_NORMAL},
        {0, 2, 2.0f, SDL_MOUSEWHEEL_FLIPPED}, {0, 0, 0.5f, SDL_MOUSEWHEEL_NORMAL},
        {2, 0, 0.0f, SDL_MOUSEWHEEL_NORMAL},  // sideways: nothing
    };
    for (const Wheel &wheel : wheels) {
        event = SDL_Event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.x = wheel.x;
        event.wheel.y = wheel.y;
        event.wheel.preciseY = wheel.preciseY;
        event.wheel.direction = wheel.direction;
        SDL_PushEvent(&event);
    }

    struct Expected {
        PlatformEventKind kind;
        int x, y, buttons, button, wheel;
    };
    const int lm = PlatformMouseLeft;
    const int rm = PlatformMouseRight;
    const int mm = PlatformMouseMiddle;
    // Wheel events are pushed without a position and carry that of the last mouse message, 52, 62.
    // The extra button's press at 53, 63 does not change it.
    const Expected expected[] = {
        {PlatformEventMouseMove, 30, 40, lm, 0, 0},
        {PlatformEventButtonDown, 50, 60, lm | rm, rm, 0},
        {PlatformEventButtonUp, 51, 61, lm, rm, 0},
        {PlatformEventButtonDown, 52, 62, lm | mm, mm, 0},
        {PlatformEventWheel, 52, 62, lm | mm, 0, 1},
        {PlatformEventWheel, 52, 62, lm | mm, 0, -1},
        {PlatformEventWheel, 52, 62, lm | mm, 0, -1},
        {PlatformEventWheel, 52, 62, lm | mm, 0, 1},
    };
    const std::vector<PlatformEvent> events = OfKinds(
        TakeEvents(), {PlatformEventMouseMove, PlatformEventButtonDown, PlatformEventButtonUp, PlatformEventWheel});
    // Stops the test on a wrong number of messages, because the loop below indexes both lists
    // together.
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(events[i].x, expected[i].x) << i;
        EXPECT_EQ(events[i].y, expected[i].y) << i;
        EXPECT_EQ(events[i].buttons, expected[i].buttons) << i;
        EXPECT_EQ(events[i].button, expected[i].button) << i;
        EXPECT_EQ(events[i].wheel, expected[i].wheel) << i;
    }
}

TEST_F(WindowTest, WindowMessages)
{
    struct Case {
        SDL_WindowEventID id;
        PlatformEventKind kind;
    };
    const Case cases[] = {
        {SDL_WINDOWEVENT_FOCUS_LOST, PlatformEventFocusLost}, {SDL_WINDOWEVENT_FOCUS_GAINED, PlatformEventFocusGained},
        {SDL_WINDOWEVENT_MINIMIZED, PlatformEventMinimised},  {SDL_WINDOWEVENT_LEAVE, PlatformEventMouseLeave},
        {SDL_WINDOWEVENT_CLOSE, PlatformEventClose},
    };
    for (const Case &c : cases) {
        PushWindowEvent(c.id);
        EXPECT_EQ(OfKinds(TakeEvents(), {c.kind}).size(), 1u) << c.id;
    }
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
    EXPECT_EQ(OfKinds(TakeEvents(), {PlatformEventQuit}).size(), 1u);

    // A message for another window is not ours.
    event = SDL_Event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    // An id other than the window's own. The events pushed above left it at 0 and were accepted.
    event.window.windowID = 9999;
    SDL_PushEvent(&event);
    EXPECT_TRUE(OfKinds(TakeEvents(), {PlatformEventClose}).empty());
}

TEST_F(WindowTest, UserMoveIsReportedOnceItEndsButPlacementByTheProgramIsNot)
{
    EXPECT_TRUE(SameRect(PlatformGetClientRect(), WindowRect)) << RectText(PlatformGetClientRect());

    const PlatformRect placed = {150, 120, 550, 420};
    PlatformApplyWindowStyle(false, placed);
    // The wait leaves time for the display's late answers, which must not be taken for a move by
    // the user.
    const std::vector<PlatformEvent> afterPlacing = TakeEventsFor(600);
    EXPECT_TRUE(SameRect(PlatformGetClientRect(), placed)) << RectText(PlatformGetClientRect());
    EXPECT_TRUE(OfKinds(afterPlacing, {PlatformEventMoveSizeEnd}).empty());
    // The display may report several sizes on the way, so just the last is checked: 550 - 150 =
    // 400 by 420 - 120 = 300.
    const std::vector<PlatformEvent> sizes = OfKinds(afterPlacing, {PlatformEventSizeChanged});
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back().rect.right - sizes.back().rect.left, 400);
    EXPECT_EQ(sizes.back().rect.bottom - sizes.back().rect.top, 300);

    // Moved behind the program's back, as by the user dragging the frame:
    // the desktop then tells the new place.
    SDL_Window *window = FindSdlWindow();
    ASSERT_NE(window, nullptr);
    SDL_SetWindowPosition(window, 200, 150);
    SDL_Event moved{};
    moved.type = SDL_WINDOWEVENT;
    moved.window.event = SDL_WINDOWEVENT_MOVED;
    moved.window.data1 = 200;
    moved.window.data2 = 150;
    SDL_PushEvent(&moved);
    const std::vector<PlatformEvent> ends = OfKinds(TakeEventsFor(1000), {PlatformEventMoveSizeEnd});
    // However many moved messages the display adds to the pushed one, a single report is allowed.
    // Its rectangle joins the new corner to the unchanged 400 x 300 size: 200 + 400 = 600 and 150
    // + 300 = 450.
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_TRUE(SameRect(ends[0].rect, {200, 150, 600, 450})) << RectText(ends[0].rect);
}

TEST_F(WindowTest, FullScreenAndBackToTheWindow)
{
    PlatformApplyWindowStyle(true, {0, 0, 640, 480});
    TakeEventsFor(300);
    const PlatformRect full = PlatformGetClientRect();
    EXPECT_EQ(full.left, 0);
    EXPECT_EQ(full.top, 0);
    // The area may be larger than the 640 x 480 asked for, so these are lower bounds.
    EXPECT_GE(full.right, 640);
    EXPECT_GE(full.bottom, 480);

    PlatformApplyWindowStyle(false, WindowRect);
    const std::vector<PlatformEvent> events = TakeEventsFor(500);
    EXPECT_TRUE(SameRect(PlatformGetClientRect(), WindowRect)) << RectText(PlatformGetClientRect());
    EXPECT_TRUE(OfKinds(events, {PlatformEventMoveSizeEnd}).empty());
}

TEST_F(WindowTest, ClipboardTextIsInTheKeyboardCodePage)
{
    ASSERT_TRUE(PlatformSetClipboardText("caf\xE9 \x80"));
    // Read through SDL, which keeps the clipboard in UTF-8, to see what other programs would get.
    // The returned text belongs to the caller and is released with SDL_free.
    char *utf8 = SDL_GetClipboardText();
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, "caf\xC3\xA9 \xE2\x82\xAC");
    SDL_free(utf8);

    char text[16];
    ASSERT_TRUE(PlatformGetClipboardText(text, sizeof(text)));
    EXPECT_STREQ(text, "caf\xE9 \x80");
    ASSERT_TRUE(PlatformSetKeyboardCodePage(1251));
    ASSERT_TRUE(PlatformGetClipboardText(text, sizeof(text)));
    EXPECT_STREQ(text, "caf \x88");  // no e acute in Cyrillic; the euro is 0x88 there
    // A buffer of three bytes holds two characters and the terminator, so the text is cut and not
    // refused.
    ASSERT_TRUE(PlatformGetClipboardText(text, 3));
    EXPECT_STREQ(text, "ca");
}

// Everything must be callable with no video layer: the tests and the
// dedicated host run that way.
TEST(WindowHeadless, EveryCallIsHarmlessWithoutVideo)
{
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    // Copied before the variables are removed, since the pointers from getenv may not stay valid
    // after unsetenv.
    const std::string savedDisplay = display != nullptr ? display : "";
    const std::string savedWayland = wayland != nullptr ? wayland : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    EXPECT_FALSE(PlatformStartVideo());
    // Starting from -1 shows that the sizes are really set to 0 and not merely left alone.
    int width = -1;
    int height = -1;
    PlatformGetDesktopSize(&width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_FALSE(PlatformCreateWindow(false, WindowRect));
    EXPECT_FALSE(PlatformHasWindow());
    // The calls from here to the mouse capture give no result to compare; the test is that they
    // return without a window.
    PlatformApplyWindowStyle(true, WindowRect);
    EXPECT_TRUE(SameRect(PlatformGetClientRect(), {0, 0, 0, 0}));
    PlatformShowCursor(false);
    PlatformWarpMouse(10, 10);
    PlatformClipCursorToWindow();
    PlatformReleaseCursorClip();
    PlatformCaptureMouse();
    PlatformReleaseMouseCapture();
    PlatformEvent event;
    EXPECT_FALSE(PlatformPollEvent(&event));
    EXPECT_FALSE(PlatformPollEvent(nullptr));
    // The old content must be replaced by an empty string even though the read fails.
    char text[8] = "x";
    EXPECT_FALSE(PlatformGetClipboardText(text, sizeof(text)));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(PlatformSetClipboardText("abc"));
    // An unknown page is refused and the old one kept. The 1252 below also relies on earlier tests
    // having put the page back.
    EXPECT_FALSE(PlatformSetKeyboardCodePage(12345));
    EXPECT_EQ(PlatformGetKeyboardCodePage(), 1252);
    PlatformDestroyWindow();
    PlatformStopVideo();

    // Without a display a box is written to standard error; nobody can answer
    // a question, so the answer is No.
    PlatformSetMessageBoxHandler(nullptr);
    // The capture must begin before the boxes are shown, because their text goes to standard error
    // at once.
    testing::internal::CaptureStderr();
    EXPECT_EQ(PlatformMessageBox("Could not create window", "Is it caf\xE9?", PlatformBoxQuestion), PlatformAnswerNo);
    EXPECT_EQ(PlatformMessageBox(nullptr, "Could not load font", PlatformBoxError), PlatformAnswerOk);
    const std::string printed = testing::internal::GetCapturedStderr();
    // The text is printed in UTF-8: the single byte E9 of page 1252 comes out as C3 A9. Title and
    // text are joined by a colon, and a box without a title gets the word Error in its place.
    EXPECT_NE(printed.find("Could not create window: Is it caf\xC3\xA9?"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Error: Could not load font"), std::string::npos) << printed;

    // The variables are put back for the tests that run afterwards. One that was unset or empty
    // stays unset, which DisplayAvailable treats alike.
    if (!savedDisplay.empty()) {
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    }
    if (!savedWayland.empty()) {
        setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
    }
}

}  // namespace
