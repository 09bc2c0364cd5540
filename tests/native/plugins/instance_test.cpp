// The single-instance guard between real processes: starts of the same user hand over, anything of
// another user (run under setpriv as "nobody") is neither reached nor listened to.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "test_app.hpp"

extern char** environ;

namespace quorvane::test {
namespace {

// The other user may not reach the checkout (a clone under a folder of mode 0700): it gets
// foreign_peer.py's text on its command line and runs in "/", with nothing of the checkout on
// Python's search path.
constexpr const char* kOtherUser[] = {
    "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-I", "-c"};

std::string foreign_peer_source() {
    std::ifstream in(QV_FOREIGN_PEER_PY, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + std::string(QV_FOREIGN_PEER_PY));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A child process with a pipe on its standard input and one on its standard output.
class Process {
  public:
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env, int fd3 = -1,
            const char* working_folder = nullptr) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
        if (working_folder) posix_spawn_file_actions_addchdir_np(&actions, working_folder);
        std::vector<char*> args, envp;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    ~Process() {
        close_input();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(output_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The next line the process prints, or "(nothing)" when it ends or stays silent for 30 s.
    std::string line() {
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return text;
            }
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, 30'000) <= 0) return "(nothing)";
            char chunk[256];
            ssize_t got = ::read(output_, chunk, sizeof chunk);
            if (got <= 0) return "(nothing)";
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }
    void close_input() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    void kill_hard() { ::kill(pid_, SIGKILL); }
    // Its exit status; a guard still running is told to end first.
    int exit_status() {
        close_input();
        int status = 0;
        ::waitpid(std::exchange(pid_, -1), &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
};

sockaddr_un address_of(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A client of the same user; answers what it receives before the other side hangs up.
class Client {
  public:
    explicit Client(const fs::path& socket_path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        auto address = address_of(socket_path);
        timeval wait{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // True when the other side closed the connection (rather than the wait running out).
    bool hung_up() {
        char byte;
        return ::recv(fd_, &byte, 1, 0) == 0;
    }

  private:
    int fd_;
    bool connected_ = false;
};

class SingleInstanceGuard : public ::testing::Test {
  protected:
    void SetUp() override {
        static std::atomic<int> count{0};
        identifier =
            "qv-instance-test-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
        runtime = temp.path() / "runtime";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
    }

    std::string name() const { return identifier + "-sim"; }
    fs::path app_data() const { return temp.path() / "data" / identifier; }

    // A start of the launcher; `runtime_dir` empty leaves XDG_RUNTIME_DIR unset.
    std::unique_ptr<Process> start(const std::vector<std::string>& args,
                                   const std::string& runtime_dir) {
        std::vector<std::string> argv{QV_INSTANCE_PEER_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env{
            "PATH=/usr/bin:/bin", "HOME=" + (temp.path() / "home").string(),
            "XDG_DATA_HOME=" + (temp.path() / "data").string(), "QV_PEER_IDENTIFIER=" + identifier};
        if (!runtime_dir.empty()) env.push_back("XDG_RUNTIME_DIR=" + runtime_dir);
        return std::make_unique<Process>(argv, env);
    }
    std::unique_ptr<Process> start(const std::vector<std::string>& args) {
        return start(args, runtime.string());
    }

    // foreign_peer.py as user "nobody"; the test folder is opened for it to reach its sockets.
    std::unique_ptr<Process> other_user(const std::vector<std::string>& args, int fd3 = -1) {
        fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_exec);
        std::vector<std::string> argv(std::begin(kOtherUser), std::end(kOtherUser));
        argv.push_back(foreign_peer_source());
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(argv, std::vector<std::string>{"PATH=/usr/bin:/bin"}, fd3,
                                         "/");
    }

    static bool can_switch_user() {
        return ::getuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0 &&
               ::access("/usr/bin/python3", X_OK) == 0;
    }

    // A launcher already running with `runtime_dir`, then a second start that hands over to it.
    void expect_hand_over(Process& running, const std::string& runtime_dir) {
        auto second = start({"--second", "two words"}, runtime_dir);
        EXPECT_EQ(second->line(), "handed over");
        EXPECT_EQ(second->exit_status(), 0);
        EXPECT_EQ(running.line(), "received --second|two words");
    }

    ScratchFolder temp;
    std::string identifier;
    fs::path runtime;
};

TEST_F(SingleInstanceGuard, HandsOverAndRecoversTheNameAfterAKill) {
    auto first = start({"--first"});
    ASSERT_EQ(first->line(), "running");
    EXPECT_TRUE(fs::is_socket(runtime / name()));
    expect_hand_over(*first, runtime.string());

    first->kill_hard();
    first->exit_status();
    EXPECT_TRUE(fs::is_socket(runtime / name()));  // left behind by the killed launcher
    auto third = start({"--third"});
    ASSERT_EQ(third->line(), "running");
    expect_hand_over(*third, runtime.string());

    EXPECT_EQ(third->exit_status(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(runtime / name())));
}

TEST_F(SingleInstanceGuard, UsesThePrivateDataFolderWhenTheRuntimeFolderIsNotPrivate) {
    const auto open = temp.path() / "open", shared = temp.path() / "shared";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                              fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory_symlink(runtime, temp.path() / "link");
    for (const std::string& runtime_dir :
         {std::string(), open.string(), shared.string(), (temp.path() / "link").string(),
          std::string("relative/runtime")}) {
        auto first = start({"--first"}, runtime_dir);
        ASSERT_EQ(first->line(), "running") << runtime_dir;
        EXPECT_TRUE(fs::is_socket(app_data() / name())) << runtime_dir;
        EXPECT_EQ(fs::status(app_data()).permissions(), fs::perms::owner_all);
        expect_hand_over(*first, runtime_dir);
        EXPECT_EQ(first->exit_status(), 0);
    }
    EXPECT_TRUE(fs::is_empty(runtime));
}

// Another user who binds the name first, in a shared runtime folder or as the abstract name an
// older launcher used, receives nothing: this start runs and later starts hand over to it.
TEST_F(SingleInstanceGuard, AnotherUserCannotTakeTheNameFirst) {
    if (!can_switch_user()) GTEST_SKIP() << "needs root, setpriv and python3";
    const auto shared = temp.path() / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    auto foreign = other_user(
        {"bind", (shared / name()).string(), "@" + name() + "-" + std::to_string(::getuid())});
    ASSERT_EQ(foreign->line(), "listening");

    auto first = start({"--first"}, shared.string());
    ASSERT_EQ(first->line(), "running");
    expect_hand_over(*first, shared.string());
    foreign->close_input();
    EXPECT_EQ(foreign->line(), "done");  // not one connection reached it
}

// A socket of another user where this user's socket belongs is not handed anything: this start
// looks at the peer's uid, replaces the socket and runs.
TEST_F(SingleInstanceGuard, IgnoresASocketOfAnotherUser) {
    if (!can_switch_user()) GTEST_SKIP() << "needs root, setpriv and python3";
    int bound = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto address = address_of(runtime / name());
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // It listens as "nobody", so that is the uid a connecting start sees.
    auto foreign = other_user({"listen-fd"}, bound);
    ::close(bound);
    ASSERT_EQ(foreign->line(), "listening");

    auto first = start({"--first"});
    ASSERT_EQ(first->line(), "running");
    expect_hand_over(*first, runtime.string());
    foreign->close_input();
    EXPECT_EQ(foreign->line(), "got ");  // the first start's look at its uid, nothing sent
    EXPECT_EQ(foreign->line(), "done");
}

TEST_F(SingleInstanceGuard, HangsUpOnAClientOfAnotherUser) {
    if (!can_switch_user()) GTEST_SKIP() << "needs root, setpriv and python3";
    auto first = start({"--first"});
    ASSERT_EQ(first->line(), "running");
    // As if the other user could reach the socket after all.
    fs::permissions(runtime, fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(runtime / name(), fs::perms::all);
    auto foreign = other_user({"connect", (runtime / name()).string()});
    EXPECT_EQ(foreign->line(), "hung up");
    EXPECT_EQ(foreign->exit_status(), 0);
    fs::permissions(runtime, fs::perms::owner_all);
    expect_hand_over(*first, runtime.string());  // the next thing it received is this
}

// A client that sends nothing, or announces more than a hand-over can hold, is dropped; meanwhile
// the running launcher takes a real hand-over.
TEST_F(SingleInstanceGuard, DropsSilentAndOversizedClients) {
    auto first = start({"--first"});
    ASSERT_EQ(first->line(), "running");
    Client silent(runtime / name());
    Client oversized(runtime / name());
    ASSERT_TRUE(silent.connected() && oversized.connected());
    std::string header(12, '\0');
    const std::uint64_t kind = 1542;
    const std::uint32_t size = 0xffffffff;
    std::memcpy(header.data(), &kind, sizeof kind);
    std::memcpy(header.data() + sizeof kind, &size, sizeof size);
    oversized.send(header);

    expect_hand_over(*first, runtime.string());
    EXPECT_TRUE(oversized.hung_up());
    EXPECT_TRUE(silent.hung_up());
    EXPECT_EQ(first->exit_status(), 0);
}

}  // namespace
}  // namespace quorvane::test
