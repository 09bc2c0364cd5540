// Path arithmetic for the pages (separator "/"), and the application's base folders.
#include <filesystem>
#include <system_error>

#include "base_dirs.hpp"
#include "command_set.hpp"
#include "quorvane/plugins/plugins.hpp"

namespace quorvane::plugins {
namespace fs = std::filesystem;

namespace {

// A lone "/" is kept: "///" becomes "/" and "a//" becomes "a".
std::string without_trailing_separators(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Normalisation is purely lexical and never touches the disk. "a/./b/../c/" becomes "a/c/" and
// then "a/c"; "a/.." becomes "."; an empty input becomes ".".
std::string normalized(const std::string& text) {
    if (text.empty()) return json(".");
    auto result = without_trailing_separators(fs::path(text).lexically_normal().string());
    return result.empty() ? "." : result;
}

Result<json> resolve_directory(AppHandle& app, const PluginCall& call) {
    // `directory` is an integer selector; `base_directory` decides which folder it names and fails
    // on an unknown value.
    auto directory = integer_arg(call, "directory");
    if (!directory) return Failure{directory.error()};
    auto sub_path = optional_string_arg(call, "path");
    if (!sub_path) return Failure{sub_path.error()};
    auto base = base_directory(app.paths(), directory.value());
    if (!base) return Failure{base.error()};
    auto path = base.value();
    // An absent or empty `path` gives the base folder itself. An absolute `path` replaces the base
    // under `/=`, so the answer can leave the base folder.
    if (sub_path.value() && !sub_path.value()->empty()) path /= *sub_path.value();
    return json(normalized(path.string()));
}

Result<json> resolve(AppHandle&, const PluginCall& call) {
    auto parts = string_list_arg(call, "paths");
    if (!parts) return Failure{parts.error()};
    std::error_code ec;
    // The result starts from the process's working folder, so a list of relative parts resolves
    // against it.
    fs::path result = fs::current_path(ec);
    if (ec) return fail("the working folder is unknown: " + os_error_text(ec.value()));
    for (const auto& part : parts.value())
        if (!part.empty()) result /= part;  // an absolute part starts afresh
    return json(normalized(result.string()));
}

Result<json> join(AppHandle&, const PluginCall& call) {
    auto parts = string_list_arg(call, "paths");
    if (!parts) return Failure{parts.error()};
    // Unlike `resolve`, an absolute later part does not start afresh. ["a", "/b"] joins to "a//b"
    // and normalises to "a/b". An empty list gives "".
    std::string joined;
    for (const auto& part : parts.value()) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return json(normalized(joined));
}

Result<json> normalize(AppHandle&, const PluginCall& call) {
    auto path = string_arg(call, "path");
    if (!path) return Failure{path.error()};
    return json(normalized(path.value()));
}

// The last component of `path`, ignoring trailing separators.
std::string last_component(const std::string& path) {
    // "/a/b/" trims to "/a/b" and gives "b". "b" has no '/', so rfind's npos + 1 wraps to 0 and
    // the whole text is returned. "/" and "" both give an empty name.
    auto text = without_trailing_separators(path);
    return text == "/" ? std::string() : text.substr(text.rfind('/') + 1);
}

Result<json> basename(AppHandle&, const PluginCall& call) {
    auto path = string_arg(call, "path");
    if (!path) return Failure{path.error()};
    auto ext = optional_string_arg(call, "ext");
    if (!ext) return Failure{ext.error()};
    auto name = last_component(path.value());
    if (name.empty()) return fail("path has no basename: " + path.value());
    const auto& suffix = ext.value();
    // The suffix is removed only when it is shorter than the name. "notes.txt" with ".txt" gives
    // "notes", and with "txt" gives "notes.". "a.txt" with "a.txt" stays whole.
    if (suffix && !suffix->empty() && name.size() > suffix->size() && name.ends_with(*suffix))
        name.resize(name.size() - suffix->size());
    return json(name);
}

Result<json> dirname(AppHandle&, const PluginCall& call) {
    auto path = string_arg(call, "path");
    if (!path) return Failure{path.error()};
    auto text = without_trailing_separators(path.value());
    // The root and an empty path have no parent and fail instead of answering.
    if (text.empty() || text == "/") return fail("path has no parent: " + path.value());
    auto cut = text.rfind('/');
    // A path with no separator, such as "file", has the current folder "." as its parent.
    if (cut == std::string::npos) return json(".");
    // "/a" cuts at 0 and gives "/". "a//b" cuts at the second '/', giving "a/", which trims to
    // "a".
    return json(without_trailing_separators(cut == 0 ? "/" : text.substr(0, cut)));
}

Result<json> extname(AppHandle&, const PluginCall& call) {
    auto path = string_arg(call, "path");
    if (!path) return Failure{path.error()};
    // Only the last component is looked at, so "a.b/c" has no extension. std::filesystem gives
    // ".bashrc" no extension and "file." the extension ".", which the size check rejects.
    auto extension = fs::path(last_component(path.value())).extension().string();
    if (extension.size() < 2) return fail("path has no extension: " + path.value());
    return json(extension.substr(1));
}

Result<json> is_absolute(AppHandle&, const PluginCall& call) {
    auto path = string_arg(call, "path");
    if (!path) return Failure{path.error()};
    // Only a leading "/" counts as absolute; "~" and relative forms are answered false.
    return json(path.value().starts_with('/'));
}

}  // namespace

std::unique_ptr<shell::Plugin> make_path_plugin() {
    return std::make_unique<CommandSet>(
        "path", std::map<std::string, Command, std::less<>>{
                    {"resolve_directory", {Runs::on_main, resolve_directory}},
                    {"resolve", {Runs::on_main, resolve}},
                    {"join", {Runs::on_main, join}},
                    {"normalize", {Runs::on_main, normalize}},
                    {"basename", {Runs::on_main, basename}},
                    {"dirname", {Runs::on_main, dirname}},
                    {"extname", {Runs::on_main, extname}},
                    {"is_absolute", {Runs::on_main, is_absolute}},
                });
}

}  // namespace quorvane::plugins
