// A host started through the multiplayer menu and a guest banned from it,
// end to end on the local network.
//
// The host is the program in process on its real window and the real clock
// (the guest's clock is real too), used as a person does: clicks on the
// items it shows, keys through the window's own handler. "Multiplayer" opens
// the menu with its four buttons, "Start new host" the host settings with
// the bandwidth estimate; "local", the host name typed, forward: the lobby
// as host, titled with that name.
//
// The guest is the built program as a process of its own on the same X
// display (tests/insim/insim_program.h), joined by "mp 127.0.0.1 <port>" in
// its data\script\autoexec.kzv and driven only by the test's InSim client:
// its connections (IS_NCN), its state (IS_STA), its screenshots (IS_SSH),
// its keys (IS_SCH) and its end ("/exit"); its frame dump (KZV_JOURNEY_DUMP)
// tells when a key's page shows.
//
// Both lobbies list two connections. The host bans the guest for 2 days
// ("ban" on the guest's row, the days typed): the guest is told so ("User is
// banned for 2 days", shown in a box on its lobby once its link closed); Esc
// (IS_SCH) closes the box, and a second Esc takes it out of the lost host's
// lobby to the multiplayer menu, offline. The host opens "options" (the host options page) and "edit bans"
// (the ban editor: the guest's user name with "1 day 23:59" or "2 days
// 0:00" left; the guest joins with the user name a person would have typed
// on its multiplayer menu, KZV_TEST_USER_NAME), goes
// back, ends the host with "end host" and "yes", and closes its window; the
// guest ends on "/exit". Both exit with code 0. See
// docs/multiplayer_end_to_end.md.
//
// Each screen is checked by the program's own screenshot: the rows the
// screen is expected to show hold text pixels where their items are (the
// guest's lobby and menu where the host's same items are: both windows have
// one size). The shots are kept in the build tree's tests/shots folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/main_window.h"
#include "core/settings.h"
#include "net/ban_list.h"
#include "net/game_batch.h"
#include "platform/keys.h"
#include "platform/timer.h"
#include "screens/main_menu.h"
#include "tests/app/path_run.h"
#include "tests/app/picture_fixture.h"
#include "tests/build_paths.h"
#include "tests/child_process.h"
#include "tests/insim/insim_client.h"
#include "tests/insim/insim_program.h"
#include "tests/insim/screen_input.h"
#include "tests/item_text.h"
#include "tests/run_folder_config.h"
#include "tests/sanitized_build.h"
#include "tests/shown_text.h"
#include "ui/dialogs.h"
#include "ui/interface_items.h"

namespace {

namespace fs = std::filesystem;
using insim_client::Bytes;
using insim_client::InSimClient;
using insim_client::Received;
using insim_process::InSimProgram;
using insim_process::ProgramKind;
using picture_test::Picture;

path_run::Run &HostPath = path_run::Current;

constexpr const char *HostPathHostName = "Harbour Host";
constexpr const char *HostPathDays = "2";
// The registered user name the guest joins with.
constexpr const char *HostPathGuestUser = "quaygull";
// Both programs draw in windows of this size, side by side on the display.
constexpr const char *HostPathHostWindow = "Start Windowed 1\nWindow 0 0 640 480\n";
constexpr const char *HostPathGuestWindow = "Start Windowed 1\nWindow 640 0 1280 480\n";
// The guest's start, its join (the connect screen's road, each step within
// its own time-outs) and its return to the menu; slow in the sanitizer tree.
constexpr int HostPathGuestMs = child_process::ProgramStartMs + 60000;
// A screenshot asked for by InSim is taken at the end of the next frame.
constexpr int HostPathShotMs = SanitizedBuild ? 60000 : 15000;
// A banned guest's link closes within the host's next few frames.
constexpr int HostPathLeaveMs = 30000;
constexpr const char *HostPathBanTold = "User is banned for 2 days";
constexpr uint8_t HostPathNcn = 18;
constexpr uint8_t HostPathTinyNcn = 13;
constexpr int HostPathNcnCountAt = 53;
constexpr uint16_t HostPathStateOnline = 0x200;
constexpr size_t HostPathStaConnsAt = 13;

// --- What the host shows ---

bool HostPathOnPage(const char *name)
{
    return CurrentScreen != nullptr && path_run::DialogOrBackgroundName(CurrentScreen) == name && InterfaceItemCount > 0;
}

bool HostPathShows(const char *text)
{
    return item_text::Find(text) != nullptr || item_text::FindChoice(text) != nullptr;
}

const InterfaceItem *HostPathItem(const char *text)
{
    const InterfaceItem *item = item_text::Find(text);
    return item != nullptr ? item : item_text::FindChoice(text);
}

// The item showing `text` at or below `top`'s top (a list's row, not an
// item of the same text above the list).
const InterfaceItem *HostPathItemBelow(const char *text, const InterfaceItem *top)
{
    if (top == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item_text::KeepsText(item) && item.y0 >= top->y0 &&
            std::strcmp(static_cast<const char *>(item.Text.p), text) == 0) {
            return &item;
        }
    }
    return nullptr;
}

// The enabled item right of a row's label whose height overlaps it: the
// row's field or button.
const InterfaceItem *HostPathFieldOf(const char *label)
{
    const InterfaceItem *row = item_text::Find(label);
    if (row == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        const bool besideRow = item.x0 >= row->x1 - 0.01f && item.y0 < row->y1 && item.y1 > row->y0;
        if (&item != row && item.Owner != nullptr && besideRow) {
            return &item;
        }
    }
    return nullptr;
}

// The text input's old text replaced: the cursor to its end, every
// character deleted, the new text typed and entered.
void HostPathReplaceText(const char *text)
{
    path_run::Stroke(VkEnd, 0);
    for (int i = 0; i < 40; ++i) {
        path_run::Stroke(VkBack, 8);
    }
    path_run::Type(text);
    path_run::Stroke(VkReturn, 13);
}

// --- Shots and the rows they must show ---

struct HostPathRect {
    std::string what;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool blank = false;  // a place that must show no text
};

// A connection's row: from the list's left edge to the end of the row's
// state cell.
HostPathRect HostPathConnectionRow(const InterfaceItem *header, const InterfaceItem *state, const char *what)
{
    HostPathRect rect;
    rect.what = what;
    if (header != nullptr && state != nullptr) {
        rect.x0 = header->x0;
        rect.y0 = state->y0;
        rect.x1 = state->x1;
        rect.y1 = state->y1;
    }
    return rect;
}

HostPathRect HostPathRectOf(const InterfaceItem *item, const char *what)
{
    HostPathRect rect;
    rect.what = what;
    if (item != nullptr) {
        rect.x0 = item->x0;
        rect.y0 = item->y0;
        rect.x1 = item->x1;
        rect.y1 = item->y1;
    }
    return rect;
}

// The pixels of a row that stand out from its ground (the luminance most of
// its pixels have) by more than a quarter of the range: the text's strokes.
// An empty row on the page's background or on a plain button has few.
int HostPathInkPixels(const Picture &shot, const HostPathRect &row)
{
    std::vector<int> luminance;
    shot.Count(row.x0, row.y0, row.x1, row.y1, [&luminance](int r, int g, int b) {
        luminance.push_back((r * 299 + g * 587 + b * 114) / 1000);
        return true;
    });
    if (luminance.empty()) {
        return 0;
    }
    std::vector<int> sorted = luminance;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const int ground = sorted[sorted.size() / 2];
    int ink = 0;
    for (const int l : luminance) {
        ink += std::abs(l - ground) > 64 ? 1 : 0;
    }
    return ink;
}

// The rows of each shot, in the order taken.
struct HostPathShot {
    std::string label;
    std::vector<HostPathRect> rows;
};
std::vector<HostPathShot> HostPathShots;
// The hours of the one ban the host's list holds in its editor (-1: not one).
int BannedHours = 0;

void HostPathTakeShot(const char *label, std::vector<HostPathRect> rows)
{
    HostPathShots.push_back({label, std::move(rows)});
    path_run::Shot();
}

// The shot kept beside the other tests' shots, for a person to look at.
void HostPathKeep(const fs::path &shot, const std::string &label)
{
    std::error_code error;
    fs::create_directories(build_paths::ShotDir(), error);
    fs::copy_file(shot, fs::path(build_paths::ShotDir()) / ("multiplayer_host_" + label + ".bmp"),
                  fs::copy_options::overwrite_existing, error);
}

fs::path HostPathShotFile(int number)
{
    char name[64];
    std::snprintf(name, sizeof(name), "data/shots/kzv_%08d.bmp", number);
    return name;
}

// Whether the host's shot of that number is written; once it is, it is kept.
bool HostPathShotWritten(int number)
{
    if (!fs::exists(HostPathShotFile(number))) {
        return false;
    }
    HostPathKeep(HostPathShotFile(number), HostPathShots[static_cast<size_t>(number - 1)].label);
    return true;
}

// The rows that hold fewer text pixels than a short word's, and the blank
// places that hold some, in a message; empty when the shot shows them all.
std::string HostPathWrongRows(const Picture &shot, const std::vector<HostPathRect> &rows)
{
    constexpr int WordInk = 12;
    std::string wrong;
    for (const HostPathRect &row : rows) {
        const int ink = HostPathInkPixels(shot, row);
        if (row.blank ? ink >= WordInk : ink < WordInk) {
            wrong += row.what + " (" + std::to_string(ink) + " text pixels) ";
        }
    }
    return wrong;
}

// The place of the same size right below an item, which must be blank.
HostPathRect HostPathBlankBelow(const InterfaceItem *item, const char *what)
{
    HostPathRect rect = HostPathRectOf(item, what);
    const float height = rect.y1 - rect.y0;
    rect.y0 += 2 * height;
    rect.y1 += 2 * height;
    rect.blank = true;
    return rect;
}

// --- The guest, driven on a thread of its own ---

// The host's side tells the guest's thread how far it is; the thread
// answers how far the guest is (or that it failed, with the reason).
enum HostPathHostStage { HostEnded = -1, HostLobbyOpen = 1, HostRowsRecorded = 2, HostBanned = 3 };
enum HostPathGuestStage { GuestFailed = -1, GuestJoined = 1, GuestBackOnMenu = 2 };

struct HostPathGuest {
    std::unique_ptr<InSimProgram> program;
    InSimClient insim;
    uint16_t hostPort = 0;
    std::atomic<int> hostStage{0};
    std::atomic<int> guestStage{0};
    // Written by the host's steps before the stage that lets the thread read
    // them.
    std::vector<HostPathRect> menuButtons;
    std::vector<HostPathRect> connectionRows;
    // Written by the thread before the stage that lets the host read them.
    std::string failure;
    std::string reason;
    std::thread thread;
};
HostPathGuest *Guest = nullptr;

// The next request id of the guest's InSim client (never 0: a request
// without an id gets no answer).
uint8_t HostPathNextReqI(uint8_t *reqI)
{
    *reqI = static_cast<uint8_t>(*reqI == 255 ? 1 : *reqI + 1);
    return *reqI;
}

// Until the host came that far; false when it ended first.
bool HostPathWaitStage(const std::atomic<int> &stage, int at, int timeoutMs)
{
    child_process::WaitFor([&] { return stage.load() >= at || stage.load() == HostEnded; }, timeoutMs);
    return stage.load() >= at;
}

// The guest's connection count as it answers TINY_NCN (its own connection
// counts), or -1 when it did not answer.
int HostPathGuestConnections(HostPathGuest &guest, uint8_t reqI)
{
    if (!guest.insim.Send(insim_client::BuildTiny(reqI, HostPathTinyNcn))) {
        return -1;
    }
    Received answer;
    if (!guest.insim.Wait(HostPathNcn, insim_client::Any, reqI, insim_process::ReplyMs, &answer) ||
        answer.bytes.size() <= HostPathNcnCountAt) {
        return -1;
    }
    // The other answers of this request are not needed.
    return answer.bytes[HostPathNcnCountAt];
}

// The guest's IS_STA (TINY_SST), or false when it did not answer.
bool HostPathGuestState(HostPathGuest &guest, uint8_t reqI, Received *state)
{
    return guest.insim.Send(insim_client::BuildTiny(reqI, insim_client::TinySst)) &&
           guest.insim.Wait(insim_client::IsSta, insim_client::Any, reqI, insim_process::ReplyMs, state) &&
           state->bytes.size() > HostPathStaConnsAt;
}

bool HostPathGuestOnline(HostPathGuest &guest, uint8_t reqI)
{
    Received state;
    return HostPathGuestState(guest, reqI, &state) && (insim_client::ReadU16(state.bytes, 8) & HostPathStateOnline) != 0;
}

// The connections of the guest's session by its IS_STA: 0 once its link
// has closed; -1 when it did not answer.
int HostPathGuestSessionConnections(HostPathGuest &guest, uint8_t reqI)
{
    Received state;
    return HostPathGuestState(guest, reqI, &state) ? state.bytes[HostPathStaConnsAt] : -1;
}

// The frame dump the guest writes each frame (KZV_JOURNEY_DUMP).
fs::path HostPathGuestDump(const HostPathGuest &guest)
{
    return fs::absolute(guest.program->Folder() / "frame_dump.txt");
}

// Whether the frame's chain of pages ends with `tail` ("setup/-": a box,
// which has no page name, over the lobby).
bool HostPathTopPages(const screen_input::Frame &frame, const std::string &tail)
{
    const std::string chain = "/" + frame.page;
    return chain.size() >= tail.size() && chain.compare(chain.size() - tail.size(), tail.size(), tail) == 0;
}

bool HostPathItemWith(const screen_input::Frame &frame, const char *text)
{
    return std::any_of(frame.items.begin(), frame.items.end(),
                       [text](const screen_input::DumpItem &item) { return item.text.find(text) != std::string::npos; });
}

// The guest's screenshot by IS_SSH, read back; retried (bounded) until the
// rows hold text, as a page may take a frame or two to show.
bool HostPathGuestShot(HostPathGuest &guest, const std::string &name, const std::vector<HostPathRect> &rows,
                       uint8_t *reqI, std::string *why)
{
    const fs::path file = guest.program->Folder() / "data" / "shots" / (name + ".bmp");
    for (int attempt = 0; attempt < 5; ++attempt) {
        const uint8_t r = HostPathNextReqI(reqI);
        Received answer;
        if (!guest.insim.Send(insim_client::BuildSsh(r, name)) ||
            !guest.insim.Wait(insim_client::IsSsh, insim_client::Any, r, HostPathShotMs, &answer)) {
            *why = "no IS_SSH answer for " + name;
            return false;
        }
        if (answer.bytes[3] != 0) {
            *why = "IS_SSH error " + std::to_string(answer.bytes[3]) + " for " + name;
            return false;
        }
        Picture shot;
        if (!picture_test::ReadBmp(file.string(), &shot)) {
            *why = "the guest's shot " + file.string() + " was not readable";
            return false;
        }
        *why = HostPathWrongRows(shot, rows);
        if (why->empty()) {
            HostPathKeep(file, name);
            return true;
        }
        *why = "the guest's " + name + " shot does not show: " + *why;
        PlatformSleepMs(300);
    }
    HostPathKeep(file, name);
    return false;
}

void HostPathDriveGuest(HostPathGuest &guest)
{
    const auto fail = [&guest](const std::string &why) {
        guest.failure = why + "\n" + guest.program->Report();
        guest.guestStage = GuestFailed;
    };
    if (!HostPathWaitStage(guest.hostStage, HostLobbyOpen, HostPathGuestMs)) {
        return fail("the host's lobby never opened");
    }
    {
        std::ofstream script(guest.program->Folder() / "data" / "script" / "autoexec.kzv", std::ios::trunc);
        script << "mp 127.0.0.1 " << guest.hostPort << "\n";
    }
    if (!guest.program->Start()) {
        return fail("the guest did not start: " + guest.program->Failure());
    }
    if (!guest.insim.ConnectTcp(guest.program->Port(), insim_process::ReplyMs)) {
        return fail("no InSim connection to the guest");
    }
    insim_client::Init init;
    init.reqI = 1;
    init.name = "Watcher";
    if (!guest.insim.SendInit(init, insim_process::ReplyMs)) {
        return fail("the guest's InSim did not answer its init");
    }

    // Joined: its lobby opens ("Ready...") and it counts two connections.
    uint8_t reqI = 10;
    const bool joined = child_process::WaitFor(
        [&] {
            return guest.program->CountLine("Ready...") > 0 &&
                   HostPathGuestConnections(guest, HostPathNextReqI(&reqI)) == 2;
        },
        HostPathGuestMs);
    if (!joined) {
        return fail("the guest did not join the host with two connections");
    }
    if (!HostPathWaitStage(guest.hostStage, HostRowsRecorded, HostPathGuestMs)) {
        return fail("the host's lobby never listed two connections");
    }
    std::string why;
    if (!HostPathGuestShot(guest, "guest_lobby", guest.connectionRows, &reqI, &why)) {
        return fail(why);
    }
    guest.guestStage = GuestJoined;

    // Banned: offline, alone, on the multiplayer menu with the reason.
    if (!HostPathWaitStage(guest.hostStage, HostBanned, HostPathGuestMs)) {
        return fail("the host never banned the guest");
    }
    // The host tells the banned guest why before it closes the link.
    if (!child_process::WaitFor([&] { return guest.program->CountLine(HostPathBanTold) > 0; }, HostPathLeaveMs)) {
        HostPathGuestShot(guest, "guest_not_told", {}, &reqI, &why);
        return fail("the banned guest was not told of its ban");
    }
    guest.reason = HostPathBanTold;
    // The told line comes with the host's message; the box with the reason
    // opens over the lobby once the link has closed (the guest's session
    // empty), on the lobby's next frame. Each Esc (its key through IS_SCH)
    // is pressed once the guest shows what it is meant for: the first
    // closes the box, the second leaves the lobby of the lost host without
    // a question: offline, on the multiplayer menu.
    const screen_input::FrameDump dump(HostPathGuestDump(guest));
    screen_input::Frame frame;
    const bool boxOpen = dump.Wait(
        [&](const screen_input::Frame &f) {
            return HostPathTopPages(f, "setup/-") && HostPathItemWith(f, HostPathBanTold) &&
                   HostPathGuestSessionConnections(guest, HostPathNextReqI(&reqI)) == 0;
        },
        &frame, HostPathLeaveMs);
    if (!boxOpen) {
        HostPathGuestShot(guest, "guest_no_reason", {}, &reqI, &why);
        return fail("the banned guest's lobby did not show the reason over a closed link: " + frame.Describe());
    }
    if (!guest.insim.Send(insim_client::BuildSch(static_cast<char>(VkEscape), 0))) {
        return fail("IS_SCH could not be sent");
    }
    const bool boxClosed = dump.Wait(
        [&](const screen_input::Frame &f) { return HostPathTopPages(f, "/setup") && !HostPathItemWith(f, HostPathBanTold); },
        &frame, HostPathLeaveMs);
    if (!boxClosed) {
        return fail("Esc did not close the box with the reason: " + frame.Describe());
    }
    if (!guest.insim.Send(insim_client::BuildSch(static_cast<char>(VkEscape), 0))) {
        return fail("IS_SCH could not be sent");
    }
    const bool offline = child_process::WaitFor(
        [&] { return !HostPathGuestOnline(guest, HostPathNextReqI(&reqI)); }, HostPathLeaveMs);
    if (!offline) {
        HostPathGuestShot(guest, "guest_online", {}, &reqI, &why);
        return fail("the banned guest stayed online after Esc");
    }
    if (!HostPathGuestShot(guest, "guest_banned", guest.menuButtons, &reqI, &why)) {
        return fail(why);
    }
    guest.guestStage = GuestBackOnMenu;
}

// A host step that waits for the guest's thread: ready when the guest came
// that far, or failed (the run then ends with the guest's reason).
path_run::Step HostPathAwaitGuest(const char *what, int stage, path_run::Call<void> act)
{
    return {what, [stage] { return Guest->guestStage.load() >= stage || Guest->guestStage.load() == GuestFailed; },
            [act = std::move(act)]() mutable {
                if (Guest->guestStage.load() == GuestFailed) {
                    HostPath.failedAt = "the guest: " + Guest->failure;
                    HostPath.next = HostPath.steps.size();
                    path_run::CloseWindow();
                    return;
                }
                act();
            }};
}

// What the host showed when a step did not come: its items' texts.
std::string HostPathLastItems;

void HostPathFail()
{
    HostPathLastItems.clear();
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        const char *text = item_text::KeepsText(item) ? static_cast<const char *>(item.Text.p)
                           : item.Kind == ItemChoice && item.Text.p != nullptr
                               ? *static_cast<const char *const *>(item.Text.p)
                               : "";
        char line[160];
        std::snprintf(line, sizeof(line), "  %d %s%.2f %.2f %.2f %.2f \"%s\"\n", item.Kind,
                      item.Owner != nullptr ? "active " : "", item.x0, item.y0, item.x1, item.y1, text);
        HostPathLastItems += line;
    }
    path_run::CloseWindow();
}

// The host's sleeps on the real clock: each pass of the steps, then the
// sleep itself.
void HostPathSleep(int ms)
{
    path_run::Sleep(ms);
    PlatformSleepMs(ms);
}

int RunHostPath(std::vector<path_run::Step> steps, std::vector<std::string> args = {"kzv"})
{
    HostPath.steps = std::move(steps);
    ProgramServices services{};
    services.sleepMs = HostPathSleep;
    SetProgramServices(services);
    std::vector<char *> argv;
    for (std::string &arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return RunProgram(static_cast<int>(args.size()), argv.data());
}

class MultiplayerHostPathTest : public path_run::Fixture {
protected:
    void SetUp() override
    {
        EnterRunFolder("multiplayer_host_path_run");
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        HostPath.pageName = path_run::DialogOrBackgroundName;
        // Passes on the real clock: the guest's start and join take many.
        // A step of the host alone comes within a few passes; the guest's
        // steps end sooner by the guest's own time-outs.
        HostPath.passLimitPerStep = 2500;
        HostPath.passLimitTotal = 20000;
        HostPath.onFailure = HostPathFail;
        HostPathShots.clear();
        guest_.hostPort = child_process::FreePort();
        ASSERT_NE(guest_.hostPort, 0);
        // The host's port is a free one; the name field holds an old name,
        // which the typed one replaces.
        const std::string settings = std::string(HostPathHostWindow) + "Welcome Z 0\nPly Name Tester\nGame Port " +
                                     std::to_string(guest_.hostPort) + "\nGame Name Old name\n";
        test_data::WriteRunFolderConfig("cfg.txt", settings);
        guest_.program = std::make_unique<InSimProgram>(ProgramKind::UnderDisplay, "guest", HostPathGuestWindow);
        guest_.program->AddEnvironment(std::string("KZV_TEST_USER_NAME=") + HostPathGuestUser);
        guest_.program->AddEnvironment("KZV_JOURNEY_DUMP=" + HostPathGuestDump(guest_).string());
        fs::create_directories(guest_.program->Folder() / "data" / "script");
        Guest = &guest_;
    }

    void TearDown() override
    {
        if (guest_.thread.joinable()) {
            guest_.hostStage = HostEnded;
            guest_.thread.join();
        }
        Guest = nullptr;
        path_run::Fixture::TearDown();
    }

    HostPathGuest guest_;
};

TEST_F(MultiplayerHostPathTest, AHostStartedFromTheMenuBansItsGuestAndShowsTheBan)
{
    guest_.thread = std::thread(HostPathDriveGuest, std::ref(guest_));
    const int code = RunHostPath({
        {"entry", path_run::OnIdleEntryPage, [] { path_run::Click(HostPathItem("Multiplayer"), "Multiplayer"); }},
        {"the multiplayer menu with its four buttons",
         [] {
             return HostPathOnPage("multi") && HostPathShows("Display list of hosts") &&
                    HostPathShows("Join specific host") && HostPathShows("Start new host") &&
                    HostPathShows("Find user online");
         },
         [] {
             for (const char *button : {"Display list of hosts", "Join specific host", "Start new host",
                                        "Find user online"}) {
                 Guest->menuButtons.push_back(HostPathRectOf(HostPathItem(button), button));
             }
             Guest->menuButtons.push_back(HostPathBlankBelow(HostPathItem("Find user online"), "below the buttons"));
             HostPathTakeShot("menu", Guest->menuButtons);
         }},
        {"menu shot", [] { return HostPathShotWritten(1); },
         [] { path_run::Click(HostPathItem("Start new host"), "Start new host"); }},
        {"the host settings", [] { return HostPathShows("Start New Host") && HostPathShows("local"); },
         [] { path_run::Click(HostPathItem("local"), "local"); }},
        {"the host name's field", [] { return HostPathFieldOf("Host name :") != nullptr; },
         [] { path_run::Click(HostPathFieldOf("Host name :"), "the host name's field"); }},
        {"the host name's text input", [] { return CurrentScreen == TextInputDialog(); },
         [] { HostPathReplaceText(HostPathHostName); }},
        {"the name and the bandwidth estimate",
         [] {
             return HostPathShows("Start New Host") && HostPathShows(HostPathHostName) && HostPathShows("OK") &&
                    std::strcmp(GameName, HostPathHostName) == 0;
         },
         [] {
             HostPathTakeShot("settings", {HostPathRectOf(HostPathItem(HostPathHostName), "the host name"),
                                           HostPathRectOf(HostPathItem("OK"), "the estimate's OK")});
         }},
        {"settings shot", [] { return HostPathShotWritten(2); },
         [] { path_run::Click(HostPathItem("GO"), "forward"); }},
        {"the lobby as host, titled with its name",
         [] { return HostPathOnPage("setup") && HostPathShows(HostPathHostName) && HostPathShows("direct"); },
         [] { Guest->hostStage = HostLobbyOpen; }},
        {"two connections in the host's lobby",
         [] {
             const InterfaceItem *header = HostPathItem("Connections (2)");
             return ConnCount == 2 && HostPathItemBelow("direct", header) != nullptr &&
                    HostPathItemBelow("remote", header) != nullptr && HostPathItemBelow("kick", header) != nullptr &&
                    HostPathItemBelow("ban", header) != nullptr;
         },
         [] {
             // The guest's lobby lists the same rows in the same places: the
             // host's row "direct", its own "local" where the host shows
             // "remote" (no kick or ban cells there: it is no admin).
             const InterfaceItem *header = HostPathItem("Connections (2)");
             Guest->connectionRows = {
                 HostPathRectOf(header, "the connections' header"),
                 HostPathConnectionRow(header, HostPathItemBelow("direct", header), "the host's row"),
                 HostPathConnectionRow(header, HostPathItemBelow("remote", header), "the guest's row")};
             std::vector<HostPathRect> rows = Guest->connectionRows;
             rows.push_back(HostPathRectOf(HostPathItemBelow("kick", header), "kick"));
             rows.push_back(HostPathRectOf(HostPathItemBelow("ban", header), "ban"));
             HostPathTakeShot("lobby", rows);
             Guest->hostStage = HostRowsRecorded;
         }},
        HostPathAwaitGuest("the guest's lobby shot", GuestJoined,
                           [] {
                               path_run::Click(HostPathItemBelow("ban", HostPathItem("Connections (2)")),
                                               "ban on the guest's row");
                           }),
        {"the ban's days asked", [] { return CurrentScreen == TextInputDialog(); },
         [] { HostPathReplaceText(HostPathDays); }},
        {"the guest banned",
         [] {
             return ConnCount == 1 && HostPathOnPage("setup") && HostPathShows("Connections (1)") &&
                    shown_text::InMessageLines("was banned");
         },
         [] {
             HostPathTakeShot("banned", {HostPathRectOf(HostPathItem("Connections (1)"), "the connections' header")});
             Guest->hostStage = HostBanned;
         }},
        {"banned shot", [] { return HostPathShotWritten(4); },
         [] { path_run::Click(HostPathItem("options"), "options on the host's row"); }},
        {"the host options", [] { return HostPathShows("edit bans") && HostPathShows("1 banned"); },
         [] {
             HostPathTakeShot("options", {HostPathRectOf(HostPathItem("edit bans"), "edit bans"),
                                          HostPathRectOf(HostPathItem("1 banned"), "the ban count")});
         }},
        {"options shot", [] { return HostPathShotWritten(5); },
         [] { path_run::Click(HostPathItem("edit bans"), "edit bans"); }},
        // The guest's ban under its user name, 48 hours.
        {"the ban editor",
         [] {
             return HostPathShows("Ban Editor") && HostPathShows("add ban") && HostPathShows("del") &&
                    HostPathShows(HostPathGuestUser) &&
                    (HostPathShows("1 day 23:59") || HostPathShows("2 days 0:00"));
         },
         [] {
             BannedHours = BanList.count == 1 && std::strcmp(BanList.records[0].name, HostPathGuestUser) == 0
                               ? static_cast<int>(BanList.records[0].hours)
                               : -1;
             const char *left = HostPathShows("1 day 23:59") ? "1 day 23:59" : "2 days 0:00";
             HostPathTakeShot("bans", {HostPathRectOf(HostPathItem(HostPathGuestUser), "the user name"),
                                       HostPathRectOf(HostPathItem(left), "the time left"),
                                       HostPathRectOf(HostPathItem("del"), "del")});
         }},
        {"bans shot", [] { return HostPathShotWritten(6); }, [] { path_run::Click(HostPathItem("back"), "back"); }},
        {"the host options again", [] { return HostPathShows("edit bans") && !HostPathShows("add ban"); },
         [] { path_run::Click(HostPathItem("back"), "back"); }},
        {"the lobby again", [] { return HostPathOnPage("setup") && HostPathShows("end host"); },
         [] { path_run::Click(HostPathItem("end host"), "end host"); }},
        {"End online host?",
         [] { return CurrentScreen == MessageBoxDialog() && shown_text::InLinesOrBox("End online host?"); },
         [] { path_run::Click(HostPathItem("yes"), "yes"); }},
        HostPathAwaitGuest("offline, the guest back on its menu", GuestBackOnMenu,
                           [] {}),
        {"offline on the multiplayer menu", [] { return ConnCount <= 1 && HostPathOnPage("multi"); },
         [] { path_run::CloseWindow(); }},
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(HostPath.failedAt, "") << "pages: " << path_run::Pages() << "\nitems:\n" << HostPathLastItems;
    guest_.hostStage = HostEnded;
    guest_.thread.join();
    ASSERT_NE(guest_.guestStage.load(), GuestFailed) << guest_.failure;
    EXPECT_EQ(BannedHours, 48);
    EXPECT_EQ(guest_.reason, HostPathBanTold);

    // Each of the host's shots shows the rows of its screen.
    ASSERT_EQ(HostPath.shots, static_cast<int>(HostPathShots.size()));
    for (size_t i = 0; i < HostPathShots.size(); ++i) {
        Picture shot;
        const fs::path name = HostPathShotFile(static_cast<int>(i + 1));
        ASSERT_TRUE(picture_test::ReadBmp(name.string(), &shot)) << name;
        HostPathKeep(name, HostPathShots[i].label);
        EXPECT_EQ(HostPathWrongRows(shot, HostPathShots[i].rows), "") << HostPathShots[i].label;
    }

    // The guest ends on its InSim client's "/exit".
    guest_.program->ExpectCleanExitOnCommand(guest_.insim);
}

}  // namespace
