// A process answers to the name it was started under: its kernel name (`comm`), the last
// component of argv[0] (programs run through a Windows compatibility layer carry `\` paths there),
// or the file name of its executable. The list is read afresh from /proc at every call.
//
// The launcher asks twice a second for as long as it runs, and most processes on a machine answer
// to none of the names, so the scan is kept to as few system calls as the answer allows: each
// file is opened by its path below /proc and read once into a buffer on the stack, and argv[0] is
// read only for processes that have memory (kernel threads and ended processes have none, so
// theirs is empty).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// "PID/file", relative to /proc.
class ProcessFile {
  public:
    explicit ProcessFile(std::string_view process) : length_(process.size()) {
        std::memcpy(path_, process.data(), length_);
        path_[length_++] = '/';
    }
    const char* operator()(const char* file) {
        std::memcpy(path_ + length_, file, std::strlen(file) + 1);
        return path_;
    }

  private:
    // A process id has at most ten digits; the longest file name is "cmdline".
    char path_[32];
    size_t length_;
};

ssize_t read_some(int fd, char* buffer, size_t size) {
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

// The kernel name; empty when the process is gone.
std::string_view read_comm(int proc, const char* path, char (&buffer)[64]) {
    FileDescriptor fd(::openat(proc, path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return {};
    // The kernel hands the whole name, at most 16 bytes with its line end, to one read.
    const ssize_t got = read_some(fd.get(), buffer, sizeof buffer);
    std::string_view comm(buffer, got > 0 ? static_cast<size_t>(got) : 0);
    if (!comm.empty() && comm.back() == '\n') comm.remove_suffix(1);
    return comm;
}

std::string_view last_component(std::string_view path, const char* separators) {
    auto cut = path.find_last_of(separators);
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Whether the last component of argv[0] is `name`.
bool argv0_has_name(int proc, const char* path, std::string_view name) {
    FileDescriptor fd(::openat(proc, path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    // One read serves any ordinary argv[0]; a longer one is gathered on the heap up to the limit.
    char chunk[4096];
    ssize_t got = read_some(fd.get(), chunk, sizeof chunk);
    if (got <= 0) return false;
    std::string_view first(chunk, static_cast<size_t>(got));
    if (auto end = first.find('\0'); end != std::string_view::npos) {
        return last_component(first.substr(0, end), "/\\") == name;
    }
    std::string text(first);
    while (text.size() < kArgumentLimit) {
        got = read_some(fd.get(), chunk, sizeof chunk);
        if (got <= 0) break;
        text.append(chunk, static_cast<size_t>(got));
        if (text.find('\0', text.size() - static_cast<size_t>(got)) != std::string::npos) break;
    }
    if (auto end = text.find('\0'); end != std::string::npos) text.resize(end);
    return last_component(text, "/\\") == name;
}

bool process_has_name(int proc, std::string_view process, std::string_view name) {
    ProcessFile file(process);

    // Other users' executables are unreadable without privilege; comm and argv[0] still are.
    char target[4096];
    const ssize_t length = ::readlinkat(proc, file("exe"), target, sizeof target);
    if (length > 0 && static_cast<size_t>(length) < sizeof target &&
        last_component(std::string_view(target, static_cast<size_t>(length)), "/") == name) {
        return true;
    }
    // No executable at all: a kernel thread or an ended process, which have no argv either.
    const bool has_memory = length >= 0 || errno != ENOENT;

    char buffer[64];
    const std::string_view comm = read_comm(proc, file("comm"), buffer);
    if (comm.size() < kCommLength && comm == name) return true;

    return has_memory && argv0_has_name(proc, file("cmdline"), name);
}

bool is_process_id(const char* text) {
    const size_t length = std::strlen(text);
    if (length == 0 || length > 10) return false;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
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
        // A process that ends during the scan simply leaves nothing to read.
        if (is_process_id(entry->d_name) && process_has_name(proc_fd, entry->d_name, name)) {
            return ok();
        }
    }
    return fail(kNotFound);
}

}  // namespace quorvane::commands
