#pragma once
// Helpers for the unpack tests: the 7zz tool, file trees and archive surgery.
#include <gtest/gtest.h>
#include <lzma.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quorvane/commands/commands.hpp"
#include "scratch_folder.hpp"

namespace quorvane::test {

namespace fs = std::filesystem;

inline std::string shell_quote(const std::string& arg) {
    std::string quoted = "'";
    for (const char c : arg) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Runs 7zz in `cwd` and answers its standard output; a non-zero exit fails the test.
inline std::string sevenzip(const std::vector<std::string>& args, const fs::path& cwd) {
    std::string command = "cd " + shell_quote(cwd.string()) + " && " QV_7ZZ " -bso1 -bse1 -bsp0";
    for (const std::string& arg : args) command += " " + shell_quote(arg);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed");
    std::string output;
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

// Every path below `root` with its kind and content: equal maps mean equal trees.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(item.path(), root).string();
        if (item.is_symlink()) {
            tree[relative] = "link";
        } else if (item.is_directory()) {
            tree[relative] = "folder";
        } else {
            tree[relative] = "file:" + read_file(item.path());
        }
    }
    return tree;
}

// Deterministic content of three kinds: x86 machine code (so branch filters have work), text and
// noise, interleaved in 4 KiB runs for "mixed".
inline std::string machine_code(std::size_t size) {
    static const std::string code = read_file(QV_7ZZ);
    std::string out;
    while (out.size() < size) out += code.substr(0, size - out.size());
    return out;
}

inline std::string text(std::size_t size) {
    std::string out;
    for (unsigned line = 0; out.size() < size; ++line) {
        out += "line " + std::to_string(line) + " of the sample text, " +
               std::to_string(line * 7919u % 1000u) + "\n";
    }
    out.resize(size);
    return out;
}

inline std::string noise(std::size_t size, std::uint64_t seed = 88172645463325252ull) {
    std::string out(size, '\0');
    for (char& c : out) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        c = static_cast<char>(seed);
    }
    return out;
}

inline std::string mixed(std::size_t size) {
    std::string out;
    for (unsigned run = 0; out.size() < size; ++run) {
        const std::size_t n = std::min<std::size_t>(4096, size - out.size());
        out += run % 3 == 0 ? machine_code(n) : run % 3 == 1 ? text(n) : noise(n, run + 1);
    }
    return out;
}

inline std::uint32_t crc32(const std::string& bytes, std::size_t offset, std::size_t size) {
    return lzma_crc32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset, size, 0);
}

inline void store_le32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

inline std::uint64_t load_le64(const std::string& bytes, std::size_t offset) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
}

// Recomputes both header checksums after the plain (-mhc=off) header was edited.
inline void reseal(std::string& archive) {
    const std::size_t header = 32 + static_cast<std::size_t>(load_le64(archive, 12));
    const std::size_t header_size = static_cast<std::size_t>(load_le64(archive, 20));
    store_le32(archive, 28, crc32(archive, header, header_size));
    store_le32(archive, 8, crc32(archive, 12, 20));
}

inline std::string utf16(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Renames an entry of a plain-header archive in place; both names have the same length.
inline void rename_entry(const fs::path& archive, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = read_file(archive);
    const std::size_t header = 32 + static_cast<std::size_t>(load_le64(bytes, 12));
    const std::size_t at = bytes.find(utf16(from) + std::string(2, '\0'), header);
    ASSERT_NE(at, std::string::npos) << "name not found in a plain header: " << from;
    bytes.replace(at, from.size() * 2, utf16(to));
    reseal(bytes);
    write_file(archive, bytes);
}

// What unpack_archive answered ("" for success) and why, as it wrote that to standard error.
struct Unpacked {
    std::string answer;
    std::string detail;
};

inline Unpacked unpack(const fs::path& archive, const commands::UnpackPlace& place) {
    ::testing::internal::CaptureStderr();
    const Status result = commands::unpack_archive(archive, place);
    return {result.ok() ? "" : result.error(), ::testing::internal::GetCapturedStderr()};
}

}  // namespace quorvane::test
