// Opening the game and the updater, and running the patch tool.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include <gio/gio.h>

#include "command_set.hpp"
#include "quorvane/plugins/confine.hpp"
#include "quorvane/plugins/plugins.hpp"
#include "quorvane/shell/glib_ptr.hpp"

namespace quorvane::plugins {
namespace fs = std::filesystem;

namespace {

// The patch tool keeps its Windows name in the permission table; here it has none.
constexpr std::string_view kPatchToolGrant = "bin/hpatch.exe";
constexpr std::string_view kPatchTool = "bin/hpatch";
constexpr std::size_t kPatchToolArgs = 3;  // old, diff, new
constexpr std::size_t kPatchOutputArg = 2;

Failure not_allowed(std::string_view program) {
    return fail("program not allowed: " + std::string(program));
}

bool is_native_executable(const ConfinedPath& program) {
    FileDescriptor file = program.open(O_RDONLY | O_NONBLOCK | O_NOCTTY);
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (::access(program.path().c_str(), X_OK) != 0) return false;
    std::array<char, 4> magic{};
    return ::pread(file.get(), magic.data(), magic.size(), 0) == 4 &&
           magic == std::array<char, 4>{0x7f, 'E', 'L', 'F'};
}

Status start_detached(const fs::path& program) {
    std::string folder = program.parent_path().string();
    std::string file = program.string();
    gchar* argv[] = {file.data(), nullptr};
    shell::GErrorPtr error;
    // Without DO_NOT_REAP_CHILD GLib reaps the child itself, so none is left as a zombie.
    if (!g_spawn_async(folder.c_str(), argv, nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr,
                       nullptr, shell::out_arg(error)))
        return fail(error->message);
    return ok();
}

Status open_with_default_handler(const fs::path& path) {
    shell::GErrorPtr error;
    shell::GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, shell::out_arg(error)));
    if (!uri) return fail(error->message);
    if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, shell::out_arg(error)))
        return fail(error->message);
    return ok();
}

Result<json> open(AppHandle& app, const PluginCall& call) {
    auto raw = string_arg(call, "path");
    if (!raw) return Failure{raw.error()};
    if (find_arg(call, "with")) return fail("opening with a chosen program is not supported");
    fs::path path = raw.value();
    if (path.is_relative()) path = app.paths().resource / path;
    auto confined = confine(app.paths(), path, resource_folder);
    if (!confined) return fail(forbidden_text(raw.value()));
    // What is opened lies in the game folder with no link on the way, and its name still leads
    // there: the desktop and the started program are given the path.
    if (!confined->open(O_PATH).valid()) {
        if (errno == ELOOP) return fail(forbidden_text(raw.value()));
        return fail("failed to open " + confined->path().string() + ": " + os_error_text(errno));
    }
    if (!still_confined(*confined)) return fail(forbidden_text(raw.value()));
    auto started = is_native_executable(*confined) ? start_detached(confined->path())
                                                   : open_with_default_handler(confined->path());
    if (!started) return Failure{started.error()};
    return json(nullptr);
}

bool names_patch_tool(const json& grant, std::string_view program) {
    if (!grant.is_object()) return false;
    auto name = grant.find("name");
    return name != grant.end() && name->is_string() &&
           (*name == program || name->get<std::string>() == std::string(program) + ".exe");
}

// The patch tool runs only when the call's scope grants it by name with any arguments.
bool patch_tool_granted(const PluginCall& call, std::string_view program) {
    if (program != kPatchToolGrant && program != kPatchTool) return false;
    bool granted = false;
    for (const auto* scope : call.scopes) {
        for (const auto& grant : scope->deny)
            if (names_patch_tool(grant, program)) return false;
        for (const auto& grant : scope->allow) {
            if (!names_patch_tool(grant, program)) continue;
            auto cmd = grant.find("cmd");
            auto args = grant.find("args");
            bool cmd_is_tool =
                cmd != grant.end() && (*cmd == kPatchToolGrant || *cmd == kPatchTool);
            granted = granted || (cmd_is_tool && args != grant.end() && *args == true);
        }
    }
    return granted;
}

json exit_value(bool present, int value) { return present ? json(value) : json(nullptr); }

Result<json> execute(AppHandle& app, const PluginCall& call) {
    auto program = string_arg(call, "program");
    if (!program) return Failure{program.error()};
    if (!patch_tool_granted(call, program.value())) return not_allowed(program.value());
    auto args = string_list_arg(call, "args");
    if (!args) return Failure{args.error()};
    if (args.value().size() != kPatchToolArgs)
        return fail("the patch tool takes exactly three paths: old, diff and new");

    std::string tool = (app.paths().resource / kPatchTool).string();
    std::vector<std::string> argv_text{tool};
    Confinement confinement(app.paths());
    std::vector<ConfinedPath> confined;
    for (std::size_t i = 0; i < kPatchToolArgs; ++i) {
        // The tool writes its output: never over the launcher's own programs, the tool included.
        const auto& arg = args.value()[i];
        auto access = i == kPatchOutputArg ? Access::write : Access::read;
        auto checked = confinement(arg, resource_folder | cache_folder, access);
        if (!checked) return fail(forbidden_text(arg));
        argv_text.push_back(checked->path().string());
        confined.push_back(std::move(*checked));
    }
    // The tool opens the paths by name: right before it starts, no link stands on the way to
    // any of them and each still leads where it was checked.
    for (std::size_t i = 0; i < kPatchToolArgs; ++i) {
        if (!still_confined(confined[i])) return fail(forbidden_text(args.value()[i]));
    }
    std::vector<gchar*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);

    std::string folder = app.paths().resource.string();
    gchar* out = nullptr;
    gchar* err = nullptr;
    int status = 0;
    shell::GErrorPtr error;
    bool ran = g_spawn_sync(folder.c_str(), argv.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL,
                            nullptr, nullptr, &out, &err, &status, shell::out_arg(error));
    shell::GCharPtr out_text(out), err_text(err);
    if (!ran) return fail(error->message);
    return json{{"code", exit_value(WIFEXITED(status), WEXITSTATUS(status))},
                {"signal", exit_value(WIFSIGNALED(status), WTERMSIG(status))},
                {"stdout", valid_utf8(out ? out : "")},
                {"stderr", valid_utf8(err ? err : "")}};
}

// No program is granted to run in the background.
Result<json> spawn(AppHandle&, const PluginCall& call) {
    auto program = string_arg(call, "program");
    if (!program) return Failure{program.error()};
    return not_allowed(program.value());
}

}  // namespace

std::unique_ptr<shell::Plugin> make_shell_plugin() {
    return std::make_unique<CommandSet>("shell", std::map<std::string, Command, std::less<>>{
                                                     {"open", {Runs::on_pool, open}},
                                                     {"execute", {Runs::on_pool, execute}},
                                                     {"spawn", {Runs::on_main, spawn}},
                                                 });
}

}  // namespace quorvane::plugins
