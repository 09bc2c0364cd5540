// The launcher's single-instance guard alone, started as the launcher starts it, for tests that run
// several starts side by side. The identifier comes from QV_PEER_IDENTIFIER, the folders from the
// environment. Prints "handed over" (and ends with 0) or "running"; a running one then prints
// "received <args joined with |>" for each hand-over and ends when its standard input closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <glib.h>

#include "quorvane/shell/single_instance.hpp"

namespace {

using namespace quorvane;

class PeerApp : public shell::AppHandle {
  public:
    explicit PeerApp(const std::string& identifier) {
        config_.identity = {"Quorvane-Launcher", "launcher", "2.1.0", identifier};
        paths_ = shell::AppPaths::resolve(identifier);
    }
    const shell::AppConfig& config() const override { return config_; }
    const shell::AppPaths& paths() const override { return paths_; }
    void spawn(std::function<void()> task) override { task(); }
    void run_on_main(std::function<void()> fn) override { fn(); }
    Status emit(std::string_view, const nlohmann::json&) override { return ok(); }
    void exit(int code) override { exit_code = code; }

    std::optional<int> exit_code;

  private:
    shell::AppConfig config_;
    shell::AppPaths paths_;
};

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* identifier = std::getenv("QV_PEER_IDENTIFIER");
    PeerApp app(identifier ? identifier : "tarnivel.quorvane");
    auto guard = shell::make_single_instance_plugin(
        [](shell::AppHandle&, std::vector<std::string> args, std::string) {
            std::string line = "received";
            for (std::size_t i = 1; i < args.size(); ++i) line += (i == 1 ? " " : "|") + args[i];
            say(line);
        },
        std::vector<std::string>(argv, argv + argc));
    if (auto status = guard->init(app); !status) {
        say("failed: " + status.error());
        return 1;
    }
    if (app.exit_code) {
        say("handed over");
        return *app.exit_code;
    }
    say("running");
    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    g_unix_fd_add(
        STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](int fd, GIOCondition, gpointer loop) -> gboolean {
            char buffer[64];
            if (::read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    guard->on_exit(app);
    return 0;
}
