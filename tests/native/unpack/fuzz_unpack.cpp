// libFuzzer entry for the 7z reader: any bytes as an archive. Faults are crashes, sanitizer
// reports, leaks, and anything written next to the destination instead of inside it.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "sevenzip_archive.hpp"
#include "sevenzip_extract.hpp"

namespace {

namespace fs = std::filesystem;
namespace sz = quorvane::commands::sevenzip;

// Archives that legitimately expand to a lot of data are slow, not faulty: skip their extraction.
constexpr std::uint64_t kMaxOutput = std::uint64_t{16} << 20;

const fs::path& sandbox() {
    static const fs::path root = [] {
        std::string pattern = (fs::temp_directory_path() / "qv-unpack-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) abort();
        return fs::path(pattern);
    }();
    return root;
}

bool small_enough(const fs::path& archive) {
    try {
        const sz::ArchiveFile file(archive);
        const sz::Archive parsed = sz::read_archive(file);
        std::uint64_t total = 0;
        for (const sz::Folder& folder : parsed.streams.folders) {
            total += folder.unpack_sizes.empty() ? 0 : folder.unpack_size();
            if (total > kMaxOutput) return false;
        }
    } catch (const sz::Error&) {
    }
    return true;
}

void expect_only(const fs::path& folder, std::initializer_list<const char*> names) {
    for (const auto& item : fs::directory_iterator(folder)) {
        const fs::path name = item.path().filename();
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            std::fprintf(stderr, "written outside the destination: %s\n", item.path().c_str());
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path archive = sandbox() / "input.7z";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (!small_enough(archive)) return 0;
    const fs::path box = sandbox() / "box";
    fs::create_directories(box);
    (void)sz::extract(archive, box / "dest");

    expect_only(box, {"dest"});
    expect_only(sandbox(), {"input.7z", "box"});
    if (fs::exists(box / "dest")) {
        for (const auto& item : fs::recursive_directory_iterator(box / "dest")) {
            if (item.is_symlink() || item.path().filename().string().starts_with(".qv-unpack-")) {
                std::fprintf(stderr, "link or leftover temporary file: %s\n", item.path().c_str());
                abort();
            }
        }
    }
    fs::remove_all(box);
    return 0;
}
