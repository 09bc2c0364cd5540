/*
 * Rebuilds x86 code from the four BCJ2 streams. Main bytes are copied through until a CALL (E8),
 * JMP (E9) or 0F 8x conditional jump opcode. An adaptive range-coded bit then decides whether a
 * converted 32-bit target follows. When one does, it is read big-endian from the CALL or JUMP
 * stream, turned back into an offset relative to the end of its operand, and emitted
 * little-endian. BufferedInput gives each of the four sources byte-level access over its own
 * buffer. Bcj2Source keeps the output position, the last byte and any operand bytes still owed
 * between calls to read, so output can be pulled in pieces of any size.
 */
#include "sevenzip_bcj2.hpp"

#include <algorithm>
#include <vector>

namespace quorvane::commands::sevenzip {

namespace {

// Each of the four inputs is buffered separately, so one BCJ2 source holds four buffers of this
// size.
constexpr std::size_t kInputBuffer = std::size_t{64} << 10;
constexpr std::uint32_t kTopValue = std::uint32_t{1} << 24;
constexpr unsigned kModelBits = 11;
// Probabilities are scaled to 2048, and every model starts at 1024, an even chance.
constexpr std::uint16_t kModelTotal = 1u << kModelBits;
// Each decoded bit moves its model 1/32 of the way toward the bit seen: from 1024, a 0 gives 1024
// + 32 = 1056 and a 1 gives 1024 - 32 = 992.
constexpr unsigned kMoveBits = 5;

class BufferedInput {
  public:
    explicit BufferedInput(std::unique_ptr<ByteSource> source)
        : source_(std::move(source)), buffer_(kInputBuffer) {}

    // Makes at least one byte available; false at the end of the stream.
    bool fill() {
        // Refills only once every buffered byte has been taken, so data() and available() always
        // describe one contiguous run.
        if (pos_ < len_) return true;
        len_ = source_->read(buffer_.data(), buffer_.size());
        pos_ = 0;
        return len_ > 0;
    }

    std::uint8_t byte() {
        if (!fill()) throw Error("damaged data: BCJ2 stream ends early");
        return buffer_[pos_++];
    }

    const std::uint8_t* data() const { return buffer_.data() + pos_; }
    std::size_t available() const { return len_ - pos_; }
    void consume(std::size_t n) { pos_ += n; }

  private:
    std::unique_ptr<ByteSource> source_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

// True for E8 and E9, whose differing low bit is masked off, and for a 0F followed by 80..8F; that
// pair needs the byte before it, which prev carries across runs and calls.
bool is_jump(std::uint8_t prev, std::uint8_t b) {
    return (b & 0xFE) == 0xE8 || (prev == 0x0F && (b & 0xF0) == 0x80);
}

class Bcj2Source final : public ByteSource {
  public:
    Bcj2Source(std::array<std::unique_ptr<ByteSource>, 4> inputs, std::uint64_t output_size)
        : main_(std::move(inputs[0])),
          call_(std::move(inputs[1])),
          jump_(std::move(inputs[2])),
          rc_(std::move(inputs[3])),
          remaining_(output_size) {
        probs_.fill(kModelTotal >> 1);
    }

    std::size_t read(std::uint8_t* out, std::size_t size) override {
        // Never produces more than the declared size; produced_ + remaining_ equals that total
        // throughout, since both are updated together at the end.
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, remaining_));
        std::size_t n = 0;
        while (n < size && pending_pos_ < pending_len_) out[n++] = pending_[pending_pos_++];
        while (n < size) {
            if (!main_.fill()) throw Error("damaged data: BCJ2 main stream ends early");
            const std::uint8_t* src = main_.data();
            const std::size_t avail = std::min(main_.available(), size - n);
            std::uint8_t prev = prev_;
            std::size_t i = 0;
            bool found = false;
            // Copies main bytes until a branch opcode, which is copied too and ends the scan; the
            // byte before it stays in prev to choose the model.
            for (; i < avail; ++i) {
                const std::uint8_t b = src[i];
                out[n + i] = b;
                if (is_jump(prev, b)) {
                    found = true;
                    ++i;
                    break;
                }
                prev = b;
            }
            main_.consume(i);
            n += i;
            // No opcode in this run: its last byte is remembered, since an 0F at the end of one
            // buffer can pair with an 8x at the start of the next.
            if (!found) {
                prev_ = prev;
                continue;
            }
            const std::uint8_t opcode = out[n - 1];
            // Absolute output position just past the opcode; e.g. an E8 written at position 99
            // gives 100.
            const std::uint64_t end_of_opcode = produced_ + n;
            // An opcode that ends the data has no operand after it, and the encoder stored no
            // selector bit for it.
            if (end_of_opcode == produced_ + remaining_) {
                prev_ = opcode;
                break;
            }
            // E8 uses the byte before it as model 0..255, E9 uses 256, and 0F 8x uses 257.
            const unsigned model = opcode == 0xE8 ? prev : (opcode == 0xE9 ? 256u : 257u);
            // A 0 bit means the operand was left unconverted in the main stream, so the following
            // bytes are copied as ordinary data.
            if (!decode_bit(probs_[model])) {
                prev_ = opcode;
                continue;
            }
            BufferedInput& targets = opcode == 0xE8 ? call_ : jump_;
            std::uint32_t absolute = 0;
            for (int k = 0; k < 4; ++k) absolute = absolute << 8 | targets.byte();
            // Subtracting the address after the 4-byte operand restores the displacement: with
            // end_of_opcode 100 and a stored target of 4096, relative is 4096 - 104 = 3992
            // (0x0F98), emitted as 98 0F 00 00. The arithmetic wraps modulo 2^32.
            const std::uint32_t relative = absolute - static_cast<std::uint32_t>(end_of_opcode + 4);
            for (int k = 0; k < 4; ++k)
                pending_[k] = static_cast<std::uint8_t>(relative >> (8 * k));
            pending_len_ = 4;
            pending_pos_ = 0;
            // The operand's last byte becomes prev, so an E8 right after it takes its model from
            // that byte.
            prev_ = pending_[3];
            while (n < size && pending_pos_ < pending_len_) out[n++] = pending_[pending_pos_++];
        }
        produced_ += n;
        remaining_ -= n;
        return n;
    }

  private:
    bool decode_bit(std::uint16_t& prob) {
        // The five leading bytes of the selector stream are read only when the first bit is
        // needed, so data with no branch opcode never reads that stream.
        if (!rc_started_) {
            for (int k = 0; k < 5; ++k) code_ = code_ << 8 | rc_.byte();
            range_ = 0xFFFFFFFF;
            rc_started_ = true;
        }
        // Normalizes before each bit: once range drops below 2^24, it is shifted up a byte and one
        // more code byte is read.
        if (range_ < kTopValue) {
            range_ <<= 8;
            code_ = code_ << 8 | rc_.byte();
        }
        // prob is the chance of a 0 bit out of 2048, and the range is split in that ratio.
        const std::uint32_t bound = (range_ >> kModelBits) * prob;
        if (code_ < bound) {
            range_ = bound;
            prob = static_cast<std::uint16_t>(prob + ((kModelTotal - prob) >> kMoveBits));
            return false;
        }
        range_ -= bound;
        code_ -= bound;
        prob = static_cast<std::uint16_t>(prob - (prob >> kMoveBits));
        return true;
    }

    BufferedInput main_;
    BufferedInput call_;
    BufferedInput jump_;
    BufferedInput rc_;
    std::uint64_t remaining_;
    std::uint64_t produced_ = 0;
    std::uint8_t prev_ = 0;
    std::array<std::uint8_t, 4> pending_{};
    unsigned pending_len_ = 0;
    unsigned pending_pos_ = 0;
    bool rc_started_ = false;
    std::uint32_t range_ = 0;
    std::uint32_t code_ = 0;
    // One model per byte before an E8, one for E9, one for the 0F 8x conditional jumps.
    std::array<std::uint16_t, 258> probs_{};
};

}  // namespace

// Takes ownership of all four inputs; the source returns the full requested count until
// output_size is reached, and throws Error if the main, target or selector input runs out first.
std::unique_ptr<ByteSource> make_bcj2_source(std::array<std::unique_ptr<ByteSource>, 4> inputs,
                                             std::uint64_t output_size) {
    return std::make_unique<Bcj2Source>(std::move(inputs), output_size);
}

}  // namespace quorvane::commands::sevenzip
