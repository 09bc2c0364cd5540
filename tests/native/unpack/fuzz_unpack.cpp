// libFuzzer entry for the 7z reader: any bytes as an archive. Faults are crashes, sanitizer
// reports, leaks, and anything written next to the destination instead of inside it.
#include <fcntl.h>
#include <lzma.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

void store_le32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Mutated headers almost never keep their checksums; sealing them again lets the fuzzer reach
// the parser behind them. (Checksum failures themselves are covered by the unit tests.)
void reseal(std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 32 || bytes[0] != '7' || bytes[1] != 'z') return;
    const std::uint64_t offset = load_le64(&bytes[12]);
    const std::uint64_t size = load_le64(&bytes[20]);
    const std::uint64_t body = bytes.size() - 32;
    if (offset <= body && size <= body - offset) {
        store_le32(&bytes[28], lzma_crc32(&bytes[32 + offset], size, 0));
    }
    store_le32(&bytes[8], lzma_crc32(&bytes[12], 20, 0));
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
        std::vector<std::uint8_t> bytes(data, data + size);
        reseal(bytes);
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    if (!small_enough(archive)) return 0;
    const fs::path box = sandbox() / "box";
    fs::create_directories(box);
    (void)sz::extract(
        quorvane::FileDescriptor(::open(archive.c_str(), quorvane::commands::kReadFlags)),
        {box / "dest"});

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
