#include "tests/build_paths.h"
#include "tests/insim/insim_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>

namespace insim_process {

namespace {

using child_process::ChildDisplay;
using child_process::ChildProcess;
using child_process::ReadWholeFile;
using insim_client::InSimClient;

constexpr const char *InSimLogName = "insim.log";
constexpr const char *InSimHostName = "InSimTest";
// The guest that finds InSim ready, and its ReqI.
constexpr const char *ProbeName = "probe";
constexpr uint8_t ProbeReqI = 1;
// One connection attempt of the probe while the program starts.
constexpr int ProbeConnectMs = 200;

bool BindFailed(const std::string &log)
{
    return log.find("InSim - TCP : bind failed") != std::string::npos ||
           log.find("InSim - UDP : bind failed") != std::string::npos;
}

}  // namespace

const char *ProgramKindName(ProgramKind kind)
{
    switch (kind) {
    case ProgramKind::UnderDisplay:
        return "program under the test's display";
    case ProgramKind::InvisibleHost:
        return "invisible dedicated host";
    case ProgramKind::Headless:
        return "headless program";
    }
    return "";
}

namespace {

// The settings a kind of program needs before the test's own: the window
// opens on the entry screen (which polls InSim), not on the first-run
// pages; the host is local (no master server: it cannot register).
std::string KindSettings(ProgramKind kind)
{
    return kind == ProgramKind::InvisibleHost ? "Conn To Master 0\n" : "Welcome Z 0\nPly Name InSim Tester\n";
}

}  // namespace

InSimProgram::InSimProgram(ProgramKind kind, const std::string &name, const std::string &settings)
    : kind_(kind), folder_(child_process::MakeRunFolder(name, KindSettings(kind) + settings))
{
}

InSimProgram::~InSimProgram() = default;

// A start keyword (host, or insim itself) comes before the others; InSim
// starts once the whole line is read, so its lines go to the named log.
std::vector<std::string> InSimProgram::Arguments() const
{
    std::vector<std::string> args = {"kzv"};
    if (kind_ == ProgramKind::InvisibleHost) {
        args.push_back(std::string("/host=") + InSimHostName);
        args.push_back("/dedicated=invisible");
        args.push_back("/usemaster=no");
        args.push_back("/port=" + std::to_string(hostPort_));
    }
    args.push_back("/insim=" + std::to_string(port_));
    args.push_back(std::string("/log=") + InSimLogName);
    return args;
}

bool InSimProgram::StartOnce()
{
    port_ = child_process::FreePort();
    hostPort_ = child_process::FreePort();
    // The port just let go may be the next one given out: the two must
    // differ, so the second is asked for again (seen under load).
    for (int attempt = 0; attempt < 20 && hostPort_ != 0 && hostPort_ == port_; ++attempt) {
        hostPort_ = child_process::FreePort();
    }
    if (port_ == 0 || hostPort_ == 0 || port_ == hostPort_) {
        failure_ = "no free port (" + std::to_string(port_) + ", " + std::to_string(hostPort_) + ")";
        return false;
    }
    std::error_code error;
    std::filesystem::remove(folder_ / InSimLogName, error);
    std::vector<std::string> environment = environment_;
    if (kind_ == ProgramKind::Headless) {
        environment.push_back("KZV_TEST_RECORDING_DEVICE=1");
    }
    process_ = std::make_unique<ChildProcess>(
        build_paths::Program(), Arguments(), folder_, "kzv.out", "kzv.err",
        kind_ == ProgramKind::UnderDisplay ? ChildDisplay::TestDisplay : ChildDisplay::None, environment);
    if (!process_->Started()) {
        failure_ = "the program did not start";
        return false;
    }

    // The listener exists from the command line on; the program answers once
    // its entry screen polls InSim. A port taken by another program shows as
    // "bind failed" in the log (and our connection may then reach that
    // program instead).
    InSimClient probe;
    bool connected = false;
    bool answered = false;
    child_process::WaitFor(
        [&] {
            if (!process_->Running() || BindFailed(Log())) {
                return true;
            }
            if (!connected || probe.TcpClosed()) {
                connected = probe.ConnectTcp(port_, ProbeConnectMs);
                insim_client::Init init;
                init.reqI = ProbeReqI;
                init.name = ProbeName;
                connected = connected && probe.SendTcp(insim_client::BuildInit(init));
                return false;
            }
            answered = probe.Wait(insim_client::IsVer, insim_client::Any, ProbeReqI, 0);
            return answered;
        },
        child_process::ProgramStartMs);
    if (!answered) {
        failure_ = !process_->Running() ? "the program ended during its start"
                   : BindFailed(Log())  ? "bind failed"
                                        : "InSim did not answer within the start-up time";
        return false;
    }
    // The probe leaves its slot free again.
    if (!probe.SendTcp(insim_client::BuildTiny(0, insim_client::TinyClose)) || !probe.WaitTcpClosed(ReplyMs)) {
        failure_ = "the probe guest was not closed by TINY_CLOSE";
        return false;
    }
    failure_.clear();
    return true;
}

bool InSimProgram::Start()
{
    if (StartOnce()) {
        return true;
    }
    if (failure_ != "bind failed") {
        return false;
    }
    // Another program took the port between the look and the start.
    process_->Terminate();
    return StartOnce();
}

std::string InSimProgram::Log() const
{
    return ReadWholeFile(folder_ / InSimLogName);
}

std::vector<std::string> InSimProgram::LogLines() const
{
    return child_process::LogTexts(Log());
}

int InSimProgram::CountLine(const std::string &text) const
{
    const std::vector<std::string> lines = LogLines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

bool InSimProgram::WaitLine(const std::string &text, int before, int timeoutMs) const
{
    return child_process::WaitFor([&] { return CountLine(text) > before; }, timeoutMs);
}

std::string InSimProgram::Report() const
{
    const std::vector<std::string> lines = LogLines();
    std::string text = std::string(ProgramKindName(kind_)) + ", InSim port " + std::to_string(port_) +
                       "; the log's last lines:\n";
    for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) {
        text += "  " + lines[i] + "\n";
    }
    if (process_) {
        text += process_->Errors();
    }
    return text;
}

void InSimProgram::ExpectCleanExitOnSignal()
{
    ASSERT_TRUE(process_);
    child_process::ExpectCleanExit(*process_, folder_ / InSimLogName);
}

void InSimProgram::ExpectCleanExitOnCommand(InSimClient &guest)
{
    ASSERT_TRUE(process_);
    ASSERT_TRUE(guest.Send(insim_client::BuildMst("/exit")));
    EXPECT_EQ(process_->WaitExit(child_process::ProgramExitMs), 0) << Report();
    EXPECT_EQ(child_process::LastLogText(Log()), "EXIT");
}

}  // namespace insim_process
