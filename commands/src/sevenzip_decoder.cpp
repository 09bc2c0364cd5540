/*
 * Turns one folder of a 7z archive into a stream of its unpacked bytes. FolderBuilder starts at
 * the folder's main coder and follows bind pairs down to packed streams, giving each coder a
 * ByteSource. PackedSource reads archive bytes, LzmaSource runs a liblzma raw decoder, and BCJ2
 * gets its own source. A branch or delta filter is pushed into the liblzma decoder beneath it
 * while that decoder has room; otherwise it gets a fresh decoder fed through Lzma2FramingSource.
 * check_supported runs the same wiring with no file, so unknown methods and broken links are
 * rejected before any data is read.
 */
#include "sevenzip_decoder.hpp"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "sevenzip_bcj2.hpp"

namespace quorvane::commands::sevenzip {

namespace {

constexpr std::size_t kLzmaInputBuffer = std::size_t{128} << 10;
// An LZMA2 uncompressed chunk stores its size minus one in two bytes, so it carries at most 65536
// bytes.
constexpr std::size_t kLzma2ChunkMax = std::size_t{64} << 10;

enum class Kind { Copy, Lzma, Lzma2, Filter, Bcj2 };

struct Method {
    Kind kind;
    lzma_vli filter = LZMA_VLI_UNKNOWN;  // liblzma's id for Kind::Filter
};

// An exact match: the method id must have the same length and bytes as the table entry.
bool method_is(const Coder& coder, std::initializer_list<std::uint8_t> id) {
    return std::equal(coder.method.begin(), coder.method.end(), id.begin(), id.end());
}

// Upper-case hex pairs separated by spaces, e.g. {0x03, 0x01, 0x01} gives "03 01 01"; it is used
// only in error messages.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// Identifies a coder and validates its stream count and properties; throws for anything this
// reader does not decode (other compressors, encryption).
Method classify(const Coder& coder) {
    struct Known {
        std::initializer_list<std::uint8_t> id;
        Method method;
    };
    // Because method_is compares whole ids, a one-byte entry never matches a longer id that starts
    // with the same byte.
    static const Known kKnown[] = {
        {{0x00}, {Kind::Copy}},
        {{0x03, 0x01, 0x01}, {Kind::Lzma}},
        {{0x21}, {Kind::Lzma2}},
        {{0x03}, {Kind::Filter, LZMA_FILTER_DELTA}},
        {{0x03, 0x03, 0x01, 0x03}, {Kind::Filter, LZMA_FILTER_X86}},
        {{0x03, 0x03, 0x02, 0x05}, {Kind::Filter, LZMA_FILTER_POWERPC}},
        {{0x03, 0x03, 0x04, 0x01}, {Kind::Filter, LZMA_FILTER_IA64}},
        {{0x03, 0x03, 0x05, 0x01}, {Kind::Filter, LZMA_FILTER_ARM}},
        {{0x03, 0x03, 0x07, 0x01}, {Kind::Filter, LZMA_FILTER_ARMTHUMB}},
        {{0x03, 0x03, 0x08, 0x05}, {Kind::Filter, LZMA_FILTER_SPARC}},
        {{0x0A}, {Kind::Filter, LZMA_FILTER_ARM64}},
        {{0x03, 0x03, 0x01, 0x1B}, {Kind::Bcj2}},
    };
    const Known* known = nullptr;
    for (const Known& candidate : kKnown) {
        if (method_is(coder, candidate.id)) known = &candidate;
    }
    if (known == nullptr) throw Error("unsupported method " + hex(coder.method));
    const Method method = known->method;
    // Only BCJ2 takes four packed-side streams; every other method takes one.
    const std::size_t expected_inputs = method.kind == Kind::Bcj2 ? 4 : 1;
    if (coder.num_in_streams != expected_inputs) {
        throw Error("unsupported: method " + hex(coder.method) + " with several input streams");
    }
    const std::size_t props = coder.properties.size();
    bool valid = true;
    switch (method.kind) {
        case Kind::Copy:
        case Kind::Bcj2:
            valid = props == 0;
            break;
        case Kind::Lzma:
            valid = props == 5;
            break;
        case Kind::Lzma2:
            // One byte coding the dictionary size, which lzma_options decodes; codes above 40 are
            // rejected here.
            valid = props == 1 && coder.properties[0] <= 40;
            break;
        case Kind::Filter:
            if (method.filter == LZMA_FILTER_DELTA) {
                // Delta takes an optional distance byte, x86 takes no properties, and the other
                // branch filters may carry a four-byte start offset.
                valid = props <= 1;
            } else if (method.filter == LZMA_FILTER_X86) {
                valid = props == 0;
            } else {
                valid = props == 0 || props == 4;  // optional start offset
            }
            break;
    }
    if (!valid) throw Error("invalid properties for method " + hex(coder.method));
    return method;
}

// The archive bytes of one packed stream.
class PackedSource final : public ByteSource {
  public:
    // Keeps a reference to the archive, which must outlive this source; the offset and size are
    // copied.
    PackedSource(const ArchiveFile& file, const PackedStream& stream)
        : file_(file), offset_(stream.offset), remaining_(stream.size) {}

    std::size_t read(std::uint8_t* out, std::size_t size) override {
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
        if (size == 0) return 0;
        const std::size_t n = file_.read_at(offset_, out, size);
        // read_at returns 0 only past the end of the file, so the packed stream is shorter than
        // declared and this counts as damage, not end of data.
        if (n == 0) throw Error("archive truncated");
        offset_ += n;
        remaining_ -= n;
        return n;
    }

  private:
    const ArchiveFile& file_;
    std::uint64_t offset_;
    std::uint64_t remaining_;
};

// Presents plain bytes as LZMA2 "uncompressed" chunks, so that liblzma's filters, which only run
// in front of an LZMA decoder, also serve blocks that have a filter but no compressor.
class Lzma2FramingSource final : public ByteSource {
  public:
    explicit Lzma2FramingSource(std::unique_ptr<ByteSource> input)
        : input_(std::move(input)), chunk_(3 + kLzma2ChunkMax) {}

    // Fills the whole request unless the framing has ended, so a short return means the end marker
    // has already been delivered.
    std::size_t read(std::uint8_t* out, std::size_t size) override {
        std::size_t n = 0;
        while (n < size) {
            if (pos_ == len_) {
                if (finished_) break;
                next_chunk();
            }
            const std::size_t take = std::min(size - n, len_ - pos_);
            std::memcpy(out + n, chunk_.data() + pos_, take);
            pos_ += take;
            n += take;
        }
        return n;
    }

  private:
    void next_chunk() {
        std::size_t filled = 0;
        // Gathers a full chunk where the input allows, so only the last data chunk can be short.
        while (filled < kLzma2ChunkMax) {
            const std::size_t got =
                input_->read(chunk_.data() + 3 + filled, kLzma2ChunkMax - filled);
            if (got == 0) break;
            filled += got;
        }
        pos_ = 0;
        if (filled == 0) {
            chunk_[0] = 0x00;  // end of the LZMA2 stream
            len_ = 1;
            finished_ = true;
            return;
        }
        chunk_[0] = first_ ? 0x01 : 0x02;  // uncompressed; the first one resets the dictionary
        // Size minus one, big-endian: 100 bytes give the header 01 00 63 for a first chunk, and
        // 65536 bytes give FF FF.
        chunk_[1] = static_cast<std::uint8_t>((filled - 1) >> 8);
        chunk_[2] = static_cast<std::uint8_t>((filled - 1) & 0xFF);
        len_ = 3 + filled;
        first_ = false;
    }

    std::unique_ptr<ByteSource> input_;
    std::vector<std::uint8_t> chunk_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool first_ = true;
    bool finished_ = false;
};

// A liblzma raw decoder: an LZMA or LZMA2 decoder with up to three filters in front of it.
class LzmaSource final : public ByteSource {
  public:
    // Holds the options of one filter; which member is live depends on the id pushed with it.
    union Options {
        lzma_options_lzma lzma;
        lzma_options_bcj bcj;
        lzma_options_delta delta;
    };

    LzmaSource(std::unique_ptr<ByteSource> input, std::uint64_t output_size)
        : input_(std::move(input)), buffer_(kLzmaInputBuffer), remaining_(output_size) {}

    ~LzmaSource() override { lzma_end(&stream_); }
    LzmaSource(const LzmaSource&) = delete;
    LzmaSource& operator=(const LzmaSource&) = delete;

    // The chain holds LZMA_FILTERS_MAX entries plus a terminator, and the compressor takes one of
    // them.
    bool can_take_filter() const { return count_ < LZMA_FILTERS_MAX; }

    // Filters are pushed from the compressor outwards; liblzma wants them the other way round.
    void push(lzma_vli id, const Options& options) {
        // Callers check can_take_filter() first; push fills the next slot without checking.
        ids_[count_] = id;
        options_[count_] = options;
        ++count_;
    }

    std::size_t read(std::uint8_t* out, std::size_t size) override {
        // The decoder is built on the first read, after every filter has been pushed; a push after
        // that point has no effect.
        if (!started_) start();
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
        if (size == 0) return 0;
        stream_.next_out = out;
        stream_.avail_out = size;
        while (stream_.avail_out > 0) {
            // New input is read only once liblzma has used up the buffer; after the input's first
            // empty read, LZMA_FINISH tells liblzma that nothing more is coming.
            if (stream_.avail_in == 0 && !input_done_) {
                const std::size_t got = input_->read(buffer_.data(), buffer_.size());
                input_done_ = got == 0;
                stream_.next_in = buffer_.data();
                stream_.avail_in = got;
            }
            const lzma_ret ret = lzma_code(&stream_, input_done_ ? LZMA_FINISH : LZMA_RUN);
            // The stream may end only once the output is full; an earlier end means the data is
            // shorter than the declared size.
            if (ret == LZMA_STREAM_END) {
                if (stream_.avail_out > 0) throw Error("damaged data: stream ends early");
                break;
            }
            if (ret == LZMA_MEM_ERROR) throw std::bad_alloc();
            // Any other status, including no progress with no input left, counts as damaged data.
            if (ret != LZMA_OK) throw Error("damaged data");
        }
        // The loop exits only with avail_out at 0 or after the full-output check, so exactly size
        // bytes were produced.
        remaining_ -= size;
        return size;
    }

  private:
    void start() {
        std::array<lzma_filter, LZMA_FILTERS_MAX + 1> chain{};
        for (std::size_t i = 0; i < count_; ++i) {
            // Reverses the push order: pushing LZMA2 and then x86 gives the chain x86, LZMA2,
            // terminator, with the decompressor last, as liblzma's order expects.
            chain[i] = {ids_[count_ - 1 - i], &options_[count_ - 1 - i]};
        }
        chain[count_] = {LZMA_VLI_UNKNOWN, nullptr};
        const lzma_ret ret = lzma_raw_decoder(&stream_, chain.data());
        if (ret == LZMA_MEM_ERROR) throw std::bad_alloc();
        if (ret != LZMA_OK) throw Error("unsupported coder options");
        started_ = true;
    }

    std::unique_ptr<ByteSource> input_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t remaining_;
    std::array<lzma_vli, LZMA_FILTERS_MAX> ids_{};
    std::array<Options, LZMA_FILTERS_MAX> options_{};
    std::size_t count_ = 0;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool started_ = false;
    bool input_done_ = false;
};

// Precondition: p holds at least four bytes.
std::uint32_t load_le32(std::span<const std::uint8_t> p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// No data needs a dictionary larger than itself, and a declared size can be forged: cap it.
std::uint32_t dictionary_for(std::uint64_t declared, std::uint64_t output_size) {
    // Example: a declared 64 MiB dictionary for 10000 bytes of output becomes 10000, while output
    // below LZMA_DICT_SIZE_MIN still gets that minimum; a declared size under the output size is
    // kept.
    const std::uint64_t needed = std::max<std::uint64_t>(output_size, LZMA_DICT_SIZE_MIN);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(declared, needed));
}

LzmaSource::Options lzma_options(const Coder& coder, Kind kind, std::uint64_t output_size) {
    LzmaSource::Options options{};
    lzma_lzma_preset(&options.lzma, LZMA_PRESET_DEFAULT);
    if (kind == Kind::Lzma2) {
        const unsigned p = coder.properties[0];
        // The byte p gives (2 or 3) shifted left by p/2 + 11: p = 0 gives 4096, p = 1 gives 6144,
        // and p = 24 gives 16 MiB.
        const std::uint64_t declared =
            p == 40 ? 0xFFFFFFFFu : std::uint64_t{2u | (p & 1u)} << (p / 2 + 11);
        options.lzma.dict_size = dictionary_for(declared, output_size);
        return options;
    }
    unsigned d = coder.properties[0];
    // The first byte packs (pb * 5 + lp) * 9 + lc, so it must be below 225.
    if (d >= 9 * 5 * 5) throw Error("invalid LZMA properties");
    // Example: 0x5D = 93 gives lc 3, then 93 / 9 = 10 gives lp 0 and pb 2.
    options.lzma.lc = d % 9;
    d /= 9;
    options.lzma.lp = d % 5;
    options.lzma.pb = d / 5;
    options.lzma.dict_size =
        dictionary_for(load_le32(std::span(coder.properties).subspan(1)), output_size);
    // 7z stores the size outside the stream; an end marker may or may not follow it.
    options.lzma.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // The known output size lets LZMA1EXT stop without an end marker.
    options.lzma.ext_size_low = static_cast<std::uint32_t>(output_size);
    options.lzma.ext_size_high = static_cast<std::uint32_t>(output_size >> 32);
    return options;
}

LzmaSource::Options filter_options(const Coder& coder, lzma_vli filter) {
    LzmaSource::Options options{};
    if (filter == LZMA_FILTER_DELTA) {
        options.delta.type = LZMA_DELTA_TYPE_BYTE;
        // A stored byte b means distance b + 1, so 0 gives 1 and 255 gives 256; with no byte the
        // distance is 1.
        options.delta.dist = coder.properties.empty() ? 1 : coder.properties[0] + 1u;
    } else if (coder.properties.size() == 4) {
        options.bcj.start_offset = load_le32(coder.properties);
    }
    return options;
}

// Wires the coders of one folder into a chain of sources ending at its packed streams. A filter
// joins the liblzma decoder below it when there is room; otherwise it gets a decoder of its own.
class FolderBuilder {
  public:
    // first_in_ holds each coder's first in-stream in folder-wide numbering: coders with 1, 4 and
    // 1 in-streams start at 0, 1 and 5.
    FolderBuilder(const ArchiveFile* file, const StreamsInfo& streams, const Folder& folder)
        : file_(file), streams_(streams), folder_(folder), visiting_(folder.coders.size(), false) {
        std::uint32_t next = 0;
        for (const Coder& coder : folder.coders) {
            first_in_.push_back(next);
            next += coder.num_in_streams;
        }
    }

    struct Built {
        std::unique_ptr<ByteSource> source;
        LzmaSource* lzma = nullptr;  // set while `source` is a decoder that can take a filter
    };

    Built build(std::uint32_t coder_index) {
        // visiting_ is never cleared, so any coder reached twice, whether through a cycle or
        // through two bind pairs, is rejected; this also bounds the recursion by the coder count.
        if (visiting_.at(coder_index)) throw Error("malformed header: coder loop");
        visiting_[coder_index] = true;
        const Coder& coder = folder_.coders[coder_index];
        // classify checks stream counts and property sizes before any property byte is read below.
        const Method method = classify(coder);
        const std::uint64_t size = folder_.unpack_sizes[coder_index];
        const std::uint32_t first_in = first_in_[coder_index];
        switch (method.kind) {
            case Kind::Copy:
                // Copy passes its input through unchanged, joinable decoder included, so a filter
                // above a copy can still join the decoder below it.
                return input(first_in);
            case Kind::Lzma:
            case Kind::Lzma2: {
                // The decoder's own input is never treated as joinable, so the compressor is the
                // first entry pushed and ends up last in the chain.
                auto lzma = std::make_unique<LzmaSource>(input(first_in).source, size);
                lzma->push(method.kind == Kind::Lzma ? LZMA_FILTER_LZMA1EXT : LZMA_FILTER_LZMA2,
                           lzma_options(coder, method.kind, size));
                LzmaSource* raw = lzma.get();
                return {std::move(lzma), raw};
            }
            case Kind::Filter: {
                Built below = input(first_in);
                // Packed bytes, BCJ2 output or a full chain get a decoder of their own; plain
                // bytes framed as stored LZMA2 chunks are only copied, so the minimum dictionary
                // is enough.
                if (below.lzma == nullptr || !below.lzma->can_take_filter()) {
                    auto framed = std::make_unique<Lzma2FramingSource>(std::move(below.source));
                    auto lzma = std::make_unique<LzmaSource>(std::move(framed), size);
                    LzmaSource::Options options{};
                    lzma_lzma_preset(&options.lzma, LZMA_PRESET_DEFAULT);
                    options.lzma.dict_size = LZMA_DICT_SIZE_MIN;
                    lzma->push(LZMA_FILTER_LZMA2, options);
                    below.lzma = lzma.get();
                    below.source = std::move(lzma);
                }
                // Pushed after the entries already there, so it lands before them in liblzma's
                // chain and runs on their output.
                below.lzma->push(method.filter, filter_options(coder, method.filter));
                return below;
            }
            case Kind::Bcj2: {
                std::array<std::unique_ptr<ByteSource>, 4> inputs;
                // BCJ2's four in-streams are consecutive, starting at first_in.
                for (std::uint32_t i = 0; i < 4; ++i) inputs[i] = input(first_in + i).source;
                return {make_bcj2_source(std::move(inputs), size), nullptr};
            }
        }
        throw Error("unsupported method");
    }

  private:
    // The source feeding folder in-stream `in_index`: another coder or a packed stream.
    Built input(std::uint32_t in_index) {
        // A bind pair takes priority over the packed list: the in-stream is then fed by another
        // coder, built recursively.
        for (const BindPair& pair : folder_.bind_pairs) {
            if (pair.in_index == in_index) return build(pair.out_index);
        }
        const auto& packed = folder_.packed_in_streams;
        const auto it = std::find(packed.begin(), packed.end(), in_index);
        if (it == packed.end()) throw Error("malformed header: unconnected coder input");
        // Position in packed_in_streams plus first_packed gives the archive-wide packed stream:
        // with first_packed 3 and in_index found at position 2, stream 5 is read.
        const std::size_t index = folder_.first_packed + std::distance(packed.begin(), it);
        // When only checking, the link has been resolved but no source is made.
        if (file_ == nullptr) return {};
        return {std::make_unique<PackedSource>(*file_, streams_.packed.at(index)), nullptr};
    }

    const ArchiveFile* file_;  // null when only checking
    const StreamsInfo& streams_;
    const Folder& folder_;
    std::vector<bool> visiting_;
    std::vector<std::uint32_t> first_in_;
};

}  // namespace

// Loops because a source may return fewer bytes than asked; a 0 before the buffer is full means
// damage.
void read_exact(ByteSource& source, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = source.read(out + done, size - done);
        if (n == 0) throw Error("damaged data: block ends early");
        done += n;
    }
}

// Builds the chain from the main coder with no file, so every coder reachable from it is
// classified and every link resolved without reading data; coders that cannot be reached are not
// checked.
void check_supported(const Folder& folder) {
    const StreamsInfo none;
    FolderBuilder(nullptr, none, folder).build(folder.main_coder());
}

// The returned source yields the folder's final output and reads through file, which must outlive
// it; streams is used only while the chain is built.
std::unique_ptr<ByteSource> open_folder(const ArchiveFile& file, const StreamsInfo& streams,
                                        std::size_t folder_index) {
    const Folder& folder = streams.folders.at(folder_index);
    return FolderBuilder(&file, streams, folder).build(folder.main_coder()).source;
}

}  // namespace quorvane::commands::sevenzip
