#pragma once

// A person's way through the running program, in process on the real window:
// a list of steps, each waited for on every frame's pause and done once its
// condition holds. A click presses on one pass and lets go on the next, over
// the same item. A step that does not come within the pass limit ends the run
// through the given failure action, remembering which step it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/program.h"
#include "app/window_proc.h"
#include "core/main_window.h"
#include "core/shell_globals.h"
#include "platform/window.h"
#include "screens/main_menu.h"
#include "screens/multiplayer_screen.h"
#include "tests/app/program_fixture.h"
#include "tests/app/real_clock_run.h"
#include "tests/build_paths.h"
#include "tests/default_data_copy.h"
#include "tests/item_text.h"
#include "ui/dialogs.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"

namespace path_run {

// A step's condition or action: any callable taking nothing, held by value
// and called on its own copy, as std::function would. The path tests give
// several hundred lambdas; std::function made each of them about ten
// functions for the compiler, this makes one (its call), and two more for
// a callable that is not a plain copy of bytes or not small.
template <typename Result>
class Call {
public:
    Call() = default;

    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Call>>>
    Call(F f)  // not explicit: steps are written as {what, lambda, lambda}
        : invoke_(&InvokeAs<F>)
    {
        if constexpr (IsInline<F>()) {
            std::memcpy(inline_, static_cast<const void *>(&f), sizeof(F));
        } else {
            held_ = new F(std::move(f));
            manage_ = &ManageAs<F>;
        }
    }

    Call(const Call &other) : invoke_(other.invoke_), manage_(other.manage_)
    {
        std::memcpy(inline_, other.inline_, sizeof(inline_));
        if (other.held_ != nullptr) {
            held_ = other.manage_(other.held_, true);
        }
    }

    Call(Call &&other) noexcept : invoke_(other.invoke_), manage_(other.manage_), held_(other.held_)
    {
        std::memcpy(inline_, other.inline_, sizeof(inline_));
        other.held_ = nullptr;
    }

    Call &operator=(Call other) noexcept
    {
        std::swap(invoke_, other.invoke_);
        std::swap(manage_, other.manage_);
        std::swap(held_, other.held_);
        unsigned char inlineCopy[sizeof(inline_)];
        std::memcpy(inlineCopy, inline_, sizeof(inline_));
        std::memcpy(inline_, other.inline_, sizeof(inline_));
        std::memcpy(other.inline_, inlineCopy, sizeof(inline_));
        return *this;
    }

    ~Call()
    {
        if (held_ != nullptr) {
            manage_(held_, false);
        }
    }

    Result operator()()
    {
        if (invoke_ == nullptr) {
            std::fputs("path_run: a step without a condition or an action\n", stderr);
            std::abort();
        }
        return invoke_(held_ != nullptr ? held_ : static_cast<void *>(inline_));
    }

private:
    template <typename F>
    static constexpr bool IsInline()
    {
        return std::is_trivially_copyable_v<F> && sizeof(F) <= sizeof(void *[4]) && alignof(F) <= alignof(void *);
    }

    template <typename F>
    static Result InvokeAs(void *callable)
    {
        return (*static_cast<F *>(callable))();
    }

    // Copies the held callable (and returns the copy) or deletes it.
    template <typename F>
    static void *ManageAs(void *callable, bool copy)
    {
        if (copy) {
            return new F(*static_cast<const F *>(callable));
        }
        delete static_cast<F *>(callable);
        return nullptr;
    }

    Result (*invoke_)(void *) = nullptr;
    void *(*manage_)(void *, bool) = nullptr;
    void *held_ = nullptr;
    alignas(void *) unsigned char inline_[sizeof(void *[4])] = {};
};

struct Step {
    const char *what;
    Call<bool> ready;
    Call<void> act;
};

struct Run {
    std::vector<Step> steps;
    size_t next = 0;
    int passes = 0;
    int passesOnStep = 0;
    int shots = 0;
    std::string failedAt;
    std::vector<std::string> pages;  // each page the program showed, once in a row
    int clickPending = 0;
    InterfaceItem clicked{};
    // How the run is read and ended.
    std::string (*pageName)(const MenuPage *) = nullptr;
    int passLimitPerStep = 400;
    int passLimitTotal = 6000;
    void (*onFailure)() = nullptr;
};

inline Run Current;

// Press (or let go) at the item's centre, after moving the pointer there.
inline void Press(const InterfaceItem &item, bool release)
{
    PlatformEvent event{};
    event.x = static_cast<int>((0.5f * (item.x0 + item.x1) + 1.0f) * 0.5f * static_cast<float>(ScreenWidth));
    event.y = static_cast<int>((0.5f * (item.y0 + item.y1) + 1.0f) * 0.5f * static_cast<float>(ScreenHeight));
    event.kind = PlatformEventMouseMove;
    MainWindowProc(event);
    event.kind = release ? PlatformEventButtonUp : PlatformEventButtonDown;
    event.button = PlatformMouseLeft;
    event.buttons = release ? 0 : PlatformMouseLeft;
    MainWindowProc(event);
}

// A page's name in a run's page list: the two dialog boxes by their kind,
// any other page by its background picture.
inline std::string DialogOrBackgroundName(const MenuPage *page)
{
    if (page == nullptr) {
        return "none";
    }
    if (page == TextInputDialog()) {
        return "text input";
    }
    if (page == MessageBoxDialog()) {
        return "message box";
    }
    return page->Background != nullptr ? page->Background : "unnamed";
}

// A key event as the desktop gives it to the window.
inline void KeyEvent(PlatformEventKind kind, int key)
{
    PlatformEvent event{};
    event.kind = kind;
    event.key = key;
    MainWindowProc(event);
}

// A key stroke: the key down, its character (if any), the key up.
inline void Stroke(int vk, int character)
{
    KeyEvent(PlatformEventKeyDown, vk);
    if (character != 0) {
        KeyEvent(PlatformEventChar, character);
    }
    KeyEvent(PlatformEventKeyUp, vk);
}

// A line typed key by key (letters, digits, blanks and '/').
inline void Type(const char *text)
{
    for (const char *p = text; *p != 0; ++p) {
        const int c = static_cast<unsigned char>(*p);
        const int vk = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : (c == '/' ? 191 : c);
        Stroke(vk, c);
    }
}

// The window's close button: the program ends in order, its pages freed.
inline void CloseWindow()
{
    PlatformEvent close{};
    close.kind = PlatformEventClose;
    MainWindowProc(close);
}

inline void Sleep(int ms)
{
    Run &run = Current;
    real_clock_run::KeepFocus();
    program_test::FakeNowMs += static_cast<uint32_t>(ms);
    ++run.passes;
    const std::string page = run.pageName(CurrentScreen);
    if (run.pages.empty() || run.pages.back() != page) {
        run.pages.push_back(page);
    }
    if (run.clickPending) {
        run.clickPending = 0;
        Press(run.clicked, true);
        return;
    }
    if (run.next < run.steps.size()) {
        Step &step = run.steps[run.next];
        if (step.ready()) {
            step.act();
            ++run.next;
            run.passesOnStep = 0;
        } else if (++run.passesOnStep > run.passLimitPerStep) {
            run.failedAt = step.what;
            run.next = run.steps.size();
            run.onFailure();
        }
    }
    if (run.passes > run.passLimitTotal) {
        RequestQuit();
    }
}

// The main menu shown and idle, with no page over it.
inline bool OnIdleEntryPage()
{
    return MainMenuPage != nullptr && CurrentScreen == MainMenuPage && MainMenuPage->Child == nullptr &&
           IsMainMenuIdle() && InterfaceItemCount > 0;
}

// The multiplayer menu shown, with no page over it.
inline bool OnIdleMultiplayerMenu()
{
    return MultiplayerScreenPtr != nullptr && CurrentScreen == MultiplayerScreenPtr &&
           MultiplayerScreenPtr->Child == nullptr && item_text::Find("Display list of hosts") != nullptr;
}

// A click on the item: the press now, the release on the next pass.
inline void Click(const InterfaceItem *item, const char *what)
{
    ASSERT_NE(item, nullptr) << what;
    Current.clicked = *item;
    Press(*item, false);
    Current.clickPending = 1;
}

inline void Shot()
{
    ScreenshotRequest = 1;
    ++Current.shots;
}

inline std::string Pages()
{
    std::string all;
    for (const std::string &page : Current.pages) {
        all += page + " ";
    }
    return all;
}

// Runs the program over the steps on the fake clock; the exit code.
inline int RunProgramPath(std::vector<Step> steps)
{
    Current.steps = std::move(steps);
    ProgramServices services{};
    services.timeMs = program_test::FakeTime;
    services.sleepMs = Sleep;
    services.wallTime = program_test::FakeWallTime;
    SetProgramServices(services);
    char name[] = "kzv";
    char *argv[] = {name, nullptr};
    const int code = RunProgram(1, argv);
    EXPECT_EQ(Current.failedAt, "") << "pages: " << Pages();
    return code;
}

// A test of one or more program runs in a run folder of the generated data,
// with the run's environment and a freshly started shell; skipped without a
// display. The folder stays after a failure.
class Fixture : public ::testing::Test {
protected:
    void EnterRunFolder(const char *name)
    {
        if (program_test::StartDisplay.empty()) {
            GTEST_SKIP() << "no display";
        }
        home = std::filesystem::current_path();
        folder = std::filesystem::absolute(name);
        ASSERT_TRUE(test_data::WriteDefaultData(build_paths::DataGenerator(), folder));
        std::filesystem::current_path(folder);
        setenv("DISPLAY", program_test::StartDisplay.c_str(), 1);
        setenv("LC_ALL", "en_GB.UTF-8", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        program_test::FakeNowMs = 5000;
        program_test::ResetShellForRun();
        Current = path_run::Run{};
    }

    void TearDown() override
    {
        SetProgramServices(ProgramServices{});
        if (!folder.empty()) {
            std::filesystem::current_path(home);
            if (!HasFailure()) {
                std::filesystem::remove_all(folder);
            }
        }
    }

    std::filesystem::path home;
    std::filesystem::path folder;
};

}  // namespace path_run
