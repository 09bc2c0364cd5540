// Opening the game and the updater, and running the patch tool.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>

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

bool is_native_executable(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (::access(path.c_str(), X_OK) != 0) return false;
    std::array<char, 4> magic{};
    std::ifstream file(path, std::ios::binary);
    return file.read(magic.data(), magic.size()) &&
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
    struct stat info {};
    if (::stat(confined->path.c_str(), &info) != 0)
        return fail("failed to open " + confined->path.string() + ": " + os_error_text(errno));
    auto started = is_native_executable(confined->path) ? start_detached(confined->path)
                                                        : open_with_default_handler(confined->path);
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
    for (std::size_t i = 0; i < kPatchToolArgs; ++i) {
        // The tool writes its output: never over the launcher's own programs, the tool included.
        const auto& arg = args.value()[i];
        auto access = i == kPatchOutputArg ? Access::write : Access::read;
        auto confined = confine(app.paths(), arg, resource_folder | cache_folder, access);
        if (!confined) return fail(forbidden_text(arg));
        argv_text.push_back(confined->path.string());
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
