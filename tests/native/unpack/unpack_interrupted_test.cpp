// What an unpack renamed is on the disk before it answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include "child_process.hpp"
#include "sevenzip_extract.hpp"
#include "unpack_support.hpp"

namespace quorvane::test {
namespace {

#if defined(__x86_64__)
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
            const Status status = commands::sevenzip::extract(work / "a.7z", {out});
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
        const Status status = commands::sevenzip::extract(work / "a.7z", {out});
        return status.ok() ? std::string() : status.error();
    });
    EXPECT_EQ(refused, "cannot sync .: Input/output error (os error 5)");
}
#endif

}  // namespace
}  // namespace quorvane::test
