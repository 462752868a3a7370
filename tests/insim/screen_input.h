#pragma once

// A program's window under the test's X display, used as a person uses it:
// what it shows read from its frame dump (KZV_JOURNEY_DUMP, docs/journeys.md:
// the pass count, the page, the state words, every interface item with its
// rectangle in window pixels and text), and mouse clicks, keys and typed
// text sent as X input events by xdotool, each a pass of the program apart.
// Its screenshots (IS_SSH's BMP files) are read back for their colours.
// Every wait is bounded.
//
// Start the program with "KZV_JOURNEY_DUMP=<absolute path>" in its
// environment and on the test's display (DISPLAY is the test's).

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/rgb_image.h"

namespace screen_input {

// A few of the program's passes under the software OpenGL driver.
constexpr int PassMs = 30000;

struct DumpItem {
    int kind = 0;
    bool enabled = false;  // it reacts to the mouse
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
    std::vector<std::string> texts;            // every text drawn
    std::vector<std::string> messages;         // the message lines shown
    std::map<std::string, std::string> state;  // the state line's words (game, view, hud, tick, ...)

    // The last (topmost) item showing exactly `text`, or null.
    const DumpItem *Find(const std::string &text) const;
    // An item or a drawn text showing exactly `text`.
    bool Shows(const std::string &text) const;
    // A message line holding `part`.
    bool ShowsMessage(const std::string &part) const;
    // The state word, or "" when the line lacks it.
    std::string State(const std::string &key) const;
    std::string Describe() const;
};

// The dump file read whole; false when it is missing or has no pass line.
bool ReadFrame(const std::filesystem::path &path, Frame *frame);

class FrameDump {
public:
    explicit FrameDump(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path &Path() const { return path_; }

    Frame Latest() const;
    // A frame dumped after this call for which `wanted` holds (its frame in
    // *out, the last one read when none did).
    bool Wait(const std::function<bool(const Frame &)> &wanted, Frame *out = nullptr, int timeoutMs = PassMs) const;
    bool WaitPasses(int count) const;

private:
    std::filesystem::path path_;
};

// xdotool with the words given (on the test's DISPLAY, at most 30 s); its
// output. *ok: whether it ended with status 0.
std::string Xdotool(const std::string &words, bool *ok = nullptr);

// The window of a program and the input a person gives it.
class ProgramWindow {
public:
    explicit ProgramWindow(const FrameDump &dump) : dump_(dump) {}

    // The visible window of the process, within timeoutMs; false when none
    // showed (Failure() says why).
    bool Find(pid_t pid, int timeoutMs = PassMs);
    const std::string &Id() const { return window_; }
    const std::string &Failure() const { return failure_; }

    // Gives the window the keyboard focus unless it has it (a bare X server
    // has no window manager that would).
    void Focus();
    // The pointer to window pixel (x, y); a press and a release, each in a
    // pass of its own, with `modifier` (an xdotool key name such as "ctrl",
    // or "") held throughout. Buttons: 1 left, 3 right.
    void Click(int x, int y, int button = 1, const std::string &modifier = "");
    void ClickItem(const DumpItem &item, int button = 1, const std::string &modifier = "");
    // Keys by xdotool's names ("Return", "shift+b"), then a pass.
    void Key(const std::string &keys);
    // Plain text typed key by key (no quote characters), then a pass.
    void Type(const std::string &text);

private:
    const FrameDump &dump_;
    std::string window_;
    std::string failure_;
};

// --- Pictures ---------------------------------------------------------------

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

struct PixelBox {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// A place in the 0..200 units of InSim buttons, in pixels of a width x
// height window.
PixelBox ButtonPixels(int left, int top, int width, int height, int windowWidth, int windowHeight);

// A BMP file (IS_SSH's screenshots) read whole.
bool ReadShot(const std::filesystem::path &path, RgbImage *image);
Rgb PixelAt(const RgbImage &image, int x, int y);
int Luminance(Rgb colour);
// The median luminance of the box without its outer pixels (a button's
// face is most of its pixels).
int MedianLuminance(const RgbImage &image, PixelBox box);
// How many pixels of the box lie within `tolerance` of the colour in every
// channel.
int CountNear(const RgbImage &image, PixelBox box, Rgb colour, int tolerance);

}  // namespace screen_input
