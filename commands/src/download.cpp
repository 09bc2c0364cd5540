// Both download commands stream the reply body into a fresh file beside the target and rename it
// into place only after the whole body of a success reply has arrived. A refused, broken or
// stalled transfer therefore never disturbs what already stood at the target, a running program's
// file is replaced rather than truncated, and memory stays flat whatever the body's size. All of
// it happens in the folder the caller opened when the call started, whatever its path names by
// the time the body arrives.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "leftovers.hpp"
#include "os_error.hpp"
#include "quorvane/commands/commands.hpp"
#include "staged_file.hpp"

namespace quorvane::commands {
namespace {

constexpr const char* kDownloadFailed = "Failed downloading file";
constexpr const char* kWriteFailed = "Failed writing file";
// The tag of the download's temporary names.
constexpr std::string_view kTag = "download";
// Nine redirects in a row are followed; the tenth fails the request.
constexpr long kMaxRedirects = 9;
// Larger reads than libcurl's 16 KiB default keep loopback and fast links from being CPU bound.
constexpr long kReceiveBuffer = 256 * 1024;

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// curl_global_init is not thread-safe and commands run on worker threads.
void init_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_success(long status) { return status >= 200 && status <= 299; }

struct Transfer {
    CURL* curl = nullptr;
    const Result<int>* folder = nullptr;  // outlives `file`, which is staged in it
    std::optional<StagedFile> file;
    // Why the body callback stopped the transfer, when it did.
    enum class Stop { none, status, create, write } stop = Stop::none;
    std::string create_error;

    bool open_file() {
        if (!*folder) {
            create_error = folder->error();
            stop = Stop::create;
            return false;
        }
        // Honours the umask like any other file the program writes.
        auto created = StagedFile::create(folder->value(), kTag, 0666, StagedFile::Sync::now);
        if (!created) {
            create_error = created.error();
            stop = Stop::create;
            return false;
        }
        file.emplace(std::move(created).value());
        return true;
    }

    Status commit(std::string_view name) {
        if (!file->close()) return fail(kWriteFailed);
        return file->publish(name);
    }
};

// libcurl hands over only the body of the final reply; those of followed redirects are skipped.
size_t receive_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (!transfer.file) {
        long status = 0;
        curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
        if (!is_success(status)) {
            transfer.stop = Transfer::Stop::status;
            return 0;
        }
        if (!transfer.open_file()) return 0;
    }
    if (!transfer.file->write(data, length)) {
        transfer.stop = Transfer::Stop::write;
        return 0;
    }
    return length;
}

// The scheme decides where redirects may lead: never from https down to plain http.
std::optional<std::string> scheme_of(const std::string& url) {
    std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    char* raw = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return std::nullopt;
    std::unique_ptr<char, CurlTextDeleter> scheme(raw);
    return std::string(scheme.get());
}

Status fetch(std::string_view url_text, const Result<int>& folder, std::string_view name,
             const std::string_view* post_body, const HttpOptions& options) {
    init_curl();
    const std::string url(url_text);
    const auto scheme = scheme_of(url);
    if (!scheme || (*scheme != "http" && *scheme != "https")) return fail(kDownloadFailed);

    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!curl) return fail(kDownloadFailed);
    CURL* h = curl.get();

    // Held until this download's temporary is gone, renamed or removed.
    std::optional<Workplace> workplace;
    if (folder) workplace.emplace(folder.value(), [&] { remove_leftovers(folder.value(), kTag); });
    Transfer transfer;
    transfer.curl = h;
    transfer.folder = &folder;

    // libcurl sends Host and "Accept: */*" of its own, no User-Agent and no Accept-Encoding. Its
    // "Expect: 100-continue" for large bodies is switched off: the body goes out unconditionally.
    CurlList headers(curl_slist_append(nullptr, "Expect:"));
    if (post_body) {
        headers.reset(curl_slist_append(headers.release(), "Content-Type: application/json"));
    }
    if (!headers) return fail(kDownloadFailed);

    bool set = true;
    auto opt = [&](CURLoption option, auto value) {
        set = set && curl_easy_setopt(h, option, value) == CURLE_OK;
    };
    opt(CURLOPT_URL, url.c_str());
    opt(CURLOPT_PROTOCOLS_STR, "http,https");
    opt(CURLOPT_REDIR_PROTOCOLS_STR, *scheme == "https" ? "https" : "http,https");
    opt(CURLOPT_FOLLOWLOCATION, 1L);
    opt(CURLOPT_MAXREDIRS, kMaxRedirects);
    opt(CURLOPT_HTTPHEADER, headers.get());
    opt(CURLOPT_NOSIGNAL, 1L);
    opt(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    opt(CURLOPT_LOW_SPEED_LIMIT, 1L);
    opt(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    opt(CURLOPT_BUFFERSIZE, kReceiveBuffer);
    opt(CURLOPT_WRITEFUNCTION, &receive_body);
    opt(CURLOPT_WRITEDATA, &transfer);
    // An empty ca_file keeps libcurl's default, the system's trust store.
    if (!options.ca_file.empty()) opt(CURLOPT_CAINFO, options.ca_file.c_str());
    if (post_body) {
        static const char kEmpty[] = "";
        opt(CURLOPT_POST, 1L);
        opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
        opt(CURLOPT_POSTFIELDS, post_body->empty() ? kEmpty : post_body->data());
    }
    if (!set) return fail(kDownloadFailed);

    const CURLcode result = curl_easy_perform(h);
    if (transfer.stop == Transfer::Stop::create) return fail(transfer.create_error);
    if (transfer.stop == Transfer::Stop::write) return fail(kWriteFailed);
    if (result != CURLE_OK) return fail(kDownloadFailed);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (!is_success(status)) return fail(kDownloadFailed);
    // An empty body never reached the callback.
    if (!transfer.file && !transfer.open_file()) return fail(transfer.create_error);
    return transfer.commit(name);
}

}  // namespace

Status download_file(std::string_view url, const Result<int>& folder, std::string_view name,
                     const HttpOptions& options) {
    return fetch(url, folder, name, nullptr, options);
}

Status download_archive(std::string_view url, const Result<int>& folder, std::string_view name,
                        std::string_view body, const HttpOptions& options) {
    return fetch(url, folder, name, &body, options);
}

}  // namespace quorvane::commands
