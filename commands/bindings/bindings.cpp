#include "quorvane/commands/bindings.hpp"

#include <cstdio>
#include <memory>

#include "quorvane/commands/commands.hpp"
#include "quorvane/shell/args.hpp"

namespace quorvane::commands {
namespace {

const HttpOptions& http_options() {
    static const HttpOptions options{QV_TEST_CA_FILE};
    return options;
}

void answer(shell::CommandCall& call, const Status& status) {
    if (status)
        call.reply.resolve(nullptr);
    else
        call.reply.reject(status.error());
}

}  // namespace

void invoke_get_file_md5(shell::CommandCall& call) {
    auto path = shell::take_text(call, "filePath");
    if (!path) return call.reply.reject(path.error());
    auto digest = get_file_md5(path.value());
    if (digest)
        call.reply.resolve(digest.value());
    else
        call.reply.reject(digest.error());
}

void invoke_download_file(shell::CommandCall& call) {
    auto url = shell::take_text(call, "url");
    if (!url) return call.reply.reject(url.error());
    auto target = shell::take_text(call, "tempPath");
    if (!target) return call.reply.reject(target.error());
    answer(call, download_file(url.value(), target.value(), http_options()));
}

void invoke_unpack_archive(shell::CommandCall& call) {
    auto archive = shell::take_text(call, "archivePath");
    if (!archive) return call.reply.reject(archive.error());
    auto destination = shell::take_text(call, "extractPath");
    if (!destination) return call.reply.reject(destination.error());
    answer(call, unpack_archive(archive.value(), {destination.value()}));
}

void invoke_check_processes(shell::CommandCall& call) {
    auto process = shell::take_text(call, "process");
    if (!process) return call.reply.reject(process.error());
    answer(call, check_processes(process.value()));
}

void invoke_download_archive(shell::CommandCall& call) {
    auto url = shell::take_text(call, "url");
    if (!url) return call.reply.reject(url.error());
    auto target = shell::take_text(call, "tempPath");
    if (!target) return call.reply.reject(target.error());
    auto files = shell::take_text(call, "files");
    if (!files) return call.reply.reject(files.error());
    answer(call, download_archive(url.value(), target.value(), files.value(), http_options()));
}

void start_task(shell::AppHandle& app, shell::CommandCall& call, Adapter adapter) {
    auto owned = std::make_shared<shell::CommandCall>(std::move(call));
    app.spawn([owned, adapter] {
        try {
            adapter(*owned);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "command %s failed: %s\n", owned->name.c_str(), e.what());
            if (owned->reply.pending()) owned->reply.reject(e.what());
        } catch (...) {
            std::fprintf(stderr, "command %s failed\n", owned->name.c_str());
            if (owned->reply.pending()) owned->reply.reject("the command failed");
        }
    });
}

}  // namespace quorvane::commands
