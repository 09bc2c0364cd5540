// A process answers to the name it was started under: its kernel name (`comm`), the last
// component of argv[0] (programs run through a Windows compatibility layer carry `\` paths there),
// or the file name of its executable. The list is read afresh from /proc at every call.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "file_descriptor.hpp"
#include "quorvane/commands/commands.hpp"

namespace quorvane::commands {
namespace {

constexpr const char* kNotFound = "No process with that name was found";
// The kernel keeps at most this many bytes of a name in `comm`; a name of this length may have
// been cut from a longer one, so it cannot prove a match on its own.
constexpr size_t kCommLength = 15;
// argv[0] is a path; nothing longer is a name anyone launches.
constexpr size_t kArgumentLimit = 64 * 1024;

struct DirectoryDeleter {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// Reads `file` below the process folder up to the first NUL (or `limit` bytes); empty when the
// process is gone or the file is not readable.
std::string read_until_nul(int process_folder, const char* file, size_t limit) {
    FileDescriptor fd(::openat(process_folder, file, O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd.valid()) return text;
    char chunk[4096];
    while (text.size() < limit) {
        ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
        if (text.find('\0') != std::string::npos) break;
    }
    if (auto end = text.find('\0'); end != std::string::npos) text.resize(end);
    return text;
}

std::string_view last_component(std::string_view path, const char* separators) {
    auto cut = path.find_last_of(separators);
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool process_has_name(int process_folder, std::string_view name) {
    std::string comm = read_until_nul(process_folder, "comm", 64);
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm.size() < kCommLength && comm == name) return true;

    const std::string argv0 = read_until_nul(process_folder, "cmdline", kArgumentLimit);
    if (last_component(argv0, "/\\") == name) return true;

    // Other users' executables are unreadable without privilege; comm and argv[0] still are.
    char target[4096];
    ssize_t length = ::readlinkat(process_folder, "exe", target, sizeof target);
    if (length > 0 && static_cast<size_t>(length) < sizeof target) {
        if (last_component(std::string_view(target, static_cast<size_t>(length)), "/") == name) {
            return true;
        }
    }
    return false;
}

bool is_process_id(const char* text) {
    if (*text == '\0') return false;
    for (; *text; ++text) {
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    }
    return true;
}

}  // namespace

Status check_processes(std::string_view name) {
    // An empty name would match kernel threads, whose argv is empty.
    if (name.empty()) return fail(kNotFound);
    std::unique_ptr<DIR, DirectoryDeleter> proc(::opendir("/proc"));
    if (!proc) return fail(kNotFound);
    const int proc_fd = ::dirfd(proc.get());
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!is_process_id(entry->d_name)) continue;
        // A process that ends during the scan simply leaves nothing to read.
        FileDescriptor folder(::openat(proc_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.valid() && process_has_name(folder.get(), name)) return ok();
    }
    return fail(kNotFound);
}

}  // namespace quorvane::commands
