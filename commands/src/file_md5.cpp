// MD5 of a file, or of a folder as the concatenated content of the files below it in byte order of
// their names, depth first. Only regular files are read: a FIFO or a device could block or never
// end, and a link inside a folder could lead the walk out of it or round in a circle.
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file_descriptor.hpp"
#include "quorvane/commands/commands.hpp"

namespace quorvane::commands {
namespace {

constexpr const char* kPathMissing = "Path doesn't exist";
constexpr const char* kDigestFailed = "MD5 failed";
constexpr size_t kReadBuffer = 128 * 1024;

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct DirectoryDeleter {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

class Digest {
  public:
    Digest() : context_(EVP_MD_CTX_new()), buffer_(kReadBuffer) {
        ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) == 1;
    }

    // Feeds an opened file that must be regular (checked on the descriptor itself, so a file
    // swapped for something else after the caller looked at it is not read).
    bool add_file(const FileDescriptor& file) {
        struct stat info;
        return file.valid() && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) &&
               add_regular(file);
    }

    // Feeds an opened file known to be regular.
    bool add_regular(const FileDescriptor& file) {
        if (!ok_) return false;
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        for (;;) {
            ssize_t got = ::read(file.get(), buffer_.data(), buffer_.size());
            if (got == 0) return true;
            if (got < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (EVP_DigestUpdate(context_.get(), buffer_.data(), static_cast<size_t>(got)) != 1) {
                return false;
            }
        }
    }

    // Takes ownership of `folder`, an open folder descriptor.
    bool add_folder(FileDescriptor folder) {
        std::vector<std::string> names;
        {
            int listing_fd = ::dup(folder.get());
            if (listing_fd < 0) return false;
            std::unique_ptr<DIR, DirectoryDeleter> listing(::fdopendir(listing_fd));
            if (!listing) {
                ::close(listing_fd);
                return false;
            }
            errno = 0;
            while (const dirent* entry = ::readdir(listing.get())) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(std::move(name));
            }
            if (errno != 0) return false;
        }
        // std::string compares as unsigned bytes.
        std::sort(names.begin(), names.end());

        for (const auto& name : names) {
            struct stat info;
            // An entry that vanished since the listing fails the digest: the content is not whole.
            if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                return false;
            }
            if (S_ISDIR(info.st_mode)) {
                FileDescriptor sub(::openat(folder.get(), name.c_str(),
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!sub.valid() || !add_folder(std::move(sub))) return false;
            } else if (S_ISREG(info.st_mode)) {
                FileDescriptor file(::openat(folder.get(), name.c_str(), kReadFlags | O_NOFOLLOW));
                if (!add_file(file)) return false;
            }
            // Links, FIFOs, sockets and devices have no content of their own to add.
        }
        return true;
    }

    std::string hex() {
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!ok_ || EVP_DigestFinal_ex(context_.get(), bytes, &length) != 1) return {};
        static const char kDigits[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            text.push_back(kDigits[bytes[i] >> 4]);
            text.push_back(kDigits[bytes[i] & 0xf]);
        }
        return text;
    }

  private:
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context_;
    std::vector<char> buffer_;
    bool ok_ = false;
};

}  // namespace

Result<std::string> get_file_md5(FileDescriptor opened) {
    struct stat info;
    if (!opened.valid() || ::fstat(opened.get(), &info) != 0) return fail(kPathMissing);

    Digest digest;
    bool read_whole = false;
    if (S_ISDIR(info.st_mode)) {
        read_whole = digest.add_folder(std::move(opened));
    } else if (S_ISREG(info.st_mode)) {
        read_whole = digest.add_regular(opened);
    }
    if (!read_whole) return fail(kDigestFailed);
    std::string hex = digest.hex();
    if (hex.empty()) return fail(kDigestFailed);
    return hex;
}

}  // namespace quorvane::commands
