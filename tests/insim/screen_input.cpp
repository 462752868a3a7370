/*
 * Drives the program's window from a test and reads back what it shows. Input goes out as xdotool
 * commands to the window that ProgramWindow::Find has found, so Find has to succeed before a click
 * or a key. What the program shows comes back as a text dump that ReadFrame turns into a Frame,
 * and as BMP screenshots for the pixel functions. The dump's pass number ties the two together:
 * after an input step the code waits for a later pass, so that the next step meets a program that
 * has run since.
 */
#include "tests/insim/screen_input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/bmp_file.h"
#include "tests/child_process.h"

namespace screen_input {

namespace fs = std::filesystem;

const DumpItem *Frame::Find(const std::string &text) const
{
    // Searched from the back, so of several items with the same text the last one wins. The
    // pointer leads into items and holds as long as they are not changed.
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
        if (item->text == text) {
            return &*item;
        }
    }
    return nullptr;
}

bool Frame::Shows(const std::string &text) const
{
    return Find(text) != nullptr || std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool Frame::ShowsMessage(const std::string &part) const
{
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string &m) { return m.find(part) != std::string::npos; });
}

std::string Frame::State(const std::string &key) const
{
    const auto found = state.find(key);
    // A missing key and a key with an empty value both give "".
    return found != state.end() ? found->second : "";
}

std::string Frame::Describe() const
{
    std::ostringstream out;
    out << "pass " << passes << ", page " << page << ", window " << width << "x" << height << ",";
    for (const auto &[key, value] : state) {
        out << " " << key << "=" << value;
    }
    out << "\n";
    for (const DumpItem &item : items) {
        out << "  item " << item.kind << " " << item.enabled << " (" << item.x0 << "," << item.y0 << ")-(" << item.x1
            << "," << item.y1 << ") " << item.text << "\n";
    }
    return out.str();
}

bool ReadFrame(const fs::path &path, Frame *frame)
{
    // A missing or empty dump returns false and leaves *frame as it was; otherwise the frame is
    // reset before parsing, so nothing of an earlier pass stays in it.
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
                // Split at the first equals sign: "a=b=c" is key a with the value "b=c". A word
                // without one is skipped.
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
            // The text is the rest of the line, blanks included, so it has to come last.
            std::getline(words >> std::ws, item.text);
            frame->items.push_back(item);
        } else if (word == "text") {
            // Read just to get past the four numbers to the text.
            int box[4];
            words >> box[0] >> box[1] >> box[2] >> box[3];
            std::string shown;
            std::getline(words >> std::ws, shown);
            frame->texts.push_back(shown);
        } else if (word == "message") {
            std::string shown;
            std::getline(words >> std::ws, shown);
            frame->messages.push_back(shown);
        }
    }
    return frame->passes >= 0;
}

Frame FrameDump::Latest() const
{
    Frame frame;
    ReadFrame(path_, &frame);
    return frame;
}

bool FrameDump::Wait(const std::function<bool(const Frame &)> &wanted, Frame *out, int timeoutMs) const
{
    // Passes up to this one do not count, even if they would satisfy the condition: with the dump
    // at pass 7, pass 8 is the first that can.
    const int after = Latest().passes;
    Frame frame;
    const bool found = child_process::WaitFor(
        [&] { return ReadFrame(path_, &frame) && frame.passes > after && wanted(frame); }, timeoutMs);
    // Filled in on a timeout too, so the caller can describe the last frame read.
    if (out) {
        *out = frame;
    }
    return found;
}

bool FrameDump::WaitPasses(int count) const
{
    const int start = Latest().passes;
    return Wait([&](const Frame &f) { return f.passes >= start + count; });
}

std::string Xdotool(const std::string &words, bool *ok)
{
    // The time limit ends a command that hangs, and 2>&1 puts its error text into the returned
    // output.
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

namespace {

bool IsWindowId(const std::string &word)
{
    // Tells a window number from empty output or an error message.
    return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool ProgramWindow::Find(pid_t pid, int timeoutMs)
{
    std::string output;
    const bool found = child_process::WaitFor(
        [&] {
            output = Xdotool("search --onlyvisible --pid " + std::to_string(pid));
            std::istringstream words(output);
            // The first word is taken if several windows are listed.
            words >> window_;
            return IsWindowId(window_);
        },
        timeoutMs);
    if (!found) {
        failure_ = "no window of process " + std::to_string(pid) + ": " + output;
        window_.clear();
        return false;
    }
    Focus();
    return true;
}

void ProgramWindow::Focus()
{
    // Asks first, so a window that already has the focus is left alone.
    if (Xdotool("getwindowfocus").find(window_) != 0) {
        Xdotool("windowfocus --sync " + window_);
    }
}

void ProgramWindow::Click(int x, int y, int button, const std::string &modifier)
{
    Focus();
    Xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
    // One pass between steps lets the program see the move, the press and the release apart. The
    // modifier goes down before the button and comes up after it.
    dump_.WaitPasses(1);
    if (!modifier.empty()) {
        Xdotool("keydown " + modifier);
        dump_.WaitPasses(1);
    }
    Xdotool("mousedown " + std::to_string(button));
    dump_.WaitPasses(1);
    Xdotool("mouseup " + std::to_string(button));
    dump_.WaitPasses(1);
    if (!modifier.empty()) {
        Xdotool("keyup " + modifier);
        dump_.WaitPasses(1);
    }
}

void ProgramWindow::ClickItem(const DumpItem &item, int button, const std::string &modifier)
{
    Click((item.x0 + item.x1) / 2, (item.y0 + item.y1) / 2, button, modifier);
}

void ProgramWindow::Key(const std::string &keys)
{
    Focus();
    Xdotool("key --clearmodifiers " + keys);
    dump_.WaitPasses(1);
}

void ProgramWindow::Type(const std::string &text)
{
    Focus();
    Xdotool("type --delay 30 '" + text + "'");
    dump_.WaitPasses(1);
}

PixelBox ButtonPixels(int left, int top, int width, int height, int windowWidth, int windowHeight)
{
    // Scales from a screen of 200 by 200 units. The edges are scaled and not the size, so
    // neighbours share an edge: left 50, width 25 in a window 1280 wide gives 320 to 480.
    return PixelBox{left * windowWidth / 200, top * windowHeight / 200, (left + width) * windowWidth / 200,
                    (top + height) * windowHeight / 200};
}

bool ReadShot(const fs::path &path, RgbImage *image)
{
    const std::string bytes = child_process::ReadWholeFile(path);
    return !bytes.empty() && DecodeBmpImage(bytes.data(), bytes.size(), image);
}

Rgb PixelAt(const RgbImage &image, int x, int y)
{
    // Rows follow each other without padding, three bytes a pixel. The caller keeps x and y inside
    // the image.
    const uint8_t *p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
}

int Luminance(Rgb colour)
{
    // The weights add up to 10000, so white stays 255; pure green gives 182.
    return (2126 * colour.r + 7152 * colour.g + 722 * colour.b) / 10000;
}

int MedianLuminance(const RgbImage &image, PixelBox box)
{
    std::vector<int> values;
    // Leaves out a border of one pixel and clips to the image. A box under three pixels wide or
    // high has no inside and gives -1.
    for (int y = std::max(box.y0 + 1, 0); y < box.y1 - 1 && y < image.height; ++y) {
        for (int x = std::max(box.x0 + 1, 0); x < box.x1 - 1 && x < image.width; ++x) {
            values.push_back(Luminance(PixelAt(image, x, y)));
        }
    }
    if (values.empty()) {
        return -1;
    }
    // A median, so a label covering less than half of the box hardly moves it. With an even count
    // it is the upper of the middle two.
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

int CountNear(const RgbImage &image, PixelBox box, Rgb colour, int tolerance)
{
    int count = 0;
    for (int y = std::max(box.y0, 0); y < box.y1 && y < image.height; ++y) {
        for (int x = std::max(box.x0, 0); x < box.x1 && x < image.width; ++x) {
            const Rgb c = PixelAt(image, x, y);
            // Each channel may be off by the tolerance, inclusive; the comparison adds 1 or 0.
            count += std::abs(c.r - colour.r) <= tolerance && std::abs(c.g - colour.g) <= tolerance &&
                     std::abs(c.b - colour.b) <= tolerance;
        }
    }
    return count;
}

}  // namespace screen_input
