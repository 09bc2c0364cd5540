/*
 * Parses a 7z archive's headers from an open regular file into an Archive: its entries with names,
 * attributes and times, and the streams and folders that hold their data. read_archive checks the
 * fixed start header, reads and checksums the next header, and, while that header is an encoded
 * one, decodes it through sevenzip_decoder and parses the result again, up to kMaxHeaderLayers
 * times. A bounds-checked Reader walks each header in memory and throws Error through malformed on
 * any overrun or inconsistency. read_streams_info builds packed stream offsets, folders and
 * substream sizes and checksums, read_files_info builds the entries, and assign_streams then gives
 * each entry with data its size, checksum and folder in stream order.
 */
#include "sevenzip_archive.hpp"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "quorvane/commands/commands.hpp"
#include "sevenzip_decoder.hpp"

namespace quorvane::commands::sevenzip {

namespace {

constexpr std::array<std::uint8_t, 6> kSignature{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// The start header is 32 bytes; packed stream positions and the next header offset are both
// counted from its end, so they are added to this size to get file offsets.
constexpr std::size_t kSignatureHeaderSize = 32;
// Headers are held in memory; a compressed header may not claim more than this.
constexpr std::uint64_t kMaxHeaderSize = std::uint64_t{512} << 20;
// A compressed header holding another compressed header is legal; a chain longer than this is not
// something 7-Zip writes.
constexpr int kMaxHeaderLayers = 4;
// Caps on counts taken from the header, so a forged count cannot drive large allocations or loops.
constexpr std::uint64_t kMaxCoders = 64;
constexpr std::uint64_t kMaxCoderStreams = 64;

enum Id : std::uint64_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kAnti = 0x10,
    kName = 0x11,
    kATime = 0x13,
    kMTime = 0x14,
    kWinAttributes = 0x15,
    kEncodedHeader = 0x17,
};

// Every header inconsistency ends parsing through this throw; no parser below returns partial
// results.
[[noreturn]] void malformed(const char* what) {
    throw Error(std::string("malformed header: ") + what);
}

// Little-endian, built byte by byte so the host's byte order and alignment do not matter.
std::uint32_t load_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint64_t load_le64(const std::uint8_t* p) {
    return std::uint64_t{load_le32(p)} | std::uint64_t{load_le32(p + 4)} << 32;
}

// liblzma's CRC-32 with a starting value of 0, used for the start header, the next header and
// decoded headers.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    return lzma_crc32(data, size, 0);
}

// Bounds-checked cursor over a header held in memory.
class Reader {
  public:
    // Borrows the bytes; the buffer must outlive this reader and any pointer or sub reader taken
    // from it.
    Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
    bool at_end() const { return p_ == end_; }

    std::uint8_t byte() {
        need(1);
        return *p_++;
    }

    // Returns a pointer into the borrowed buffer rather than a copy; need runs first, so a
    // truncated header throws before the cursor moves.
    const std::uint8_t* bytes(std::uint64_t size) {
        need(size);
        const std::uint8_t* at = p_;
        p_ += size;
        return at;
    }

    std::uint32_t u32() { return load_le32(bytes(4)); }
    std::uint64_t u64() { return load_le64(bytes(8)); }

    // The 7z variable-length number: the leading one bits of the first byte count the extra
    // bytes, which hold the low part of the value.
    std::uint64_t number() {
        // Example: bytes 0x81 0x02 give one extra byte 0x02, then the first byte's remaining bits
        // 0x01 shifted above it, 0x102 = 258; a first byte below 0x80 is the value itself, and
        // 0xFF reads eight extra bytes as the whole value.
        const std::uint8_t first = byte();
        std::uint64_t value = 0;
        std::uint8_t mask = 0x80;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                const std::uint64_t high = first & (mask - 1u);
                return value | (high << (8 * i));
            }
            value |= std::uint64_t{byte()} << (8 * i);
            mask >>= 1;
        }
        return value;
    }

    // A count of items that each take at least `min_item_bytes` of what remains.
    std::size_t count(std::size_t min_item_bytes = 1) {
        // Example: with 10 bytes left and min_item_bytes 2, a count of 6 is refused because 6 > 10
        // / 2; this keeps later vectors sized by the count proportional to the real header.
        const std::uint64_t n = number();
        if (min_item_bytes != 0 && n > remaining() / min_item_bytes) malformed("count too large");
        return static_cast<std::size_t>(n);
    }

    // The sub reader covers exactly `size` bytes and this reader moves past them, so a property
    // parser that stops early still leaves the outer cursor at the next property.
    Reader sub(std::uint64_t size) { return Reader(bytes(size), static_cast<std::size_t>(size)); }

    // A property here is its byte length as a number followed by that many bytes.
    void skip_property() { bytes(number()); }

  private:
    // Compares against what remains instead of computing p_ + size, so a huge size cannot form a
    // pointer beyond the buffer.
    void need(std::uint64_t size) const {
        if (size > remaining()) malformed("truncated");
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

// Skips properties this reader has no use for until `id` comes.
void wait_for(Reader& r, std::uint64_t id) {
    // Reaching kEnd first means the required property was absent, which is malformed.
    for (;;) {
        const std::uint64_t type = r.number();
        if (type == id) return;
        if (type == kEnd) malformed("expected property missing");
        r.skip_property();
    }
}

// Bits are packed highest first: bit i is in byte i / 8 under mask 0x80 >> (i % 8), so 10 bits
// take 2 bytes with the last 6 bits of the second unused.
std::vector<bool> read_bits(Reader& r, std::size_t count) {
    if (count / 8 > r.remaining()) malformed("bit vector truncated");
    std::vector<bool> bits(count);
    std::uint8_t current = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 8 == 0) current = r.byte();
        bits[i] = (current & (0x80u >> (i % 8))) != 0;
    }
    return bits;
}

// A vector preceded by an "all are defined" byte.
std::vector<bool> read_defined(Reader& r, std::size_t count) {
    // A nonzero first byte means every item is defined and no bit vector follows.
    if (r.byte() != 0) return std::vector<bool>(count, true);
    return read_bits(r, count);
}

// Only defined entries have a 4-byte checksum in the data; the others stay empty in the result.
std::vector<std::optional<std::uint32_t>> read_digests(Reader& r, std::size_t count) {
    const std::vector<bool> defined = read_defined(r, count);
    std::vector<std::optional<std::uint32_t>> digests(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (defined[i]) digests[i] = r.u32();
    }
    return digests;
}

// Packed streams lie back to back starting at 32 + pack_pos. Example: pack_pos 0 and sizes 100 and
// 50 give offsets 32 and 132, and both must end within file_size.
void read_pack_info(Reader& r, std::uint64_t file_size, StreamsInfo& info) {
    const std::uint64_t pack_pos = r.number();
    const std::size_t count = r.count();
    wait_for(r, kSize);
    std::uint64_t offset = kSignatureHeaderSize + pack_pos;
    if (offset < pack_pos) malformed("pack position");
    info.packed.resize(count);
    for (PackedStream& stream : info.packed) {
        stream.offset = offset;
        stream.size = r.number();
        // Written as two comparisons so offset + size is never computed where it could overflow.
        if (stream.size > file_size || offset > file_size - stream.size) {
            throw Error("archive truncated: packed data beyond the end of the file");
        }
        offset += stream.size;
    }
    for (;;) {
        const std::uint64_t type = r.number();
        if (type == kEnd) break;
        if (type == kCrc) {
            read_digests(r, count);  // the decoded data carries its own checksums
        } else {
            r.skip_property();
        }
    }
}

// A folder is a chain of coders joined by bind pairs; the coder in streams left unbound are the
// ones fed from packed streams.
Folder read_folder(Reader& r) {
    Folder folder;
    const std::uint64_t num_coders = r.number();
    if (num_coders == 0 || num_coders > kMaxCoders) malformed("coder count");
    std::uint64_t total_in = 0;
    for (std::uint64_t i = 0; i < num_coders; ++i) {
        const std::uint8_t flags = r.byte();
        if ((flags & 0xC0) != 0) throw Error("unsupported coder flags");
        Coder coder;
        // Low four bits give the method id length; bit 0x10 says stream counts follow and bit 0x20
        // says properties follow.
        const std::size_t id_size = flags & 0x0F;
        if (id_size > 8) malformed("method id size");
        const std::uint8_t* id = r.bytes(id_size);
        coder.method.assign(id, id + id_size);
        if ((flags & 0x10) != 0) {
            const std::uint64_t in = r.number();
            const std::uint64_t out = r.number();
            if (in == 0 || in > kMaxCoderStreams) malformed("coder stream count");
            if (out != 1) throw Error("unsupported: coder with several output streams");
            coder.num_in_streams = static_cast<std::uint32_t>(in);
        }
        if ((flags & 0x20) != 0) {
            const std::uint64_t size = r.number();
            const std::uint8_t* props = r.bytes(size);
            coder.properties.assign(props, props + size);
        }
        total_in += coder.num_in_streams;
        folder.coders.push_back(std::move(coder));
    }
    // Coders in one folder form a tree, so n coders always have n - 1 bind pairs joining an output
    // to an input.
    const std::uint64_t num_bind_pairs = num_coders - 1;
    // Requires at least one input left over after the bind pairs, or nothing would read packed
    // data.
    if (total_in < num_bind_pairs + 1) malformed("no packed stream");
    std::vector<bool> in_bound(total_in, false);
    std::vector<bool> out_bound(num_coders, false);
    for (std::uint64_t i = 0; i < num_bind_pairs; ++i) {
        const std::uint64_t in = r.number();
        const std::uint64_t out = r.number();
        if (in >= total_in || out >= num_coders || in_bound[in] || out_bound[out]) {
            malformed("bind pair");
        }
        in_bound[in] = out_bound[out] = true;
        folder.bind_pairs.push_back(
            {static_cast<std::uint32_t>(in), static_cast<std::uint32_t>(out)});
    }
    const std::uint64_t num_packed = total_in - num_bind_pairs;
    // Example: two coders of one input each give total_in 2 and one bind pair, so one packed
    // stream, and its index is the one input no bind pair took, found without reading it from the
    // header.
    if (num_packed == 1) {
        const auto free_in = std::find(in_bound.begin(), in_bound.end(), false);
        folder.packed_in_streams.push_back(
            static_cast<std::uint32_t>(std::distance(in_bound.begin(), free_in)));
    } else {
        for (std::uint64_t i = 0; i < num_packed; ++i) {
            const std::uint64_t in = r.number();
            if (in >= total_in || in_bound[in]) malformed("packed stream index");
            in_bound[in] = true;
            folder.packed_in_streams.push_back(static_cast<std::uint32_t>(in));
        }
    }
    return folder;
}

// Folders are listed first, then one unpack size per coder for every folder, then optional folder
// checksums, in this order.
void read_unpack_info(Reader& r, StreamsInfo& info) {
    wait_for(r, kFolder);
    // Each folder takes at least two bytes (coder count and coder flags), which bounds the count
    // against the remaining header.
    const std::size_t count = r.count(2);
    if (r.byte() != 0) throw Error("unsupported: folders stored outside the header");
    info.folders.reserve(count);
    for (std::size_t i = 0; i < count; ++i) info.folders.push_back(read_folder(r));
    wait_for(r, kCodersUnpackSize);
    for (Folder& folder : info.folders) {
        for (std::size_t i = 0; i < folder.coders.size(); ++i) {
            folder.unpack_sizes.push_back(r.number());
        }
        // Called for its throw only; its result is not needed here.
        folder.main_coder();  // rejects a folder without a final output
    }
    for (;;) {
        const std::uint64_t type = r.number();
        if (type == kEnd) break;
        if (type == kCrc) {
            const auto digests = read_digests(r, info.folders.size());
            for (std::size_t i = 0; i < digests.size(); ++i) info.folders[i].crc = digests[i];
        } else {
            r.skip_property();
        }
    }
}

// Without a kNumUnpackStream list, each folder keeps the num_substreams its Folder struct starts
// with.
void read_substreams_info(Reader& r, StreamsInfo& info) {
    std::uint64_t type = r.number();
    if (type == kNumUnpackStream) {
        for (Folder& folder : info.folders) folder.num_substreams = r.number();
        type = r.number();
    }
    for (const Folder& folder : info.folders) {
        if (folder.num_substreams == 0) continue;
        if (folder.num_substreams > 1 && type != kSize) malformed("substream sizes missing");
        std::uint64_t sum = 0;
        // Only n - 1 sizes are stored; the last is what the folder leaves. Example: unpack size
        // 1000 with three substreams of listed sizes 200 and 300 gives a last size of 500.
        for (std::uint64_t i = 1; i < folder.num_substreams; ++i) {
            const std::uint64_t size = r.number();  // consumes input, so the loop is bounded
            sum += size;
            if (sum < size) malformed("substream sizes overflow");
            info.substream_sizes.push_back(size);
        }
        if (sum > folder.unpack_size()) malformed("substreams larger than their folder");
        info.substream_sizes.push_back(folder.unpack_size() - sum);
    }
    if (type == kSize) type = r.number();

    // Single-stream folders with a folder checksum already have theirs; the kCRC list covers
    // every other stream.
    std::uint64_t unknown = 0;
    // Example: folders with 1 substream and a checksum, 3 substreams, and 1 substream without a
    // checksum give unknown = 4, the count the kCrc list must hold.
    for (const Folder& folder : info.folders) {
        if (!(folder.num_substreams == 1 && folder.crc)) unknown += folder.num_substreams;
    }
    std::vector<std::optional<std::uint32_t>> listed;
    for (;;) {
        if (type == kEnd) break;
        if (type == kCrc) {
            // Each listed checksum needs at least one bit of the defined vector, so a count above
            // eight per remaining byte cannot be real.
            if (unknown > r.remaining() * 8) malformed("checksum count");
            listed = read_digests(r, static_cast<std::size_t>(unknown));
        } else {
            r.skip_property();
        }
        type = r.number();
    }
    std::size_t next = 0;
    for (const Folder& folder : info.folders) {
        if (folder.num_substreams == 1 && folder.crc) {
            info.substream_crcs.push_back(folder.crc);
            continue;
        }
        for (std::uint64_t i = 0; i < folder.num_substreams; ++i) {
            // Streams the kCrc list does not cover, or all of them when it is absent, get no
            // checksum.
            info.substream_crcs.push_back(next < listed.size() ? listed[next] : std::nullopt);
            ++next;
        }
    }
}

// Each section is optional, but they may appear only in this order and must be closed by kEnd.
StreamsInfo read_streams_info(Reader& r, std::uint64_t file_size) {
    StreamsInfo info;
    std::uint64_t type = r.number();
    if (type == kPackInfo) {
        read_pack_info(r, file_size, info);
        type = r.number();
    }
    if (type == kUnpackInfo) {
        read_unpack_info(r, info);
        type = r.number();
    }
    bool have_substreams = false;
    if (type == kSubStreamsInfo) {
        read_substreams_info(r, info);
        have_substreams = true;
        type = r.number();
    }
    if (type != kEnd) malformed("streams info");
    // With no substreams section, each folder holds exactly one stream of the folder's full unpack
    // size and checksum.
    if (!have_substreams) {
        for (const Folder& folder : info.folders) {
            info.substream_sizes.push_back(folder.unpack_size());
            info.substream_crcs.push_back(folder.crc);
        }
    }
    // Folders take packed streams in order; first_packed is where this folder's run starts in
    // info.packed.
    std::size_t packed = 0;
    for (Folder& folder : info.folders) {
        folder.first_packed = packed;
        packed += folder.packed_in_streams.size();
    }
    if (packed > info.packed.size()) malformed("folders use more packed streams than listed");
    return info;
}

// Names: UTF-16LE, each ended by a zero unit; converted to UTF-8.
std::vector<std::string> read_names(Reader& r, std::size_t count) {
    // A nonzero byte would point to names kept in another stream, which this reader does not
    // support.
    if (r.byte() != 0) throw Error("unsupported: names stored outside the header");
    std::vector<std::string> names(count);
    for (std::string& name : names) {
        for (;;) {
            const std::uint8_t* unit = r.bytes(2);
            std::uint32_t c = unit[0] | unit[1] << 8;
            if (c == 0) break;
            // A high surrogate must be followed by a low one. Example: 0xD800 then 0xDC00 gives
            // 0x10000 + 0 + 0 = 0x10000, encoded below as four UTF-8 bytes.
            if (c >= 0xD800 && c <= 0xDBFF) {
                const std::uint8_t* low_unit = r.bytes(2);
                const std::uint32_t low = low_unit[0] | low_unit[1] << 8;
                if (low < 0xDC00 || low > 0xDFFF) malformed("name encoding");
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                malformed("name encoding");
            }
            // Standard UTF-8 encoding in one to four bytes depending on the code point's range.
            if (c < 0x80) {
                name += static_cast<char>(c);
            } else if (c < 0x800) {
                name += static_cast<char>(0xC0 | c >> 6);
                name += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                name += static_cast<char>(0xE0 | c >> 12);
                name += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                name += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                name += static_cast<char>(0xF0 | c >> 18);
                name += static_cast<char>(0x80 | (c >> 12 & 0x3F));
                name += static_cast<char>(0x80 | (c >> 6 & 0x3F));
                name += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    // The property reader must be used up exactly; leftover bytes mean the names and the count
    // disagree.
    if (!r.at_end()) malformed("name list length");
    return names;
}

// Reads a defined vector, an external byte that must be zero, then one value for each defined
// item.
template <typename T, typename ReadOne>
std::vector<std::optional<T>> read_defined_values(Reader& r, std::size_t count, ReadOne read_one) {
    const std::vector<bool> defined = read_defined(r, count);
    if (r.byte() != 0) throw Error("unsupported: attributes stored outside the header");
    std::vector<std::optional<T>> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (defined[i]) values[i] = read_one(r);
    }
    return values;
}

// Properties may come in any order; each is parsed inside its own sub reader, so unknown ones are
// skipped by their length alone.
std::vector<Entry> read_files_info(Reader& r) {
    // Every entry needs at least its name's terminating zero unit.
    const std::size_t count = r.count(2);
    std::vector<bool> empty_stream(count, false);
    std::vector<bool> empty_file;
    std::vector<bool> anti;
    std::size_t num_empty = 0;
    std::vector<std::string> names(count);
    std::vector<std::optional<std::uint32_t>> attributes(count);
    std::vector<std::optional<std::uint64_t>> mtimes(count);
    std::vector<std::optional<std::uint64_t>> atimes(count);
    const auto read_u32 = [](Reader& in) { return in.u32(); };
    const auto read_u64 = [](Reader& in) { return in.u64(); };

    for (;;) {
        const std::uint64_t type = r.number();
        if (type == kEnd) break;
        // The property length is read first, then the sub reader is taken; evaluation order within
        // the call makes number() run before sub().
        Reader property = r.sub(r.number());
        switch (type) {
            case kEmptyStream:
                empty_stream = read_bits(property, count);
                num_empty = static_cast<std::size_t>(
                    std::count(empty_stream.begin(), empty_stream.end(), true));
                break;
            case kEmptyFile:
                empty_file = read_bits(property, num_empty);
                break;
            case kAnti:
                anti = read_bits(property, num_empty);
                break;
            case kName:
                names = read_names(property, count);
                break;
            case kWinAttributes:
                attributes = read_defined_values<std::uint32_t>(property, count, read_u32);
                break;
            case kMTime:
                mtimes = read_defined_values<std::uint64_t>(property, count, read_u64);
                break;
            case kATime:
                atimes = read_defined_values<std::uint64_t>(property, count, read_u64);
                break;
            default:
                break;  // creation times, padding, comments: nothing this reader uses
        }
    }
    // Both vectors are indexed only among entries without data, and a missing property means all
    // false: every empty entry is a folder and none is an anti item.
    empty_file.resize(num_empty, false);
    anti.resize(num_empty, false);

    std::vector<Entry> entries(count);
    std::size_t empty_index = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Entry& entry = entries[i];
        entry.name = std::move(names[i]);
        entry.attributes = attributes[i];
        entry.mtime = mtimes[i];
        entry.atime = atimes[i];
        entry.has_data = !empty_stream[i];
        if (!entry.has_data) {
            // Example: with empty_stream 0,1,1 the second entry uses empty_file[0] and the third
            // empty_file[1]; a clear bit there makes it a folder.
            entry.is_dir = !empty_file[empty_index];
            entry.is_anti = anti[empty_index];
            ++empty_index;
        }
    }
    return entries;
}

// Hands each entry with data its size, checksum and block, in stream order.
void assign_streams(Archive& archive) {
    // Entries with data take substreams in order; folders with zero substreams are passed over by
    // the inner loop without taking any.
    const StreamsInfo& streams = archive.streams;
    std::size_t folder = 0;
    std::uint64_t used_in_folder = 0;
    std::size_t substream = 0;
    for (Entry& entry : archive.entries) {
        if (!entry.has_data) continue;
        // Moves to the next folder once this one's substreams are all given out. Example:
        // substream counts 2, 0, 1 put the first two entries with data in folder 0 and the third
        // in folder 2.
        while (folder < streams.folders.size() &&
               used_in_folder == streams.folders[folder].num_substreams) {
            ++folder;
            used_in_folder = 0;
        }
        if (folder == streams.folders.size() || substream == streams.substream_sizes.size()) {
            malformed("more files with data than streams");
        }
        entry.folder = folder;
        entry.size = streams.substream_sizes[substream];
        entry.crc = streams.substream_crcs[substream];
        ++used_in_folder;
        ++substream;
    }
    // Every substream must have been given to an entry; extra streams make the header malformed.
    if (substream != streams.substream_sizes.size()) malformed("streams without files");
}

// Sections are optional but ordered: archive properties, additional streams, main streams, files,
// then kEnd.
Archive read_header(Reader& r, std::uint64_t file_size) {
    Archive archive;
    std::uint64_t type = r.number();
    if (type == kArchiveProperties) {
        while (r.byte() != 0) r.skip_property();
        type = r.number();
    }
    if (type == kAdditionalStreamsInfo) {
        read_streams_info(r, file_size);  // only referenced by "external" data, refused above
        type = r.number();
    }
    if (type == kMainStreamsInfo) {
        archive.streams = read_streams_info(r, file_size);
        type = r.number();
    }
    if (type == kFilesInfo) {
        archive.entries = read_files_info(r);
        type = r.number();
    }
    if (type != kEnd) malformed("header");
    assign_streams(archive);
    return archive;
}

// A compressed header is the single stream of a single folder, read from the archive through the
// decoder.
std::vector<std::uint8_t> decode_header(const ArchiveFile& file, const StreamsInfo& info) {
    if (info.folders.size() != 1) malformed("compressed header folder count");
    const Folder& folder = info.folders.front();
    const std::uint64_t size = folder.unpack_size();
    if (size > kMaxHeaderSize) throw Error("header too large");
    check_supported(folder);
    std::unique_ptr<ByteSource> source = open_folder(file, info, 0);
    // Grown as data arrives so a forged size cannot make us allocate what the data never fills.
    std::vector<std::uint8_t> header;
    // Example: a header of 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB, so memory only grows as
    // decoded data actually arrives.
    constexpr std::size_t kStep = std::size_t{1} << 20;
    while (header.size() < size) {
        const std::size_t old = header.size();
        const std::size_t step =
            static_cast<std::size_t>(std::min<std::uint64_t>(kStep, size - old));
        header.resize(old + step);
        read_exact(*source, header.data() + old, step);
    }
    // Only checked when the folder lists a checksum; without one the decoded header is taken as
    // read.
    if (folder.crc && crc32(header.data(), header.size()) != *folder.crc) {
        throw Error("compressed header checksum mismatch");
    }
    return header;
}

}  // namespace

// Returns the first coder whose output no bind pair consumes, which is the folder's final output;
// at() throws rather than reading past the vector for an out-of-range index.
std::uint32_t Folder::main_coder() const {
    std::vector<bool> bound(coders.size(), false);
    for (const BindPair& pair : bind_pairs) bound.at(pair.out_index) = true;
    const auto it = std::find(bound.begin(), bound.end(), false);
    if (it == bound.end()) malformed("folder without output");
    return static_cast<std::uint32_t>(std::distance(bound.begin(), it));
}

ArchiveFile::ArchiveFile(const std::filesystem::path& path)
    : ArchiveFile(FileDescriptor(::open(path.c_str(), kReadFlags))) {}

// Anything but a regular file is refused, and its size is taken once here and used later for every
// bounds check.
ArchiveFile::ArchiveFile(FileDescriptor file) : file_(std::move(file)) {
    if (!file_.valid()) throw Error(std::string("cannot open archive: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(file_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw Error("archive is not a regular file");
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
}

// Returns fewer than `size` bytes only when the file ends first; callers compare the count to
// detect truncation.
std::size_t ArchiveFile::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(file_.get(), out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error(std::string("cannot read archive: ") + std::strerror(errno));
        }
        // End of file: stop and report how much was read instead of looping.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Returns an empty Archive when the start header declares no next header.
Archive read_archive(const ArchiveFile& file) {
    std::array<std::uint8_t, kSignatureHeaderSize> start{};
    if (file.read_at(0, start.data(), start.size()) != start.size() ||
        !std::equal(kSignature.begin(), kSignature.end(), start.begin())) {
        throw Error("not a 7z archive");
    }
    // Byte 6 is compared to zero; any other value is refused before anything else is trusted.
    if (start[6] != 0) throw Error("unsupported 7z version");
    // The checksum at bytes 8 to 11 covers the 20 bytes from 12: next header offset, size and
    // checksum.
    if (crc32(start.data() + 12, 20) != load_le32(start.data() + 8)) {
        throw Error("start header checksum mismatch");
    }
    const std::uint64_t next_offset = load_le64(start.data() + 12);
    const std::uint64_t next_size = load_le64(start.data() + 20);
    const std::uint32_t next_crc = load_le32(start.data() + 28);
    // A zero size with a zero offset is an archive with no entries.
    if (next_size == 0) {
        if (next_offset != 0) malformed("empty header at an offset");
        return {};
    }
    // The file is at least 32 bytes here because the full start header was read above, so this
    // subtraction cannot wrap.
    const std::uint64_t body = file.size() - kSignatureHeaderSize;
    if (next_offset > body || next_size > body - next_offset) {
        throw Error("archive truncated: header beyond the end of the file");
    }
    std::vector<std::uint8_t> header(static_cast<std::size_t>(next_size));
    if (file.read_at(kSignatureHeaderSize + next_offset, header.data(), header.size()) !=
        header.size()) {
        throw Error("archive truncated");
    }
    if (crc32(header.data(), header.size()) != next_crc) throw Error("header checksum mismatch");

    // Each pass parses a plain header and returns, or decodes an encoded one and parses the result
    // next; the count keeps nested encoded headers from looping without end.
    for (int layer = 0; layer < kMaxHeaderLayers; ++layer) {
        Reader r(header.data(), header.size());
        const std::uint64_t type = r.number();
        if (type == kHeader) return read_header(r, file.size());
        if (type != kEncodedHeader) malformed("unknown header type");
        const StreamsInfo info = read_streams_info(r, file.size());
        // Replaces the buffer r points into, so a fresh Reader is made at the start of the next
        // pass.
        header = decode_header(file, info);
    }
    malformed("too many compressed header layers");
}

}  // namespace quorvane::commands::sevenzip
