#include "quorvane/shell/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include "quorvane/shell/command_call.hpp"
#include "quorvane/shell/glib_ptr.hpp"

namespace quorvane::shell {
namespace {
namespace fs = std::filesystem;

constexpr std::uint64_t kHandOverKind = 1542;
// How long a second start waits for the running launcher to take its hand-over.
constexpr guint kHandOverSeconds = 5;
// How long the running launcher gives a client to send its whole hand-over, and how much it takes.
constexpr guint kReadSeconds = 5;
constexpr std::uint32_t kMaxHandOver = 64 * 1024;

// A hand-over is its kind (pointer-sized), its byte count, then the text with its closing NUL.
constexpr std::size_t kHeaderSize = sizeof(std::uint64_t) + sizeof(std::uint32_t);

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

class SingleInstance;

// One client of the running launcher, read without blocking the main loop. It keeps itself alive
// until its last operation completes; a client that is slow, silent or too large is dropped.
class Client : public std::enable_shared_from_this<Client> {
  public:
    Client(SingleInstance& owner, GSocketConnection* connection)
        : owner_(&owner),
          connection_(G_SOCKET_CONNECTION(g_object_ref(connection))),
          cancellable_(g_cancellable_new()) {}
    ~Client() {
        if (deadline_) g_source_remove(deadline_);
        g_io_stream_close(G_IO_STREAM(connection_.get()), nullptr, nullptr);
    }

    void start() {
        self_ = shared_from_this();
        deadline_ = g_timeout_add_seconds(kReadSeconds, G_SOURCE_FUNC(+[](gpointer self) {
                                              auto* client = static_cast<Client*>(self);
                                              client->deadline_ = 0;
                                              g_cancellable_cancel(client->cancellable_.get());
                                              return G_SOURCE_REMOVE;
                                          }),
                                          this);
        g_input_stream_read_all_async(input(), header_.data(), header_.size(), G_PRIORITY_DEFAULT,
                                      cancellable_.get(), on_header, this);
    }

    // The launcher is ending: the pending operation finishes as cancelled and touches nothing.
    void cancel() {
        owner_ = nullptr;
        g_cancellable_cancel(cancellable_.get());
    }

  private:
    GInputStream* input() { return g_io_stream_get_input_stream(G_IO_STREAM(connection_.get())); }
    GOutputStream* output() {
        return g_io_stream_get_output_stream(G_IO_STREAM(connection_.get()));
    }

    // Whether the read that `result` finishes delivered all `wanted` bytes.
    static bool read_whole(GObject* stream, GAsyncResult* result, std::size_t wanted) {
        gsize got = 0;
        g_autoptr(GError) error = nullptr;
        return g_input_stream_read_all_finish(G_INPUT_STREAM(stream), result, &got, &error) &&
               got == wanted;
    }

    static void on_header(GObject* stream, GAsyncResult* result, gpointer self) {
        auto* client = static_cast<Client*>(self);
        if (!read_whole(stream, result, kHeaderSize) || !client->owner_) return client->end();
        std::uint32_t size = 0;
        std::memcpy(&client->kind_, client->header_.data(), sizeof client->kind_);
        std::memcpy(&size, client->header_.data() + sizeof client->kind_, sizeof size);
        if (size > kMaxHandOver) return client->end();
        client->text_.resize(size);
        if (size == 0) return client->deliver();
        g_input_stream_read_all_async(client->input(), client->text_.data(), client->text_.size(),
                                      G_PRIORITY_DEFAULT, client->cancellable_.get(), on_text,
                                      client);
    }

    static void on_text(GObject* stream, GAsyncResult* result, gpointer self) {
        auto* client = static_cast<Client*>(self);
        if (!read_whole(stream, result, client->text_.size()) || !client->owner_)
            return client->end();
        client->deliver();
    }

    void deliver();

    static void on_acknowledged(GObject* stream, GAsyncResult* result, gpointer self) {
        g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr);
        static_cast<Client*>(self)->end();
    }

    void end();

    SingleInstance* owner_;
    GObjectPtr<GSocketConnection> connection_;
    GObjectPtr<GCancellable> cancellable_;
    guint deadline_ = 0;
    std::array<char, kHeaderSize> header_{};  // kind (pointer-sized), then the byte count
    std::uint64_t kind_ = 0;
    std::string text_;
    const char ack_ = 1;
    std::shared_ptr<Client> self_;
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
        g_socket_set_timeout(peer.get(), kHandOverSeconds);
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

    // From a client that sent a whole hand-over of the same user.
    void received(std::uint64_t kind, const std::string& text) {
        if (kind != kHandOverKind || !callback_) return;
        auto [cwd, args] =
            decode_hand_over(std::string_view(text.data(), strnlen(text.data(), text.size())));
        callback_(*app_, std::move(args), std::move(cwd));
    }

    void forget(Client* client) { clients_.erase(client); }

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
        service_.reset(g_socket_service_new());
        if (!g_socket_listener_add_socket(G_SOCKET_LISTENER(service_.get()), socket.get(), nullptr,
                                          &error)) {
            report("cannot listen for a second start", error);
            service_.reset();
            return;
        }
        g_signal_connect(service_.get(), "incoming", G_CALLBACK(on_incoming), this);
        g_socket_service_start(service_.get());
    }

    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                gpointer self) {
        auto* instance = static_cast<SingleInstance*>(self);
        // Only a start by the same user may bring the window back; anyone else is hung up on.
        if (!is_same_user(g_socket_connection_get_socket(connection))) {
            g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
            return TRUE;
        }
        auto client = std::make_shared<Client>(*instance, connection);
        instance->clients_.insert(client.get());
        client->start();
        return TRUE;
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
        for (auto* client : clients_) client->cancel();
        clients_.clear();
        if (!service_) return;
        g_socket_service_stop(service_.get());
        g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
        service_.reset();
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
    GObjectPtr<GSocketService> service_;
    std::set<Client*> clients_;  // each keeps itself alive; cancelled when the launcher ends
};

void Client::deliver() {
    owner_->received(kind_, text_);
    if (!owner_) return end();  // the callback ended the program
    g_output_stream_write_all_async(output(), &ack_, 1, G_PRIORITY_DEFAULT, cancellable_.get(),
                                    on_acknowledged, this);
}

void Client::end() {
    if (owner_) owner_->forget(this);
    auto keep = std::move(self_);  // may free this client when the caller returns
}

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
