// File access of the pages, confined to the application's folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include <glib.h>

#include "base_dirs.hpp"
#include "command_set.hpp"
#include "quorvane/beneath.hpp"
#include "quorvane/plugins/confine.hpp"
#include "quorvane/plugins/plugins.hpp"

namespace quorvane::plugins {
namespace fs = std::filesystem;

namespace {

// The three program folders every fs command may reach. Each command narrows this further through
// the Access value it passes, not through the folder set.
constexpr unsigned kAppFolders = resource_folder | cache_folder | data_folder;

// Joins the action, the normalised path and the system's text for `code` into one rejection.
Failure os_failure(std::string_view what, const fs::path& path, int code) {
    return fail(std::string(what) + " " + path.string() + ": " + os_error_text(code));
}

// A path argument that passed the checks, with the text the page gave for the refusal.
struct PagePath {
    // The argument exactly as the page sent it, so a refusal names what the page wrote rather than
    // the normalised path.
    std::string raw;
    ConfinedPath confined;
    const fs::path& path() const { return confined.path(); }
    // The answer to a use that failed with `code`: a link where the path goes is refused as a
    // path outside the folders would have been.
    Failure failure(std::string_view what, int code) const {
        // Opening through the confined path gives ELOOP when a link stands anywhere below the
        // program folder. A link swapped in after the check is therefore answered with the same
        // forbidden text as the check itself would give.
        return code == ELOOP ? fail(forbidden_text(raw)) : os_failure(what, path(), code);
    }
};

// The path argument `key`, once it is known to be one the pages may touch as `access` says.
Result<PagePath> allowed_path(AppHandle& app, const PluginCall& call, std::string_view key,
                              Access access) {
    auto raw = string_arg(call, key);
    if (!raw) return Failure{raw.error()};
    fs::path path = raw.value();
    // A relative path needs options.baseDir. Without one it is refused outright rather than taken
    // from the working folder. The numbered base folder may itself lie outside the three folders;
    // confine then refuses the joined path.
    if (path.is_relative()) {
        auto base = option_integer(call, "baseDir");
        if (!base) return Failure{base.error()};
        if (!base.value()) return fail(forbidden_text(raw.value()));
        auto folder = base_directory(app.paths(), *base.value());
        if (!folder) return Failure{folder.error()};
        path = folder.value() / path;
    }
    // Scopes are consulted only after confinement and against the resolved path, so a scope glob
    // can narrow access but never admit a path outside the three folders.
    auto confined = confine(app.paths(), path, kAppFolders, access);
    if (!confined || !scope_admits(call.scopes, confined->resolved().string()))
        return fail(forbidden_text(raw.value()));
    return PagePath{raw.value(), std::move(*confined)};
}

Result<std::string> read_whole(const PagePath& file) {
    // The file is opened through the program folder's descriptor, so the read never follows a link
    // below it. Chunks of 64 KiB are read until read returns 0, and reads interrupted by a signal
    // are retried.
    FileDescriptor opened = file.confined.open(O_RDONLY);
    if (!opened.valid()) return file.failure("failed to open file", errno);
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(opened.get(), buffer, sizeof buffer);
        // Zero means end of file; an empty file yields an empty string.
        if (got == 0) return content;
        if (got < 0) {
            if (errno == EINTR) continue;
            return file.failure("failed to read file", errno);
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

Status write_whole(const PagePath& file, std::string_view data) {
    // O_TRUNC empties an existing file before any byte is written. The 0666 mode applies only to a
    // new file and is reduced by the umask.
    FileDescriptor opened = file.confined.open(O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!opened.valid()) return file.failure("failed to open file", errno);
    while (!data.empty()) {
        // write may take fewer bytes than offered. remove_prefix advances by what it took, so the
        // loop ends only when every byte is out. Empty data still creates or truncates the file.
        ssize_t put = ::write(opened.get(), data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return file.failure("failed to write file", errno);
        }
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    // release hands the descriptor to close so the handle does not close it a second time. A
    // failing close is reported as a write failure, because a deferred write error can surface
    // there.
    if (::close(opened.release()) != 0) return file.failure("failed to write file", errno);
    return ok();
}

Result<json> exists(AppHandle& app, const PluginCall& call) {
    auto path = allowed_path(app, call, "path", Access::read);
    if (!path) return Failure{path.error()};
    // O_PATH needs no read permission on the target. A link below the folder fails with ELOOP and
    // is answered as forbidden, not as false.
    if (path.value().confined.open(O_PATH).valid()) return json(true);
    // A missing component, or a file standing where a folder is expected, both mean nothing is
    // there.
    if (errno == ENOENT || errno == ENOTDIR) return json(false);
    return path.value().failure("failed to check", errno);
}

Result<json> mkdir(AppHandle& app, const PluginCall& call) {
    auto path = allowed_path(app, call, "path", Access::write);
    if (!path) return Failure{path.error()};
    auto recursive = option_flag(call, "recursive");
    if (!recursive) return Failure{recursive.error()};
    const ConfinedPath& confined = path.value().confined;
    // An absent recursive option counts as false.
    if (recursive.value().value_or(false)) {
        if (!confined.make_folders().valid())
            return path.value().failure("failed to create directory", errno);
        return json(nullptr);
    }
    // An empty relative path is the program folder itself, which already exists, so it is answered
    // as EEXIST without touching the disk.
    if (confined.relative().empty())
        return path.value().failure("failed to create directory", EEXIST);
    FileDescriptor folder = confined.open_folder();
    // The entry is made inside the parent's descriptor. A missing parent fails in open_folder, and
    // an existing entry fails in mkdirat with EEXIST.
    if (!folder.valid() || ::mkdirat(folder.get(), confined.name().c_str(), 0777) != 0)
        return path.value().failure("failed to create directory", errno);
    return json(nullptr);
}

Result<json> read_dir(AppHandle& app, const PluginCall& call) {
    auto path = allowed_path(app, call, "path", Access::read);
    if (!path) return Failure{path.error()};
    const Listing listing = listing_of(path.value().confined.open(O_RDONLY | O_DIRECTORY));
    if (!listing) return path.value().failure("failed to read directory", errno);
    json entries = json::array();
    for (;;) {
        // readdir returns null both at the end and on error. Clearing errno before each call lets
        // the check after the loop tell them apart; an fstatat failure in one pass is cleared by
        // the next pass.
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Links are reported as links, so a walk never follows one out of the folder.
        unsigned char type = entry->d_type;
        struct stat info {};
        // Some filesystems report DT_UNKNOWN, so the type is looked up without following a link.
        // If that lookup fails, the type stays unknown and all three flags are false.
        if (type == DT_UNKNOWN &&
            ::fstatat(::dirfd(listing.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            type = S_ISDIR(info.st_mode)   ? DT_DIR
                   : S_ISREG(info.st_mode) ? DT_REG
                   : S_ISLNK(info.st_mode) ? DT_LNK
                                           : DT_UNKNOWN;
        }
        // Entry names are raw bytes, while the JSON holds text, so each name passes through
        // valid_utf8.
        entries.push_back({{"name", valid_utf8(entry->d_name)},
                           {"isDirectory", type == DT_DIR},
                           {"isFile", type == DT_REG},
                           {"isSymlink", type == DT_LNK}});
    }
    if (errno != 0) return path.value().failure("failed to read directory", errno);
    return entries;
}

Result<json> read_file(AppHandle& app, const PluginCall& call) {
    auto path = allowed_path(app, call, "path", Access::read);
    if (!path) return Failure{path.error()};
    auto content = read_whole(path.value());
    if (!content) return Failure{content.error()};
    const auto& bytes = content.value();
    json array = json::array();
    // The array is filled in place. Iterating unsigned char turns byte 0xFF into 255, not -1.
    auto& items = array.get_ref<json::array_t&>();
    items.reserve(bytes.size());
    for (unsigned char byte : bytes) items.emplace_back(byte);
    return array;
}

Result<json> read_text_file(AppHandle& app, const PluginCall& call) {
    auto path = allowed_path(app, call, "path", Access::read);
    if (!path) return Failure{path.error()};
    auto content = read_whole(path.value());
    if (!content) return Failure{content.error()};
    // Bytes that are not UTF-8 are refused with the normalised path in the message rather than
    // passed on.
    if (!g_utf8_validate_len(content.value().data(), content.value().size(), nullptr))
        return fail("failed to read file " + path.value().path().string() +
                    ": not valid UTF-8 text");
    return json(std::move(content).value());
}

Result<json> remove(AppHandle& app, const PluginCall& call) {
    // Access::entry refuses the three folders themselves and protected paths, so name() below is
    // never empty here.
    auto path = allowed_path(app, call, "path", Access::entry);
    if (!path) return Failure{path.error()};
    auto recursive = option_flag(call, "recursive");
    if (!recursive) return Failure{recursive.error()};
    const ConfinedPath& confined = path.value().confined;
    FileDescriptor folder = confined.open_folder();
    if (!folder.valid()) return path.value().failure("failed to remove", errno);
    const std::string name = confined.name();
    bool removed;
    struct stat info {};
    if (recursive.value().value_or(false)) {
        removed = remove_tree_at(folder.get(), name);
    } else if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        removed = false;
    } else {
        removed =
            ::unlinkat(folder.get(), name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) == 0;
    }
    // errno still holds the code of whichever call failed.
    if (!removed) return path.value().failure("failed to remove", errno);
    return json(nullptr);
}

Result<json> rename(AppHandle& app, const PluginCall& call) {
    auto from = allowed_path(app, call, "oldPath", Access::entry);
    if (!from) return Failure{from.error()};
    auto to = allowed_path(app, call, "newPath", Access::entry);
    if (!to) return Failure{to.error()};
    // A rename message names both paths, unlike PagePath::failure.
    auto failure = [&](int code) {
        return fail("failed to rename " + from.value().path().string() + " to " +
                    to.value().path().string() + ": " + os_error_text(code));
    };
    // ELOOP from either parent becomes forbidden text naming that argument as sent, as
    // PagePath::failure does for a single path.
    FileDescriptor from_folder = from.value().confined.open_folder();
    if (!from_folder.valid())
        return errno == ELOOP ? fail(forbidden_text(from.value().raw)) : failure(errno);
    FileDescriptor to_folder = to.value().confined.open_folder();
    if (!to_folder.valid())
        return errno == ELOOP ? fail(forbidden_text(to.value().raw)) : failure(errno);
    // renameat replaces an existing target. Paths on different filesystems fail with EXDEV.
    if (::renameat(from_folder.get(), from.value().confined.name().c_str(), to_folder.get(),
                   to.value().confined.name().c_str()) != 0)
        return failure(errno);
    return json(nullptr);
}

Result<json> write_file(AppHandle& app, const PluginCall& call) {
    auto path = allowed_path(app, call, "path", Access::write);
    if (!path) return Failure{path.error()};
    const json* data = find_arg(call, "data");
    if (!data) return invalid_args(call, "data", "command write_file missing required key data");
    std::string bytes;
    // A string is written as its bytes, while an array must hold integers from 0 to 255: [104,
    // 105] writes "hi", and -1 or 256 is rejected.
    if (data->is_string()) {
        bytes = data->get<std::string>();
    } else if (data->is_array()) {
        bytes.reserve(data->size());
        for (const auto& item : *data) {
            if (!item.is_number_integer() || item.get<std::int64_t>() < 0 ||
                item.get<std::int64_t>() > 255)
                return invalid_args(call, "data", invalid_type(item, "a byte (0 to 255)"));
            bytes.push_back(static_cast<char>(item.get<std::int64_t>()));
        }
    } else {
        return invalid_args(call, "data", invalid_type(*data, "a string or a sequence of bytes"));
    }
    // Every byte is validated before the file is opened, so invalid data leaves the file
    // untouched.
    auto written = write_whole(path.value(), bytes);
    if (!written) return Failure{written.error()};
    return json(nullptr);
}

}  // namespace

std::unique_ptr<shell::Plugin> make_fs_plugin() {
    // The transparent std::less<> comparator lets the set look a command up by string_view without
    // building a string.
    return std::make_unique<CommandSet>("fs",
                                        std::map<std::string, Command, std::less<>>{
                                            {"exists", {Runs::on_pool, exists}},
                                            {"mkdir", {Runs::on_pool, mkdir}},
                                            {"read_dir", {Runs::on_pool, read_dir}},
                                            {"read_file", {Runs::on_pool, read_file}},
                                            {"read_text_file", {Runs::on_pool, read_text_file}},
                                            {"remove", {Runs::on_pool, remove}},
                                            {"rename", {Runs::on_pool, rename}},
                                            {"write_file", {Runs::on_pool, write_file}},
                                        });
}

}  // namespace quorvane::plugins
