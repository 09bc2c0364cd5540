// What a killed unpack leaves behind (its hidden temporaries) goes with the next unpack in the
// same place, and what an unpack renamed is on the disk before it answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "child_process.hpp"
#include "sevenzip_extract.hpp"
#include "unpack_support.hpp"

namespace quorvane::test {
namespace {

#if defined(__x86_64__)
FileDescriptor open_archive(const std::filesystem::path& archive) {
    return FileDescriptor(::open(archive.c_str(), commands::kReadFlags));
}

// The first argument and the result of a system call that SIGSYS trapped, in the handler.
greg_t& trapped_argument(void* context) {
    return static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RDI];
}
greg_t& trapped_result(void* context) {
    return static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX];
}

// Runs `body` in a forked child in which every call of `call` runs `handler` instead.
std::string trapping(int call, void (*handler)(int, siginfo_t*, void*),
                     const std::function<std::string()>& body) {
    return in_child([&] {
        struct sigaction action {};
        action.sa_sigaction = handler;
        action.sa_flags = SA_SIGINFO;
        if (::sigaction(SIGSYS, &action, nullptr) != 0 || !filter_call(call, SECCOMP_RET_TRAP)) {
            return std::string("no seccomp filter");
        }
        return body();
    });
}

// The held child's side of the pipes, for its signal handler.
int held_events = -1;
int held_resume = -1;

// An unpack in a child process held the moment it is about to publish (its first syncfs traps):
// every temporary exists then and nothing is renamed yet. The test kills it there or lets it go
// on.
class HeldUnpack {
  public:
    HeldUnpack(const fs::path& archive, const fs::path& destination) {
        int events[2], resume[2], answer[2];
        if (::pipe(events) != 0 || ::pipe(resume) != 0 || ::pipe(answer) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(events[0]);
            ::close(resume[1]);
            ::close(answer[0]);
            held_events = events[1];
            held_resume = resume[0];
            struct sigaction action {};
            action.sa_sigaction = [](int, siginfo_t*, void* context) {
                (void)!::write(held_events, "h", 1);
                char go;
                if (::read(held_resume, &go, 1) != 1) ::_exit(1);
                trapped_result(context) = 0;  // the flush is skipped, as if nothing was left to do
            };
            action.sa_flags = SA_SIGINFO;
            std::string result = "no seccomp filter";
            if (::sigaction(SIGSYS, &action, nullptr) == 0 &&
                filter_call(__NR_syncfs, SECCOMP_RET_TRAP)) {
                const Status status = commands::unpack_archive(archive, {destination});
                result = status.ok() ? "" : status.error();
            }
            (void)!::write(answer[1], result.data(), result.size());
            ::_exit(0);
        }
        ::close(events[1]);
        ::close(resume[0]);
        ::close(answer[1]);
        events_ = events[0];
        resume_ = resume[1];
        answer_ = answer[0];
    }
    ~HeldUnpack() {
        if (pid_ > 0) kill();
        for (const int fd : {events_, resume_, answer_}) ::close(fd);
    }
    HeldUnpack(const HeldUnpack&) = delete;
    HeldUnpack& operator=(const HeldUnpack&) = delete;

    // Waits until the unpack is about to publish; false when it ended first.
    bool wait_held() const {
        char event;
        return pid_ > 0 && ::read(events_, &event, 1) == 1;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Lets it publish; answers what it answered ("" for success).
    std::string finish() {
        (void)!::write(resume_, "r", 1);
        std::string answer;
        char chunk[256];
        for (ssize_t got; (got = ::read(answer_, chunk, sizeof chunk)) > 0;) {
            answer.append(chunk, got);
        }
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return answer;
    }

  private:
    pid_t pid_ = -1;
    int events_ = -1;
    int resume_ = -1;
    int answer_ = -1;
};

// The temporaries of unpacks below `root`, by path.
std::vector<fs::path> hidden_below(const fs::path& root) {
    static const std::regex temporary(R"(\.qv-unpack-[0-9a-f]{16})");
    std::vector<fs::path> hidden;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (std::regex_match(item.path().filename().string(), temporary) && !item.is_symlink()) {
            hidden.push_back(item.path());
        }
    }
    std::sort(hidden.begin(), hidden.end());
    return hidden;
}

// The game in `work`/out with a file of the player's in a folder of its own, and `work`/a.7z,
// which replaces two of the game's files and adds a folder beside them and one inside theirs.
void install_and_archive(const ScratchFolder& work) {
    write_file(work / "out" / "game.exe", "old game");
    write_file(work / "out" / "data" / "level.dat", "old level");
    write_file(work / "out" / "saves" / "slot1", "player progress");
    write_file(work / "src" / "game.exe", "new game");
    write_file(work / "src" / "data" / "level.dat", "new level");
    write_file(work / "src" / "data" / "fresh" / "x", "new x");
    write_file(work / "src" / "new" / "deep" / "er" / "f.txt", "new f");
    sevenzip({"a", (work / "a.7z").string(), "."}, work / "src");
}

// A killed unpack's temporaries (new folders filled out of sight, files staged beside their
// targets) go with the next unpack there, and only they: not the player's files, not names that
// merely look alike, nothing a link leads to, and nothing while another unpack (of this program
// or the other one) works in that place.
TEST(UnpackLeftovers, NextUnpackRemovesWhatAKilledOneLeft) {
    ScratchFolder work;
    const fs::path out = work / "out";
    install_and_archive(work);
    write_file(out / "data" / "notes.txt", "the player's notes");
    write_file(out / ".qv-unpack-0123456789ABCDEF", "the player's");
    write_file(out / "data" / ".qv-unpack-0123456789abcdef0", "the player's");
    write_file(out / ".qv-download-0123456789abcdef", "a download's");
    write_file(work / "outside" / "kept", "the player's");
    fs::create_directory_symlink(work / "outside", out / ".qv-unpack-1111111111111111");
    write_file(work / "src2" / "data" / "other.dat", "other");
    sevenzip({"a", (work / "b.7z").string(), "."}, work / "src2");
    auto expected = snapshot(out);
    for (const fs::path& src : {work / "src", work / "src2"}) {
        for (const auto& [path, content] : snapshot(src)) expected[path] = content;
    }

    {
        HeldUnpack killed(work / "a.7z", out);
        ASSERT_TRUE(killed.wait_held());
        const std::vector<fs::path> left = hidden_below(out);
        // Two files beside their targets, two new folders with their content.
        ASSERT_EQ(left.size(), 4u);
        for (const fs::path& path : left) {
            if (fs::is_directory(path))
                fs::create_directory_symlink(work / "outside", path / "out");
        }
        killed.kill();
    }
    // The next unpack there starts with the leftovers; while it works, another unpack in the same
    // place leaves its temporaries alone.
    HeldUnpack running(work / "a.7z", out);
    ASSERT_TRUE(running.wait_held());
    const std::vector<fs::path> staged = hidden_below(out);
    EXPECT_EQ(staged.size(), 4u);
    const Unpacked beside = unpack(work / "b.7z", {out});
    EXPECT_EQ(beside.answer, "") << beside.detail;
    EXPECT_EQ(hidden_below(out), staged);
    EXPECT_EQ(running.finish(), "");

    EXPECT_EQ(snapshot(out), expected);
    EXPECT_EQ(snapshot(work / "outside"),
              (std::map<std::string, std::string>{{"kept", "file:the player's"}}));
}

// Folders synced in the child, one path a line, each as the process saw it.
int synced_log = -1;

// What an unpack renamed is on the disk before it answers: each folder that holds a renamed
// entry is synced, once; a sync that fails fails the unpack, with the system's text.
TEST(UnpackDurability, SyncsEachFolderItRenamedInOnce) {
    ScratchFolder work;
    const fs::path out = work / "out";
    install_and_archive(work);

    int log[2];
    ASSERT_EQ(::pipe(log), 0);
    const std::string answer = trapping(
        __NR_fsync,
        [](int, siginfo_t*, void* context) {
            char link[64] = "/proc/self/fd/";
            char digits[16];
            int length = 0;
            for (auto fd = trapped_argument(context); length == 0 || fd > 0; fd /= 10) {
                digits[length++] = static_cast<char>('0' + fd % 10);
            }
            for (int i = 0; i < length; ++i) link[14 + i] = digits[length - 1 - i];
            char path[4096];
            const ssize_t size = ::readlink(link, path, sizeof path - 1);
            if (size > 0) {
                path[size] = '\n';
                (void)!::write(synced_log, path, static_cast<std::size_t>(size) + 1);
            }
            trapped_result(context) = 0;
        },
        [&] {
            ::close(log[0]);
            synced_log = log[1];
            const Status status = commands::sevenzip::extract(open_archive(work / "a.7z"), {out});
            return status.ok() ? std::string() : status.error();
        });
    ::close(log[1]);
    std::string synced;
    char chunk[256];
    for (ssize_t got; (got = ::read(log[0], chunk, sizeof chunk)) > 0;) synced.append(chunk, got);
    ::close(log[0]);
    EXPECT_EQ(answer, "");
    EXPECT_EQ(synced, out.string() + "\n" + (out / "data").string() + "\n");
    EXPECT_EQ(read_file(out / "data" / "level.dat"), "new level");

    const std::string refused = in_child([&] {
        if (!refuse_call(__NR_fsync, EIO)) return std::string("no seccomp filter");
        const Status status = commands::sevenzip::extract(open_archive(work / "a.7z"), {out});
        return status.ok() ? std::string() : status.error();
    });
    EXPECT_EQ(refused, "cannot sync .: Input/output error (os error 5)");
}
#endif

}  // namespace
}  // namespace quorvane::test
