/*
 * Tests the bundled page files: exact-key lookup that decodes brotli streams, and request
 * resolution that decodes the path, tries fallbacks and picks a content type. Expected bodies are
 * read from the fixture folder on disk and compared with what the bundle decodes. EditedBundle
 * copies the shared table and swaps in truncated, malformed or empty streams. A request naming no
 * decodable file is answered with the start document. Resolution fails only when that document
 * itself cannot be decoded.
 */
#include "quorvane/shell/page_files.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <vector>

namespace quorvane::testing {
// Returns the bundle every test queries; its files are expected to hold the same bytes that
// `fixture` reads from disk.
const shell::PageFileBundle& fixture_pages();
}

namespace {

using quorvane::shell::get_page_file;
using quorvane::shell::PageFile;
using quorvane::shell::PageFileBundle;
using quorvane::shell::resolve_page_request;

// Reads one fixture whole, in binary so no newline is translated; a missing file records a failure
// and yields an empty string, which then fails the comparison too.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QV_PAGE_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const PageFileBundle& pages() { return quorvane::testing::fixture_pages(); }

// One request path, the fixture expected as its body and the expected type; several paths share a
// fixture because fallbacks answer them.
struct RequestCase {
    std::string path;
    std::string served;  // fixture file whose bytes answer the request
    std::string content_type;
};

// gtest calls this when it prints a parameter, so a failing case shows its quoted path.
void PrintTo(const RequestCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class ResolvePageRequest : public ::testing::TestWithParam<RequestCase> {};

// Every case must resolve; a fallback shows up as the index.html body, since the body is compared
// with the served fixture's bytes.
TEST_P(ResolvePageRequest, AnswersFileAndType) {
    const auto& c = GetParam();
    auto response = resolve_page_request(pages(), c.path);
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(response->body, fixture(c.served)) << c.path;
    EXPECT_EQ(response->content_type, c.content_type) << c.path;
}

// "/_app/immutable/assets/_page.D520gYBv.css" has no fixture of its own: its key shares the stream
// of 2.D520gYBv.css (checked in PageBundle below), so that fixture's bytes are expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvePageRequest,
    ::testing::Values(
        // The start document and every address that names no file.
        RequestCase{"/", "index.html", "text/html"}, RequestCase{"", "index.html", "text/html"},
        RequestCase{"/index.html", "index.html", "text/html"},
        RequestCase{"/settings", "index.html", "text/html"},
        RequestCase{"/settings/game/", "index.html", "text/html"},
        // A missing script is answered by the document, and its signature decides the type.
        RequestCase{"/_app/immutable/nodes/9.missing.js", "index.html", "text/html"},
        // Keys are compared byte for byte, letter case included.
        RequestCase{"/ROBOTS.TXT", "index.html", "text/html"},
        RequestCase{"/_App/env.js", "index.html", "text/html"},
        // Percent escapes are decoded before the lookup; broken escapes stay as they are.
        RequestCase{"/_app/env%2Ejs", "_app/env.js", "text/javascript"},
        RequestCase{"/_app/env%2ejs", "_app/env.js", "text/javascript"},
        RequestCase{"/%5Fapp/version.json", "_app/version.json", "application/json"},
        RequestCase{"/_app/env%2js", "index.html", "text/html"},
        RequestCase{"/_app/env.js%", "index.html", "text/html"},
        // Either slash separates folders; "." and ".." never reach outside the table.
        RequestCase{"/_app\\env.js", "_app/env.js", "text/javascript"},
        RequestCase{"/_app/./env.js", "index.html", "text/html"},
        RequestCase{"/docs/../robots.txt", "index.html", "text/html"},
        RequestCase{"/%2E%2E/robots.txt", "index.html", "text/html"},
        // The ".html" and "/index.html" fallbacks come before the start document.
        RequestCase{"/about", "about.html", "text/html"},
        RequestCase{"/docs", "docs/index.html", "text/html"},
        RequestCase{"/docs/", "docs/index.html", "text/html"},
        // Types by extension when the content has no signature.
        RequestCase{"/robots.txt", "robots.txt", "text/plain"},
        RequestCase{"/_app/version.json", "_app/version.json", "application/json"},
        RequestCase{"/_app/env.js", "_app/env.js", "text/javascript"},
        RequestCase{"/_app/immutable/assets/2.D520gYBv.css", "_app/immutable/assets/2.D520gYBv.css",
                    "text/css"},
        RequestCase{"/_app/immutable/assets/_page.D520gYBv.css",
                    "_app/immutable/assets/2.D520gYBv.css", "text/css"},
        RequestCase{"/notes.md", "notes.md", "text/html"},
        // Types by signature.
        RequestCase{"/favicon.png", "favicon.png", "image/png"},
        RequestCase{"/_app/immutable/assets/regular.otf", "_app/immutable/assets/regular.otf",
                    "application/font-sfnt"},
        RequestCase{"/_app/immutable/assets/bold.ttf", "_app/immutable/assets/bold.ttf",
                    "application/font-sfnt"},
        RequestCase{"/_app/immutable/assets/inter.woff", "_app/immutable/assets/inter.woff",
                    "application/font-woff"},
        RequestCase{"/_app/immutable/assets/inter.woff2", "_app/immutable/assets/inter.woff2",
                    "application/font-woff"},
        // An SVG opening with a comment would sniff as HTML; its extension decides instead.
        RequestCase{"/icon.svg", "icon.svg", "image/svg+xml"}));

// The fixture holds bytes that are not valid UTF-8; each bad run becomes U+FFFD, written as EF BF
// BD.
TEST(ResolvePageRequest, ReplacesInvalidUtf8InDocuments) {
    auto response = resolve_page_request(pages(), "/latin1.html");
    ASSERT_TRUE(response);
    // One replacement for the lone byte, one for the cut-off three-byte sequence.
    EXPECT_EQ(response->body, "<!doctype html>\n<p>caf\xEF\xBF\xBD \xEF\xBF\xBD</p>\n");
    EXPECT_EQ(response->content_type, "text/html");
}

// Keys must be strictly increasing, which also rules out duplicate keys; the set counts distinct
// stream pointers.
TEST(PageBundle, IsSortedAndSharesStreamsOfIdenticalFiles) {
    auto files = pages().files;
    ASSERT_FALSE(files.empty());
    std::set<const unsigned char*> streams;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(files[i - 1].key, files[i].key);
        }
        streams.insert(files[i].data);
    }
    // With n files and one pair sharing a stream, n - 1 distinct pointers remain, e.g. 15 files
    // give 14.
    EXPECT_EQ(streams.size(), files.size() - 1);  // only the two style sheets match

    // Answers the stream pointer stored for a key, or null when the key is absent, so the
    // assertion below catches a missing key.
    auto data_of = [&](std::string_view key) {
        for (const auto& file : files)
            if (file.key == key) return file.data;
        return static_cast<const unsigned char*>(nullptr);
    };
    auto shared = data_of("/_app/immutable/assets/2.D520gYBv.css");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, data_of("/_app/immutable/assets/_page.D520gYBv.css"));
}

// Keys match only in full, with the leading slash and letter case as stored; no fallback applies,
// so "/docs" and "/" find nothing here though resolve_page_request answers them.
TEST(GetPageFile, FindsOnlyExactKeys) {
    EXPECT_EQ(get_page_file(pages(), "/robots.txt"), fixture("robots.txt"));
    EXPECT_EQ(get_page_file(pages(), "/_app/immutable/assets/inter.woff2"),
              fixture("_app/immutable/assets/inter.woff2"));
    for (auto key : {"robots.txt", "/robots.txt/", "/Robots.txt", "/docs", "/", "", "/zzz"})
        EXPECT_FALSE(get_page_file(pages(), key)) << key;
}

// Compresses at quality 5 with the default window; the buffer starts at the encoder's worst-case
// size and is cut to the length it reports in `size`.
std::string brotli(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                      reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A bundle made in the test from the fixture's streams, some replaced.
struct EditedBundle {
    // A short string keeps its bytes inside the object, so element addresses must not move; deque
    // push_back never relocates earlier elements, and a vector could leave file.data dangling.
    std::deque<std::string> owned;  // keeps each stream in place as more are added
    std::vector<PageFile> files;

    // Starts as a copy of the fixture table, so files not replaced keep pointing at the fixture's
    // streams.
    EditedBundle() : files(pages().files.begin(), pages().files.end()) {}
    // Stores the stream first, then points the first file with that key at it; an unknown key
    // records a failure and the stream stays owned but unused.
    void replace(std::string_view key, std::string stream) {
        owned.push_back(std::move(stream));
        for (auto& file : files) {
            if (file.key != key) continue;
            file.data = reinterpret_cast<const unsigned char*>(owned.back().data());
            file.size = owned.back().size();
            return;
        }
        ADD_FAILURE() << "no file " << key;
    }
    PageFileBundle bundle() const { return PageFileBundle{files}; }
};

// Answers the compressed bytes stored under a key, or an empty string when the key is absent.
std::string stored_stream(std::string_view key) {
    for (const auto& file : pages().files)
        if (file.key == key)
            return std::string(reinterpret_cast<const char*>(file.data), file.size);
    return {};
}

// Three breakages: the first half of a real stream, bytes that are not brotli, and nothing at all.
// None decodes, so lookup answers nothing and resolution serves the start document as HTML instead
// of failing.
TEST(GetPageFile, BrokenStreamsAnswerNothingAndFallBackToTheDocument) {
    EditedBundle edited;
    auto robots = stored_stream("/robots.txt");
    edited.replace("/robots.txt", robots.substr(0, robots.size() / 2));  // ends early
    edited.replace("/_app/env.js", "\xFF\xFF\xFF\xFF not brotli");       // malformed
    edited.replace("/_app/version.json", "");                            // empty
    auto bundle = edited.bundle();

    for (auto key : {"/robots.txt", "/_app/env.js", "/_app/version.json"}) {
        EXPECT_FALSE(get_page_file(bundle, key)) << key;
        auto response = resolve_page_request(bundle, key);
        ASSERT_TRUE(response) << key;
        EXPECT_EQ(response->body, fixture("index.html")) << key;
        EXPECT_EQ(response->content_type, "text/html") << key;
    }
}

// Only "/index.html" gets a two-byte stream that the test expects not to decode; "/" and
// "/settings" then have no document to fall back to, while robots.txt still decodes and is served.
TEST(ResolvePageRequest, FailsOnlyWhenTheDocumentItselfIsBroken) {
    EditedBundle edited;
    edited.replace("/index.html", "\x1b\x03");
    auto bundle = edited.bundle();
    EXPECT_FALSE(resolve_page_request(bundle, "/"));
    EXPECT_FALSE(resolve_page_request(bundle, "/settings"));
    auto robots = resolve_page_request(bundle, "/robots.txt");
    ASSERT_TRUE(robots);
    EXPECT_EQ(robots->content_type, "text/plain");
}

TEST(GetPageFile, DecodesStreamsLargerThanItsWorkingBuffers) {
    // Hard-to-compress bytes, so that both the stream and the output span many 4 KiB buffers.
    std::mt19937 random(7);
    // 200,000 bytes, each in 32..95, from a fixed seed so every run builds the same stream; it
    // must exceed three 4096-byte slices.
    std::string content(200'000, '\0');
    for (auto& c : content) c = static_cast<char>(random() % 64 + 32);
    auto stream = brotli(content);
    ASSERT_GT(stream.size(), 3 * 4096u);
    std::vector<PageFile> files{
        {"/big.bin", reinterpret_cast<const unsigned char*>(stream.data()), stream.size()}};
    PageFileBundle bundle{files};

    EXPECT_EQ(get_page_file(bundle, "/big.bin"), content);
    auto response = resolve_page_request(bundle, "/big.bin");
    ASSERT_TRUE(response);
    // Content with no signature under ".bin" is typed application/octet-stream.
    EXPECT_EQ(response->content_type, "application/octet-stream");

    // Cut at a slice boundary and inside a slice: both end early.
    for (std::size_t cut : {std::size_t{4096}, stream.size() - 1}) {
        // A shorter size makes the decoder meet an early end: once exactly at 4096, once one byte
        // before the real end.
        files[0].size = cut;
        EXPECT_FALSE(get_page_file(PageFileBundle{files}, "/big.bin")) << cut;
    }
}

}  // namespace
