#pragma once
// Page files compiled into the program as brotli streams, and the web view's request resolver.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvane::shell {

struct PageFile {
    std::string_view key;  // "/index.html", "/_app/immutable/..."; sorted by byte order
    const unsigned char* data;
    std::size_t size;
};

struct PageFileBundle {
    std::span<const PageFile> files;
};

// The file's decompressed bytes; nothing for a missing key or a broken stream.
std::optional<std::string> get_page_file(const PageFileBundle& bundle, std::string_view key);

struct PageResponse {
    std::string body;
    std::string content_type;
};

// Answers the path of a request under our origin: the file, or the fallbacks ending at index.html.
std::optional<PageResponse> resolve_page_request(const PageFileBundle& bundle,
                                                 std::string_view path);

}  // namespace quorvane::shell
