/*
 * Serves page files from a bundle of Brotli-compressed entries sorted by key. resolve_page_request
 * turns a URL path into a key by trimming one trailing slash, percent-decoding, repairing UTF-8
 * and dropping the first character. It then tries the path, the path plus .html, the path's
 * index.html and the root index.html, in that order. The first entry found is decompressed, HTML
 * bodies are repaired to valid UTF-8 again, and the content type comes from byte sniffing, with
 * the file extension as the fallback.
 */
#include "quorvane/shell/page_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace quorvane::shell {

namespace {

// Size of each input slice and of the output chunk for each decoder call.
constexpr std::size_t kBufferSize = 4096;
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Streams the whole input through one decoder and returns the full output. It returns nullopt if
// the decoder cannot be created, reports an error, or still wants input after all of it was
// supplied. Empty input therefore yields nullopt, since the decoder asks for input and none is
// left.
std::optional<std::string> decompress(const unsigned char* data, std::size_t size) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;

    std::string out;
    out.reserve(size);
    std::array<std::uint8_t, kBufferSize> buffer;
    std::size_t offset = 0;
    std::size_t available_in = 0;
    const std::uint8_t* next_in = data;
    for (;;) {
        // Fixed working buffers keep what one request holds small, however large the file.
        if (available_in == 0 && offset < size) {
            next_in = data + offset;
            // Slices are at most kBufferSize long: a 10000-byte file is fed as 4096, 4096 and 1808
            // bytes, each only after the previous slice is used up.
            available_in = std::min(kBufferSize, size - offset);
            offset += available_in;
        }
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                    &available_out, &next_out, nullptr);
        // available_out is what the decoder left unused, so the difference is the count written
        // this round; this runs before the result check so the last chunk is kept on success.
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                return out;
            // The output buffer was full; the loop runs again with a fresh buffer while any unread
            // input stays pending.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                if (available_in == 0 && offset == size) return std::nullopt;  // ends early
                break;
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

// -1 marks a character that is not a hexadecimal digit in either case.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' that does not start a valid escape stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two characters after it; for example "%2F" becomes '/', which to_key then
        // treats as a separator.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Each maximal ill-formed subsequence becomes one U+FFFD, as browsers decode.
std::string to_valid_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto lead = static_cast<unsigned char>(in[i]);
        if (lead < 0x80) {
            out += in[i++];
            continue;
        }
        std::size_t trail = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the first trail byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            out += kReplacementCharacter;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        // end stops at the first byte outside its allowed range or at the end of the input, so it
        // points just past the accepted prefix.
        for (std::size_t k = 0; k < trail && end < in.size(); ++k, ++end) {
            const auto c = static_cast<unsigned char>(in[end]);
            if (c < (k == 0 ? low : 0x80) || c > (k == 0 ? high : 0xBF)) break;
        }
        // Only a complete sequence is copied. In E0 80, the 80 is below E0's floor of A0, so E0
        // alone becomes U+FFFD and 80 is then replaced on its own; a truncated E2 82 at the end
        // becomes a single U+FFFD.
        if (end - i == trail + 1)
            out.append(in.substr(i, trail + 1));
        else
            out += kReplacementCharacter;
        i = end;
    }
    return out;
}

// Both separators split components; empty components vanish; "." and ".." never name a stored
// file, so requests that use them fall through to the fallbacks.
std::string to_key(std::string_view path) {
    std::string key;
    std::size_t start = 0;
    // Running until start passes size handles the last component and an empty path; for example
    // a\b//c gives /a/b/c.
    while (start <= path.size()) {
        auto end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        auto part = path.substr(start, end - start);
        if (!part.empty()) {
            key += '/';
            if (part == ".")
                key += "./";
            else if (part == "..")
                key += "../";
            else
                key += part;
        }
        start = end + 1;
    }
    // An empty path, or one made only of separators, maps to the root key.
    return key.empty() ? "/" : key;
}

bool starts_with_bytes(std::string_view data, std::string_view prefix, std::size_t at = 0) {
    return data.size() >= at + prefix.size() && data.substr(at, prefix.size()) == prefix;
}

std::string_view skip_leading_whitespace(std::string_view data) {
    auto first = data.find_first_not_of("\t\n\f\r ");
    return first == std::string_view::npos ? std::string_view{} : data.substr(first);
}

// `prefix` is given in upper case.
bool starts_with_ignoring_case(std::string_view data, std::string_view prefix) {
    // Only ASCII a to z are folded, so non-ASCII bytes must match exactly.
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    return data.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), data.begin(),
                      [&](char p, char d) { return p == upper(d); });
}

bool is_html(std::string_view data) {
    static constexpr std::string_view kTags[] = {"<!DOCTYPE HTML",
                                                 "<HTML",
                                                 "<HEAD",
                                                 "<SCRIPT",
                                                 "<IFRAME",
                                                 "<H1",
                                                 "<DIV",
                                                 "<FONT",
                                                 "<TABLE",
                                                 "<A",
                                                 "<STYLE",
                                                 "<TITLE",
                                                 "<B",
                                                 "<BODY",
                                                 "<BR",
                                                 "<P",
                                                 "<!--"};
    data = skip_leading_whitespace(data);
    // Requiring a byte after the tag means data that ends right at the tag name is not taken as
    // HTML.
    for (auto tag : kTags) {
        // The tag must end there: "<BR>" is a tag, "<Brand" is not.
        if (data.size() > tag.size() && starts_with_ignoring_case(data, tag) &&
            (data[tag.size()] == ' ' || data[tag.size()] == '>'))
            return true;
    }
    return false;
}

bool is_avif(std::string_view data) {
    // An ISO media file whose type box names an AVIF brand, major or compatible.
    if (data.size() < 16 || data.substr(4, 4) != "ftyp") return false;
    auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(data[i]));
    };
    // The first four bytes are the box size, big-endian.
    std::size_t box = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    // The box must hold at least the header, major brand and minor version, and must lie wholly
    // within the data.
    if (box < 16 || data.size() < box) return false;
    // Brands are read at offset 8 and then from 16 on in 4-byte steps; for a 24-byte box that
    // means offsets 8, 16 and 20.
    for (std::size_t at = 8; at + 4 <= box; at += 4) {
        if (at == 12) continue;  // minor version
        auto brand = data.substr(at, 4);
        if (brand == "avif" || brand == "avis") return true;
    }
    return false;
}

using namespace std::string_view_literals;

// Content types told by the first bytes, for the kinds of file a page folder holds.
std::optional<std::string_view> type_by_signature(std::string_view data) {
    // Checks run in order and the first hit wins, so binary signatures are tried before the text
    // checks, which skip leading whitespace.
    if (starts_with_bytes(data, "\0asm"sv)) return "application/wasm";
    if (starts_with_bytes(data, "\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (starts_with_bytes(data, "\x89PNG"sv)) return "image/png";
    if (starts_with_bytes(data, "GIF"sv)) return "image/gif";
    if (starts_with_bytes(data, "RIFF"sv) && starts_with_bytes(data, "WEBP"sv, 8))
        return "image/webp";
    if (starts_with_bytes(data, "BM"sv) && data.size() >= 14) return "image/bmp";
    if (starts_with_bytes(data, "\0\0\1\0"sv)) return "image/vnd.microsoft.icon";
    if (is_avif(data)) return "image/avif";
    if (starts_with_bytes(data, "wOFF\0\1\0\0"sv) || starts_with_bytes(data, "wOF2\0\1\0\0"sv))
        return "application/font-woff";
    if (starts_with_bytes(data, "\0\1\0\0\0"sv) || starts_with_bytes(data, "OTTO\0"sv))
        return "application/font-sfnt";
    if (starts_with_bytes(data, "%PDF"sv)) return "application/pdf";
    if (is_html(data)) return "text/html";
    if (starts_with_ignoring_case(skip_leading_whitespace(data), "<?XML")) return "text/xml";
    return std::nullopt;
}

std::string_view type_by_extension(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"bin", "application/octet-stream"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    };
    // The last dot anywhere in the path counts, so "v1.2/page" yields the extension "2/page" and
    // gets the default.
    auto dot = path.rfind('.');
    if (dot != std::string_view::npos) {
        auto extension = path.substr(dot + 1);
        for (const auto& [name, type] : kTypes)
            if (name == extension) return type;
    }
    // Paths with an unknown extension or none at all are served as HTML.
    return "text/html";
}

std::size_t first_character_length(std::string_view valid_utf8) {
    // Expects non-empty valid UTF-8, as to_valid_utf8 produces; the lead byte alone gives the
    // length.
    const auto lead = static_cast<unsigned char>(valid_utf8.front());
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

std::optional<std::string> get_page_file(const PageFileBundle& bundle, std::string_view key) {
    auto files = bundle.files;
    // The binary search needs bundle.files sorted ascending by key; only an exact key match is
    // returned.
    auto found =
        std::lower_bound(files.begin(), files.end(), key,
                         [](const PageFile& file, std::string_view k) { return file.key < k; });
    if (found == files.end() || found->key != key) return std::nullopt;
    return decompress(found->data, found->size);
}

std::optional<PageResponse> resolve_page_request(const PageFileBundle& bundle,
                                                 std::string_view path) {
    // Only one trailing slash is trimmed, so "docs/" and "docs" resolve alike.
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string requested = to_valid_utf8(percent_decode(path));
    if (requested.empty())
        requested = "index.html";
    else
        requested.erase(0, first_character_length(requested));

    std::string key;
    std::optional<std::string> body;
    // For "docs" the keys tried are /docs, /docs.html, /docs/index.html and /index.html. The last
    // one makes unmatched paths serve the root page, and the result is nullopt only when even that
    // is absent.
    for (const auto& candidate :
         {requested, requested + ".html", requested + "/index.html", std::string("index.html")}) {
        key = to_key(candidate);
        body = get_page_file(bundle, key);
        if (body) break;
    }
    if (!body) return std::nullopt;
    // The key of the found candidate decides, so a fallback to index.html is repaired too.
    if (key.ends_with(".html")) *body = to_valid_utf8(*body);

    std::optional<std::string_view> type;
    // SVG skips sniffing, so an SVG file that opens with an XML declaration keeps the type from
    // its extension rather than text/xml.
    if (!requested.ends_with(".svg")) type = type_by_signature(*body);
    // The extension comes from requested, not from the found key: "docs" served from /docs.html
    // has no dot and gets text/html.
    if (!type || *type == "text/plain") type = type_by_extension(requested);
    return PageResponse{std::move(*body), std::string(*type)};
}

}  // namespace quorvane::shell
