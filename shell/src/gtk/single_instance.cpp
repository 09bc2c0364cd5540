#include "quorvane/shell/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include "gobject_ptr.hpp"
#include "quorvane/shell/command_call.hpp"

namespace quorvane::shell {
namespace {
namespace fs = std::filesystem;

constexpr std::uint64_t kHandOverKind = 1542;
constexpr guint kTimeoutSeconds = 5;

void report(const char* what, const GError* error = nullptr) {
    std::fprintf(stderr, "single instance: %s%s%s\n", what, error ? ": " : "",
                 error ? error->message : "");
}

// A folder only this user can enter or change: ours, a real folder, closed to everyone else.
bool is_private_folder(const fs::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool fits_socket_address(const fs::path& path) {
    return path.native().size() < sizeof(sockaddr_un::sun_path);
}

// The session's runtime folder when it is private, else the application's data folder (made
// private as the application does at start). No other user can create or reach a socket there.
std::optional<fs::path> instance_folder(const AppPaths& paths, const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && is_private_folder(runtime) &&
        fits_socket_address(fs::path(runtime) / name))
        return fs::path(runtime);
    std::error_code ec;
    fs::create_directories(paths.data, ec);
    struct stat info {};
    if (::lstat(paths.data.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid())
        ::chmod(paths.data.c_str(), 0700);
    if (is_private_folder(paths.data) && fits_socket_address(paths.data / name)) return paths.data;
    return std::nullopt;
}

GObjectPtr<GSocketAddress> address_for(const fs::path& path) {
    return GObjectPtr<GSocketAddress>(g_unix_socket_address_new(path.c_str()));
}

GObjectPtr<GSocket> new_socket(GError** error) {
    return GObjectPtr<GSocket>(
        g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, error));
}

bool is_same_user(GSocket* socket) {
    GObjectPtr<GCredentials> credentials(g_socket_get_credentials(socket, nullptr));
    return credentials && g_credentials_get_unix_user(credentials.get(), nullptr) == ::getuid();
}

std::string current_dir() {
    GCharPtr cwd(g_get_current_dir());
    if (!cwd || !g_utf8_validate(cwd.get(), -1, nullptr)) return {};
    return cwd.get();
}

bool write_all(GSocket* socket, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        gssize sent = g_socket_send(socket, p, size, nullptr, nullptr);
        if (sent <= 0) return false;
        p += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool read_all(GSocket* socket, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        gssize got = g_socket_receive(socket, p, size, nullptr, nullptr);
        if (got <= 0) return false;
        p += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Holds an exclusive lock on a file for as long as it lives.
class FileLock {
  public:
    explicit FileLock(const fs::path& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

class SingleInstance final : public Plugin {
  public:
    SingleInstance(SecondInstanceCallback callback, std::vector<std::string> argv)
        : callback_(std::move(callback)), argv_(std::move(argv)) {}
    ~SingleInstance() override { close(); }

    std::string_view name() const override { return "single-instance"; }

    Status init(AppHandle& app) override {
        app_ = &app;
        const std::string name = app.config().identity.identifier + "-sim";
        auto folder = instance_folder(app.paths(), name);
        if (!folder) {
            report("no private folder for the instance socket; starting without the guard");
            return ok();
        }
        socket_path_ = *folder / name;
        lock_path_ = *folder / (name + ".lock");
        // Checking for a running launcher and taking its place is one step for concurrent starts.
        std::optional<FileLock> lock(std::in_place, lock_path_);
        if (!*lock) {
            report("cannot lock the instance socket; starting without the guard");
            return ok();
        }
        auto address = address_for(socket_path_);
        g_autoptr(GError) error = nullptr;
        auto peer = new_socket(&error);
        if (!peer) {
            report("cannot create the instance socket", error);
            return ok();
        }
        g_socket_set_timeout(peer.get(), kTimeoutSeconds);
        if (g_socket_connect(peer.get(), address.get(), nullptr, &error)) {
            if (is_same_user(peer.get())) {
                lock.reset();
                // If the running launcher goes away midway, this start goes on as an ordinary one.
                if (hand_over(peer.get())) app.exit(0);
                return ok();
            }
            // Nobody else can create a socket here; one of another user is ignored and replaced.
            report("ignoring an instance socket of another user");
        } else if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) &&
                   !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND)) {
            report("cannot reach the running launcher; starting without the guard", error);
            return ok();
        }
        // A socket nobody listens on is left by a launcher that was killed.
        peer.reset();
        ::unlink(socket_path_.c_str());
        listen(address.get());
        return ok();
    }

    void handle(AppHandle&, PluginCall call) override {
        call.reply.reject(not_found_text("plugin:single-instance|" + call.command));
    }

    void on_exit(AppHandle&) override { close(); }

  private:
    void listen(GSocketAddress* address) {
        g_autoptr(GError) error = nullptr;
        auto socket = new_socket(&error);
        if (!socket || !g_socket_bind(socket.get(), address, FALSE, &error) ||
            !g_socket_listen(socket.get(), &error)) {
            report("cannot listen for a second start", error);
            return;
        }
        struct stat info {};
        if (::stat(socket_path_.c_str(), &info) == 0) socket_inode_ = info.st_ino;
        listener_ = std::move(socket);
        watch_ = g_socket_create_source(listener_.get(), G_IO_IN, nullptr);
        g_source_set_callback(watch_, G_SOURCE_FUNC(+[](GSocket*, GIOCondition, gpointer self) {
                                  static_cast<SingleInstance*>(self)->accept();
                                  return G_SOURCE_CONTINUE;
                              }),
                              this, nullptr);
        g_source_attach(watch_, nullptr);
    }

    void accept() {
        GObjectPtr<GSocket> peer(g_socket_accept(listener_.get(), nullptr, nullptr));
        if (!peer) return;
        g_socket_set_timeout(peer.get(), kTimeoutSeconds);
        // Only a start by the same user may bring the window back.
        if (!is_same_user(peer.get())) return;
        std::uint64_t kind = 0;
        std::uint32_t size = 0;
        if (!read_all(peer.get(), &kind, sizeof kind) || !read_all(peer.get(), &size, sizeof size))
            return;
        if (size > (1u << 20)) return;
        std::string text(size, '\0');
        if (!read_all(peer.get(), text.data(), size)) return;
        if (kind == kHandOverKind && callback_) {
            auto [cwd, args] =
                decode_hand_over(std::string_view(text.data(), strnlen(text.data(), text.size())));
            callback_(*app_, std::move(args), std::move(cwd));
        }
        char ack = 1;
        write_all(peer.get(), &ack, 1);
    }

    bool hand_over(GSocket* socket) {
        std::string text = encode_hand_over(current_dir(), argv_);
        text.push_back('\0');
        std::uint64_t kind = kHandOverKind;
        auto size = static_cast<std::uint32_t>(text.size());
        if (!write_all(socket, &kind, sizeof kind) || !write_all(socket, &size, sizeof size) ||
            !write_all(socket, text.data(), text.size()))
            return false;
        // Wait until the running launcher has handled it; its answer itself does not matter.
        char ack = 0;
        g_socket_receive(socket, &ack, 1, nullptr, nullptr);
        return true;
    }

    void close() {
        if (watch_) {
            g_source_destroy(watch_);
            g_source_unref(watch_);
            watch_ = nullptr;
        }
        if (!listener_) return;
        g_socket_close(listener_.get(), nullptr);
        listener_.reset();
        // The name goes with this launcher, unless a later start has already taken it over.
        FileLock lock(lock_path_);
        struct stat info {};
        if (lock && ::lstat(socket_path_.c_str(), &info) == 0 && info.st_ino == socket_inode_)
            ::unlink(socket_path_.c_str());
    }

    SecondInstanceCallback callback_;
    std::vector<std::string> argv_;
    AppHandle* app_ = nullptr;
    fs::path socket_path_;
    fs::path lock_path_;
    ino_t socket_inode_ = 0;
    GObjectPtr<GSocket> listener_;
    GSource* watch_ = nullptr;
};

}  // namespace

std::string encode_hand_over(const std::string& cwd, const std::vector<std::string>& argv) {
    std::string text = cwd;
    for (const auto& arg : argv) text += "|" + arg;
    return text;
}

std::pair<std::string, std::vector<std::string>> decode_hand_over(std::string_view text) {
    GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    std::string_view rest(valid.get());
    std::vector<std::string> pieces;
    while (true) {
        auto bar = rest.find('|');
        pieces.emplace_back(rest.substr(0, bar));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    std::string cwd = std::move(pieces.front());
    pieces.erase(pieces.begin());
    return {std::move(cwd), std::move(pieces)};
}

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback callback,
                                                    std::vector<std::string> argv) {
    return std::make_unique<SingleInstance>(std::move(callback), std::move(argv));
}

}  // namespace quorvane::shell
