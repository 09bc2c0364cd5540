// File access of the pages, confined to the application's folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <glib.h>

#include "base_dirs.hpp"
#include "command_set.hpp"
#include "quorvane/plugins/confine.hpp"
#include "quorvane/plugins/plugins.hpp"

namespace quorvane::plugins {
namespace fs = std::filesystem;

namespace {

constexpr unsigned kAppFolders = resource_folder | cache_folder | data_folder;

Failure os_failure(std::string_view what, const fs::path& path, int code) {
    return fail(std::string(what) + " " + path.string() + ": " + os_error_text(code));
}

// The path argument `key`, once it is known to be one the pages may touch as `access` says.
Result<fs::path> allowed_path(AppHandle& app, const PluginCall& call, std::string_view key,
                              Access access) {
    auto raw = string_arg(call, key);
    if (!raw) return Failure{raw.error()};
    fs::path path = raw.value();
    if (path.is_relative()) {
        auto base = option_integer(call, "baseDir");
        if (!base) return Failure{base.error()};
        if (!base.value()) return fail(forbidden_text(raw.value()));
        auto folder = base_directory(app.paths(), *base.value());
        if (!folder) return Failure{folder.error()};
        path = folder.value() / path;
    }
    auto confined = confine(app.paths(), path, kAppFolders, access);
    if (!confined || !scope_admits(call.scopes, confined->resolved.string()))
        return fail(forbidden_text(raw.value()));
    return confined->path;
}

// Closes a descriptor on every path out of a read or write.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

Result<std::string> read_whole(const fs::path& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return os_failure("failed to open file", path, errno);
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got == 0) return content;
        if (got < 0) {
            if (errno == EINTR) continue;
            return os_failure("failed to read file", path, errno);
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

Status write_whole(const fs::path& path, std::string_view data) {
    FileDescriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (file.fd < 0) return os_failure("failed to open file", path, errno);
    while (!data.empty()) {
        ssize_t put = ::write(file.fd, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return os_failure("failed to write file", path, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    int fd = std::exchange(file.fd, -1);
    if (::close(fd) != 0) return os_failure("failed to write file", path, errno);
    return ok();
}

Result<json> exists(AppHandle& app, const PluginCall& call) {
    auto path = allowed_path(app, call, "path", Access::read);
    if (!path) return Failure{path.error()};
    std::error_code ec;
    bool found = fs::exists(path.value(), ec);
    if (ec) return os_failure("failed to check", path.value(), ec.value());
    return json(found);
}

Result<json> mkdir(AppHandle& app, const PluginCall& call) {
    auto path = allowed_path(app, call, "path", Access::write);
    if (!path) return Failure{path.error()};
    auto recursive = option_flag(call, "recursive");
    if (!recursive) return Failure{recursive.error()};
    if (recursive.value().value_or(false)) {
        std::error_code ec;
        fs::create_directories(path.value(), ec);
        if (ec) return os_failure("failed to create directory", path.value(), ec.value());
    } else if (::mkdir(path.value().c_str(), 0777) != 0) {
        return os_failure("failed to create directory", path.value(), errno);
    }
    return json(nullptr);
}

Result<json> read_dir(AppHandle& app, const PluginCall& call) {
    auto path = allowed_path(app, call, "path", Access::read);
    if (!path) return Failure{path.error()};
    std::error_code ec;
    fs::directory_iterator it(path.value(), ec);
    json entries = json::array();
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Links are reported as links, so a walk never follows one out of the folder.
        std::error_code type_ec;
        auto type = it->symlink_status(type_ec).type();
        entries.push_back({{"name", valid_utf8(it->path().filename().native())},
                           {"isDirectory", type == fs::file_type::directory},
                           {"isFile", type == fs::file_type::regular},
                           {"isSymlink", type == fs::file_type::symlink}});
    }
    if (ec) return os_failure("failed to read directory", path.value(), ec.value());
    return entries;
}

Result<json> read_file(AppHandle& app, const PluginCall& call) {
    auto path = allowed_path(app, call, "path", Access::read);
    if (!path) return Failure{path.error()};
    auto content = read_whole(path.value());
    if (!content) return Failure{content.error()};
    const auto& bytes = content.value();
    json array = json::array();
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
    if (!g_utf8_validate_len(content.value().data(), content.value().size(), nullptr))
        return fail("failed to read file " + path.value().string() + ": not valid UTF-8 text");
    return json(std::move(content).value());
}

Result<json> remove(AppHandle& app, const PluginCall& call) {
    auto path = allowed_path(app, call, "path", Access::entry);
    if (!path) return Failure{path.error()};
    auto recursive = option_flag(call, "recursive");
    if (!recursive) return Failure{recursive.error()};
    std::error_code ec;
    auto type = fs::symlink_status(path.value(), ec).type();
    if (type == fs::file_type::not_found)
        return os_failure("failed to remove", path.value(), ENOENT);
    if (ec) return os_failure("failed to remove", path.value(), ec.value());
    if (type != fs::file_type::directory) {
        if (::unlink(path.value().c_str()) != 0)
            return os_failure("failed to remove", path.value(), errno);
    } else if (recursive.value().value_or(false)) {
        fs::remove_all(path.value(), ec);
        if (ec) return os_failure("failed to remove", path.value(), ec.value());
    } else if (::rmdir(path.value().c_str()) != 0) {
        return os_failure("failed to remove", path.value(), errno);
    }
    return json(nullptr);
}

Result<json> rename(AppHandle& app, const PluginCall& call) {
    auto from = allowed_path(app, call, "oldPath", Access::entry);
    if (!from) return Failure{from.error()};
    auto to = allowed_path(app, call, "newPath", Access::entry);
    if (!to) return Failure{to.error()};
    std::error_code ec;
    fs::rename(from.value(), to.value(), ec);
    if (ec)
        return fail("failed to rename " + from.value().string() + " to " + to.value().string() +
                    ": " + os_error_text(ec.value()));
    return json(nullptr);
}

Result<json> write_file(AppHandle& app, const PluginCall& call) {
    auto path = allowed_path(app, call, "path", Access::write);
    if (!path) return Failure{path.error()};
    const json* data = find_arg(call, "data");
    if (!data) return invalid_args(call, "data", "command write_file missing required key data");
    std::string bytes;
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
    auto written = write_whole(path.value(), bytes);
    if (!written) return Failure{written.error()};
    return json(nullptr);
}

}  // namespace

std::unique_ptr<shell::Plugin> make_fs_plugin() {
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
