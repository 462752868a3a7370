/*
 * Runs a program as a child process in a given folder, feeds it lines through a pipe on its
 * standard input and sends its output and errors to files in that folder. The constructor forks
 * and starts the program, Send writes to it, and Terminate ends it and hands back its exit code.
 * The destructor kills and reaps a child that Terminate has not already dealt with.
 */
#include "tests/net/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "core/debug_log.h"
#include "tests/default_data_copy.h"
#include "tests/run_folder_config.h"
#include "tests/net/test_peer.h"

namespace child_process {

long MsSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string ReadWholeFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the last line that is not empty, without its stamp; a line no longer than the stamp
// comes back whole, and an empty log gives an empty string.
std::string LastLogText(const std::string &log)
{
    std::istringstream in(log);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last.size() > LogStampLength ? last.substr(LogStampLength) : last;
}

std::filesystem::path MakeRunFolder(const std::string &name, const std::string &settings)
{
    const std::filesystem::path folder = std::filesystem::absolute(name);
    EXPECT_TRUE(test_data::WriteDefaultData(KZV_DATAGEN, folder)) << folder;
    test_data::WriteRunFolderConfig(folder / "cfg.txt", settings);
    return folder;
}

ChildProcess::ChildProcess(const std::string &program, const std::vector<std::string> &args,
                           const std::filesystem::path &folder, const std::string &output, const std::string &errors,
                           const std::vector<std::string> &environment)
    : folder_(folder), output_(output), errors_(errors)
{
    // execv wants writable, null-ended pointers, so they point into copies that must not change
    // until then. The program's name is not added: args[0] becomes its argv[0].
    std::vector<std::string> copies = args;
    std::vector<char *> argv;
    for (std::string &arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environmentCopies = environment;
    // The child opens these after its chdir, so a relative folder would be looked up inside
    // itself; MakeRunFolder returns an absolute one.
    const std::string outputPath = (folder / output).string();
    const std::string errorsPath = (folder / errors).string();
    // A write to a program that ended fails rather than ending the test.
    signal(SIGPIPE, SIG_IGN);
    int toProgram[2] = {-1, -1};
    if (pipe2(toProgram, O_CLOEXEC) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // 126 means the folder could not be entered, 127 below that the program could not be
        // started.
        if (chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        // An ignored signal stays ignored across execv, so the default is put back for the
        // program.
        signal(SIGPIPE, SIG_DFL);
        const int outputFile = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errorsFile = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(toProgram[0], 0);
        dup2(outputFile, 1);
        dup2(errorsFile, 2);
        // Cleared before the given entries are added, so an entry can still set a display.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (std::string &entry : environmentCopies) {
            putenv(entry.data());
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While this end stayed open here, a write after the program ended would not fail.
    close(toProgram[0]);
    if (pid_ < 0) {
        close(toProgram[1]);
        return;
    }
    input_ = toProgram[1];
}

ChildProcess::~ChildProcess()
{
    if (input_ >= 0) {
        close(input_);
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool ChildProcess::Send(const std::string &line)
{
    const std::string text = line + "\n";
    return input_ >= 0 && write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Gives the exit code, or -1 when there is no child, a signal ended it or it outlasted
// ProgramExitMs and was killed. Clearing pid_ keeps the destructor from signalling a reaped
// process.
int ChildProcess::Terminate()
{
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    test_peer::WaitFor([&] { return (ended = waitpid(pid_, &status, WNOHANG)) != 0; }, ProgramExitMs);
    if (ended != pid_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program has to end before its log is read, or the last line might not be written yet.
void ExpectCleanExit(ChildProcess &process, const std::filesystem::path &log)
{
    EXPECT_EQ(process.Terminate(), 0) << process.Output() << process.Errors();
    EXPECT_EQ(LastLogText(ReadWholeFile(log)), "EXIT");
}

}  // namespace child_process
