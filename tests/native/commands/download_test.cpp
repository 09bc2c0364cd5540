#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <vector>

#include "child_process.hpp"
#include "file_descriptor.hpp"
#include "os_error.hpp"
#include "quorvane/commands/commands.hpp"
#include "scratch_folder.hpp"
#include "scripted_server.hpp"

namespace quorvane::commands {
namespace {

namespace fs = std::filesystem;
using test::in_child;
using test::read_file;
using test::refuse_call;
using test::ScratchFolder;
using test::ScriptedServer;
using test::write_file;

constexpr const char* kDownloadFailed = "Failed downloading file";
const std::string kOldContent = "content that stood here before the download";

// A loopback port nothing listens on.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string pattern_bytes(size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Downloads into `target` as the adapters do: its folder opened when the call starts. With a
// `body`, the archive request.
Status download(const std::string& url, const fs::path& target, const HttpOptions& options,
                const std::string* body = nullptr) {
    const FileDescriptor opened(
        ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Result<int> folder =
        opened.valid() ? Result<int>(opened.get()) : Result<int>(fail(os_error_text(errno)));
    const std::string name = target.filename();
    return body ? download_archive(url, folder, name, *body, options)
                : download_file(url, folder, name, options);
}

class Download : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_ = new ScriptedServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server_->running()) << "test server did not start"; }

    static HttpOptions options() {
        HttpOptions options;
        options.ca_file = QV_TEST_TLS_DIR "/ca.pem";
        options.connect_timeout = std::chrono::seconds(5);
        options.stall_timeout = std::chrono::seconds(2);
        return options;
    }
    static ScriptedServer& server() { return *server_; }

    ScratchFolder folder_;

  private:
    static inline ScriptedServer* server_ = nullptr;
};

TEST_F(Download, StoresExactlyTheBodyOfASuccessReply) {
    struct Case {
        std::string url;
        std::string body;
    } cases[] = {
        {server().https("/bytes/0"), ""},
        {server().https("/bytes/1"), pattern_bytes(1)},
        {server().https("/bytes/300001"), pattern_bytes(300001)},
        {server().https("/status/204"), ""},
        {server().https("/redirect/9"), "arrived"},
        // Plain http is allowed when asked for; only a step down from https is refused.
        {server().http("/bytes/10"), pattern_bytes(10)},
    };
    for (const auto& c : cases) {
        const fs::path target = folder_ / "archive.7z";
        write_file(target, kOldContent + kOldContent);  // longer than any small body
        const Status status = download(c.url, target, options());
        EXPECT_TRUE(status.ok()) << c.url << ": " << (status.ok() ? "" : status.error());
        EXPECT_EQ(read_file(target), c.body) << c.url;
        EXPECT_EQ(folder_entries(folder_.path()), std::vector<std::string>{"archive.7z"}) << c.url;
    }
}

TEST_F(Download, FailureLeavesTheTargetUntouched) {
    HttpOptions untrusted = options();
    untrusted.ca_file = QV_TEST_TLS_DIR "/server.key";  // not a CA: the server cannot be verified
    struct Case {
        std::string url;
        HttpOptions options;
    } cases[] = {
        {server().https("/status/404"), options()},
        {server().https("/status/500"), options()},
        {server().https("/redirect/10"), options()},
        {server().https("/to-http"), options()},
        {server().https("/short"), options()},
        // Cut after parts of it were already on their way to the disk.
        {server().https("/short/" + std::to_string(20u << 20)), options()},
        {server().https("/stall"), options()},
        {server().https("/stall-head"), options()},
        {"https://127.0.0.1:" + std::to_string(closed_port()) + "/bytes/1", options()},
        {server().https("/bytes/1"), untrusted},
        {"ftp://127.0.0.1:" + std::to_string(server().https_port()) + "/bytes/1", options()},
        {"file:///etc/hostname", options()},
        {"127.0.0.1/bytes/1", options()},
        {"", options()},
    };
    for (const auto& c : cases) {
        const fs::path target = folder_ / "archive.7z";
        write_file(target, kOldContent);
        const Status status = download(c.url, target, c.options);
        ASSERT_FALSE(status.ok()) << c.url;
        EXPECT_EQ(status.error(), kDownloadFailed) << c.url;
        EXPECT_EQ(read_file(target), kOldContent) << c.url;
        EXPECT_EQ(folder_entries(folder_.path()), std::vector<std::string>{"archive.7z"}) << c.url;
    }
}

TEST_F(Download, TargetThatCannotBeCreatedAnswersTheSystemsText) {
    fs::create_directory(folder_ / "a-folder");
    struct Case {
        fs::path target;
        std::string error;
    } cases[] = {
        {folder_ / "missing" / "archive.7z", "No such file or directory (os error 2)"},
        {folder_ / "a-folder", "Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        for (const char* path : {"/bytes/0", "/bytes/5000"}) {
            const Status status = download(server().https(path), c.target, options());
            ASSERT_FALSE(status.ok()) << c.target << path;
            EXPECT_EQ(status.error(), c.error) << c.target << path;
        }
    }
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
    EXPECT_EQ(folder_entries(folder_.path()), std::vector<std::string>{"a-folder"});
    // The request fails before any file would be made, so that failure is the one reported.
    const Status unreachable = download("https://127.0.0.1:" + std::to_string(closed_port()) + "/",
                                        folder_ / "missing" / "x", options());
    EXPECT_EQ(unreachable.ok() ? "" : unreachable.error(), kDownloadFailed);
}

// Header lines of an /echo reply, sorted; the request line and body summary are kept apart.
struct Echo {
    std::string request_line;
    std::set<std::string> headers;
    std::string body;
};

Echo parse_echo(const std::string& text) {
    Echo echo;
    std::istringstream in(text);
    std::string line;
    std::getline(in, echo.request_line);
    echo.request_line.pop_back();  // '\r'
    while (std::getline(in, line) && line != "\r")
        echo.headers.insert(line.substr(0, line.size() - 1));
    std::getline(in, echo.body);
    return echo;
}

TEST_F(Download, SendsOnlyTheExpectedRequestHeaders) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server().https_port());
    const fs::path target = folder_ / "echo";

    ASSERT_TRUE(download(server().https("/echo"), target, options()).ok());
    Echo get = parse_echo(read_file(target));
    EXPECT_EQ(get.request_line, "GET /echo HTTP/1.1");
    EXPECT_EQ(get.headers, (std::set<std::string>{host, "Accept: */*"}));
    EXPECT_EQ(get.body, "body 0 d41d8cd98f00b204e9800998ecf8427e");

    struct Case {
        std::string body;
        std::string md5;
    } posts[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {R"({"files":["a/b.dll","c.exe"]})", "cb775af172f656da2ce95e9c24e49623"},
        // Large enough that libcurl would otherwise wait for "100 Continue".
        {std::string(1536 * 1024, 'x'), "2273eace1879e13cd69565e2f98b7586"},
    };
    for (const auto& c : posts) {
        ASSERT_TRUE(download(server().https("/echo"), target, options(), &c.body).ok());
        Echo post = parse_echo(read_file(target));
        EXPECT_EQ(post.request_line, "POST /echo HTTP/1.1");
        EXPECT_EQ(post.headers,
                  (std::set<std::string>{host, "Accept: */*", "Content-Type: application/json",
                                         "Content-Length: " + std::to_string(c.body.size())}));
        EXPECT_EQ(post.body, "body " + std::to_string(c.body.size()) + " " + c.md5);
    }
}

TEST_F(Download, ArchiveRequestFailsLikeTheGet) {
    const fs::path target = folder_ / "download.7z";
    write_file(target, kOldContent);
    const std::string body = "{}";
    const Status status = download(server().https("/status/500"), target, options(), &body);
    EXPECT_EQ(status.ok() ? "" : status.error(), kDownloadFailed);
    EXPECT_EQ(read_file(target), kOldContent);
}

long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(Download, LargeBodyStreamsWithFlatMemory) {
    constexpr size_t kSize = 64u << 20;
    const fs::path target = folder_ / "big.7z";
    const std::string answer = in_child([&] {
        // Warm up TLS and libcurl first so only the transfer itself is measured.
        (void)download(server().https("/bytes/1"), target, options());
        const long before = peak_rss_kib();
        const Status status =
            download(server().https("/bytes/" + std::to_string(kSize)), target, options());
        return status.ok() ? std::to_string(peak_rss_kib() - before) : status.error();
    });
    const long grown_kib = std::atol(answer.c_str());
    ASSERT_EQ(answer, std::to_string(grown_kib)) << "download failed in the child";
    EXPECT_LT(grown_kib, 16 * 1024) << "peak memory grew by " << grown_kib << " KiB";
    ASSERT_EQ(fs::file_size(target), kSize);
    std::ifstream in(target, std::ios::binary);
    std::string block(251 * 4096, '\0');
    const std::string expected = pattern_bytes(block.size());
    for (size_t offset = 0; offset < kSize; offset += block.size()) {
        const size_t length = std::min(block.size(), kSize - offset);
        in.read(block.data(), static_cast<std::streamsize>(length));
        ASSERT_EQ(block.compare(0, length, expected, 0, length), 0) << "at " << offset;
    }
}

TEST_F(Download, WriteFailureKeepsTheOldFile) {
    const fs::path target = folder_ / "archive.7z";
    write_file(target, kOldContent);
    const std::string answer = in_child([&] {
        // A file size limit stands in for a full disk.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const Status status = download(server().https("/bytes/300000"), target, options());
        return status.ok() ? "written" : status.error();
    });
    EXPECT_EQ(answer, "Failed writing file");
    EXPECT_EQ(read_file(target), kOldContent);
    EXPECT_EQ(folder_entries(folder_.path()), std::vector<std::string>{"archive.7z"});
}

// A large body is written back to the disk while it arrives; the flush before the rename decides.
TEST_F(Download, EarlyWriteBackRefusedByTheSystem) {
    constexpr size_t kSize = 20u << 20;
    struct Case {
        int error;
        std::string answer;   // of the download
        std::string content;  // of the target afterwards
    } cases[] = {
        // Not offered: the download goes on and is flushed whole at its end.
        {ENOSYS, "written", pattern_bytes(kSize)},
        {EINVAL, "written", pattern_bytes(kSize)},
        // The disk refused the data: the download stops there and the old file stays.
        {EIO, "Failed writing file", kOldContent},
        {ENOSPC, "Failed writing file", kOldContent},
    };
    for (const auto& c : cases) {
        const fs::path target = folder_ / "archive.7z";
        write_file(target, kOldContent);
        const std::string answer = in_child([&] {
            if (!refuse_call(__NR_sync_file_range, c.error))
                return std::string("no seccomp filter");
            const Status status =
                download(server().https("/bytes/" + std::to_string(kSize)), target, options());
            return status.ok() ? std::string("written") : status.error();
        });
        EXPECT_EQ(answer, c.answer) << strerror(c.error);
        EXPECT_TRUE(read_file(target) == c.content) << strerror(c.error);
        EXPECT_EQ(folder_entries(folder_.path()), std::vector<std::string>{"archive.7z"});
    }
}

// The name of the first entry created in the folder `watch` watches (IN_CREATE); empty when none
// is within a minute.
std::string first_created(int watch) {
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 60'000) != 1) return {};
    alignas(inotify_event) char events[sizeof(inotify_event) + NAME_MAX + 1];
    if (::read(watch, events, sizeof events) <= 0) return {};
    return reinterpret_cast<const inotify_event*>(events)->name;
}

// What killed downloads left in a folder goes with the next download there: only files of the
// exact temporary name of a download, never through a link, and never while another download
// works in the folder (it may be the other program's).
TEST_F(Download, NextDownloadRemovesWhatKilledOnesLeft) {
    const fs::path downloads = folder_ / "downloads";
    write_file(folder_ / "outside" / "kept", "the player's");
    const std::vector<std::string> leftovers = {".qv-download-0123456789abcdef",
                                                ".qv-download-fedcba9876543210"};
    for (const auto& name : leftovers) write_file(downloads / name, "part of a killed download");
    std::vector<std::string> kept = {
        ".qv-download-0123456789ABCDEF",  ".qv-download-0123456789abcde",
        ".qv-download-0123456789abcdef0", ".qv-download-0123456789abcdeg",
        ".qv-unpack-0123456789abcdef",    "qv-download-0123456789abcdef",
    };
    for (const auto& name : kept) write_file(downloads / name, "the player's own");
    kept.push_back(".qv-download-1111111111111111");
    fs::create_directory_symlink(folder_ / "outside", downloads / kept.back());

    // The next download there starts with them; while it waits for the rest of its body, another
    // download in the folder leaves its temporary alone.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(::inotify_add_watch(watch, downloads.c_str(), IN_CREATE), 0);
    auto running = std::async(std::launch::async, [&] {
        return download(server().held("running", 300000, 1000), downloads / "running.7z",
                        options());
    });
    const std::string temporary = first_created(watch);
    ::close(watch);
    ASSERT_TRUE(temporary.starts_with(".qv-download-")) << temporary;
    for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(downloads / name)) << name;
    const Status beside = download(server().https("/bytes/10"), downloads / "a.7z", options());
    EXPECT_TRUE(beside.ok()) << beside.error();
    EXPECT_TRUE(fs::exists(downloads / temporary));
    server().release("running");
    const Status held = running.get();
    EXPECT_TRUE(held.ok()) << held.error();
    EXPECT_TRUE(read_file(downloads / "running.7z") == pattern_bytes(300000));

    std::vector<std::string> expected = kept;
    for (const char* name : {"a.7z", "running.7z"}) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_entries(downloads), expected);
    EXPECT_EQ(folder_entries(folder_ / "outside"), std::vector<std::string>{"kept"});
}

// The renamed file is in place for good only once its folder is on the disk: a folder sync that
// fails fails the download, with the system's text.
TEST_F(Download, FailedFolderSyncFailsTheDownload) {
    const int folder = ::open(folder_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const std::string answer = in_child([&] {
        if (!refuse_call(__NR_fsync, EIO, folder)) return std::string("no seccomp filter");
        const Status status =
            download_file(server().https("/bytes/5000"), folder, "archive.7z", options());
        return status.ok() ? std::string("written") : status.error();
    });
    ::close(folder);
    EXPECT_EQ(answer, "Input/output error (os error 5)");
}

}  // namespace
}  // namespace quorvane::commands
