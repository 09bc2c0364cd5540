#include "quorvane/shell/single_instance.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include "quorvane/shell/command_call.hpp"
#include "quorvane/shell/glib_ptr.hpp"

namespace quorvane::shell {
namespace {

constexpr std::uint64_t kHandOverKind = 1542;
constexpr guint kTimeoutSeconds = 5;

std::string socket_name(const std::string& identifier) {
    // The abstract namespace is shared by all users of the machine: the uid keeps it per user, and
    // the kernel drops the name when the owner dies, so a killed launcher leaves nothing stale.
    return identifier + "-sim-" + std::to_string(::getuid());
}

GObjectPtr<GSocketAddress> address_for(const std::string& name) {
    return GObjectPtr<GSocketAddress>(g_unix_socket_address_new_with_type(
        name.c_str(), static_cast<gint>(name.size()), G_UNIX_SOCKET_ADDRESS_ABSTRACT));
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

class SingleInstance final : public Plugin {
  public:
    SingleInstance(SecondInstanceCallback callback, std::vector<std::string> argv)
        : callback_(std::move(callback)), argv_(std::move(argv)) {}
    ~SingleInstance() override { close(); }

    std::string_view name() const override { return "single-instance"; }

    Status init(AppHandle& app) override {
        app_ = &app;
        std::string name = socket_name(app.config().identity.identifier);
        auto address = address_for(name);
        GError* error = nullptr;
        listener_.reset(g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, &error));
        if (!listener_) {
            report("cannot create the instance socket", error);
            return ok();  // go on as a first launcher without a guard
        }
        if (g_socket_bind(listener_.get(), address.get(), FALSE, &error)) {
            if (!g_socket_listen(listener_.get(), &error)) {
                report("cannot listen for a second start", error);
                listener_.reset();
                return ok();
            }
            watch_ = g_socket_create_source(listener_.get(), G_IO_IN, nullptr);
            g_source_set_callback(watch_, G_SOURCE_FUNC(+[](GSocket*, GIOCondition, gpointer self) {
                                      static_cast<SingleInstance*>(self)->accept();
                                      return G_SOURCE_CONTINUE;
                                  }),
                                  this, nullptr);
            g_source_attach(watch_, nullptr);
            return ok();
        }
        g_clear_error(&error);
        listener_.reset();
        // Someone holds the name: hand over. If nobody answers, start as an ordinary launcher.
        if (hand_over(address.get())) app.exit(0);
        return ok();
    }

    void handle(AppHandle&, PluginCall call) override {
        call.reply.reject(not_found_text("plugin:single-instance|" + call.command));
    }

    void on_exit(AppHandle&) override { close(); }

  private:
    static void report(const char* what, GError* error) {
        std::fprintf(stderr, "%s: %s\n", what, error ? error->message : "unknown error");
        g_clear_error(&error);
    }

    bool hand_over(GSocketAddress* address) {
        GError* error = nullptr;
        GObjectPtr<GSocket> socket(g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM,
                                                G_SOCKET_PROTOCOL_DEFAULT, &error));
        if (!socket) return report("cannot create the instance socket", error), false;
        g_socket_set_timeout(socket.get(), kTimeoutSeconds);
        if (!g_socket_connect(socket.get(), address, nullptr, &error)) {
            g_clear_error(&error);
            return false;
        }
        std::string text = encode_hand_over(current_dir(), argv_);
        text.push_back('\0');
        std::uint64_t kind = kHandOverKind;
        auto size = static_cast<std::uint32_t>(text.size());
        if (!write_all(socket.get(), &kind, sizeof kind) ||
            !write_all(socket.get(), &size, sizeof size) ||
            !write_all(socket.get(), text.data(), text.size()))
            return false;
        // Wait until the running launcher has handled it; its answer itself does not matter.
        char ack = 0;
        read_all(socket.get(), &ack, 1);
        return true;
    }

    void accept() {
        GObjectPtr<GSocket> peer(g_socket_accept(listener_.get(), nullptr, nullptr));
        if (!peer) return;
        g_socket_set_timeout(peer.get(), kTimeoutSeconds);
        // Only a start by the same user may bring the window back.
        GObjectPtr<GCredentials> credentials(g_socket_get_credentials(peer.get(), nullptr));
        if (!credentials || g_credentials_get_unix_user(credentials.get(), nullptr) != ::getuid())
            return;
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

    void close() {
        if (watch_) {
            g_source_destroy(watch_);
            g_source_unref(watch_);
            watch_ = nullptr;
        }
        if (listener_) g_socket_close(listener_.get(), nullptr);
        listener_.reset();
    }

    SecondInstanceCallback callback_;
    std::vector<std::string> argv_;
    AppHandle* app_ = nullptr;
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
