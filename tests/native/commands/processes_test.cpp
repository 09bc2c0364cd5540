#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

#include <chrono>
#include <thread>

#include "quorvane/commands/commands.hpp"
#include "scratch_folder.hpp"

extern char** environ;

namespace quorvane::commands {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;

// A sleeping program started as `program` with argv[0] = `argv0`, killed when it goes out of scope.
class SleepingProcess {
  public:
    SleepingProcess(const fs::path& program, const std::string& argv0) {
        const char* argv[] = {argv0.c_str(), "600", nullptr};
        // A program copied a moment ago can still be busy for writing in a child that another
        // test forked meanwhile (ETXTBSY); try again shortly.
        int error = 0;
        for (int attempt = 0; attempt < 50; ++attempt) {
            error = posix_spawn(&pid_, program.c_str(), nullptr, nullptr, const_cast<char**>(argv),
                                environ);
            if (error != ETXTBSY) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (error != 0) {
            pid_ = -1;
            return;
        }
        // Wait until the new program image is in place, not the forked test binary, and its
        // arguments too: the kernel lets the parent go on before it has set them up.
        const fs::path proc = "/proc/" + std::to_string(pid_);
        for (int i = 0; i < 500; ++i) {
            std::error_code ignored;
            std::ifstream cmdline(proc / "cmdline");
            std::string first;
            std::getline(cmdline, first, '\0');
            if (fs::read_symlink(proc / "exe", ignored) == fs::canonical(program, ignored) &&
                first == argv0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~SleepingProcess() { stop(); }
    SleepingProcess(const SleepingProcess&) = delete;
    SleepingProcess& operator=(const SleepingProcess&) = delete;

    bool running() const { return pid_ > 0; }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

fs::path copy_of_sleep(const fs::path& target) {
    fs::copy_file("/bin/sleep", target);
    fs::permissions(target, fs::perms::owner_exec, fs::perm_options::add);
    return target;
}

bool found(const std::string& name) { return check_processes(name).ok(); }

TEST(CheckProcesses, GameIsFoundOnlyByItsExactName) {
    ScratchFolder folder;
    const fs::path game = copy_of_sleep(folder / "Quorvane.exe");
    SleepingProcess running(game, game.string());
    ASSERT_TRUE(running.running());

    EXPECT_TRUE(found("Quorvane.exe"));
    for (const std::string& other :
         {std::string("quorvane.exe"), std::string("QUORVANE.EXE"), std::string("Quorvane"),
          std::string("Quorvane.ex"), std::string("uorvane.exe"), std::string("Quorvane.exe "),
          std::string("*"), std::string(""), game.string()}) {
        EXPECT_FALSE(found(other)) << '"' << other << '"';
    }
    const Status answer = check_processes("quorvane.exe");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "No process with that name was found");
}

// The kernel name, argv[0] and the executable may all differ, e.g. a Windows program run through a
// compatibility layer or a program started through a link; each of them identifies the process.
TEST(CheckProcesses, EachNameAProcessGoesByCounts) {
    ScratchFolder folder;
    const std::string id = std::to_string(::getpid());
    const std::string exe_name = "qv-executable-" + id + "-with-a-long-name";
    const fs::path program = copy_of_sleep(folder / exe_name);
    const std::string link_name = "qvl" + id;  // becomes comm: the name execve was given
    fs::create_symlink(program, folder / link_name);
    const std::string argv0 = "C:\\Games\\qv-argv0-" + id + ".exe";
    SleepingProcess running(folder / link_name, argv0);
    ASSERT_TRUE(running.running());

    struct Case {
        std::string name;
        bool found;
    } cases[] = {
        {link_name, true},
        {"qv-argv0-" + id + ".exe", true},
        {exe_name, true},
        {argv0, false},
        {"Games\\qv-argv0-" + id + ".exe", false},
        {(folder / exe_name).string(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.name), c.found) << c.name;
}

// A process that has ended but is not yet reaped has no executable and no argv left, only its
// kernel name; a path in argv[0] longer than one page still counts by its last component.
TEST(CheckProcesses, EndedProcessesAndLongArgumentsKeepTheirNames) {
    ScratchFolder folder;
    const std::string id = std::to_string(::getpid());
    const std::string ended_name = "qve" + id;
    // Started through a link, which gives it its kernel name.
    const fs::path ended_program = folder / ended_name;
    fs::create_symlink("/bin/true", ended_program);
    const std::string ended_argv0 = "qv-ended-argv0-" + id;
    const char* argv[] = {ended_argv0.c_str(), nullptr};
    pid_t ended = -1;
    ASSERT_EQ(posix_spawn(&ended, ended_program.c_str(), nullptr, nullptr, const_cast<char**>(argv),
                          environ),
              0);
    siginfo_t info{};
    // Waits for the end but leaves the process in the list.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(ended), &info, WEXITED | WNOWAIT), 0);

    const std::string long_name = "qv-far-" + id + ".exe";
    std::string long_argv0 = "C:";
    while (long_argv0.size() < 9000) long_argv0 += "\\folder";
    long_argv0 += "\\" + long_name;
    SleepingProcess far("/bin/sleep", long_argv0);
    ASSERT_TRUE(far.running());

    struct Case {
        std::string name;
        bool found;
    } cases[] = {
        {ended_name, true},
        {ended_argv0, false},
        {long_name, true},
        {"folder\\" + long_name, false},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.name), c.found) << c.name;

    ::waitpid(ended, nullptr, 0);
    EXPECT_FALSE(found(ended_name));
}

TEST(CheckProcesses, NameLongerThanTheKernelKeepsIsFound) {
    ScratchFolder folder;
    const std::string name = "qv-long-" + std::to_string(::getpid()) + "-process.exe";
    const fs::path program = copy_of_sleep(folder / name);
    SleepingProcess running(program, name);
    ASSERT_TRUE(running.running());
    EXPECT_TRUE(found(name));
    // comm keeps 15 bytes of it; a cut-off name must not pass for the whole one.
    EXPECT_FALSE(found(name.substr(0, 15)));

    // Every call looks again: once the process has ended it is gone from the answer.
    running.stop();
    EXPECT_FALSE(found(name));
}

}  // namespace
}  // namespace quorvane::commands
