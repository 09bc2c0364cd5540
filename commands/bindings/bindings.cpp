#include "quorvane/commands/bindings.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "file_descriptor.hpp"
#include "os_error.hpp"
#include "quorvane/commands/commands.hpp"
#include "quorvane/plugins/confine.hpp"
#include "quorvane/shell/args.hpp"

namespace quorvane::commands {
namespace {

namespace fs = std::filesystem;
using plugins::cache_folder;
using plugins::resource_folder;

// The programs' own files, relative to the resource folder.
const std::array<fs::path, 3> kProgramFiles{"launcher", "updater", "bin"};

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

bool within(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// Where each program's commands may reach (plugins::Folder bits).
struct Reach {
    unsigned downloads;     // targets of download_file and download_archive
    unsigned archives;      // what unpack_archive reads
    unsigned destinations;  // where it writes
    unsigned digests;       // what get_file_md5 reads
};

Reach reach_of(Program program) {
    if (program == Program::updater) {
        const unsigned both = resource_folder | cache_folder;
        return {both, both, both, 0};
    }
    return {cache_folder, cache_folder, resource_folder | cache_folder, resource_folder};
}

// `raw`, when the program may touch it: inside `folders`, as the file-system plugin set checks
// its paths, and for a write of the launcher's not one of the programs' own files (the updater is
// there to replace them). What the command touches is then reached through the confinement's
// descriptors, no link followed.
Result<plugins::ConfinedPath> allowed_path(plugins::Confinement& confinement,
                                           const CallContext& context, const std::string& raw,
                                           unsigned folders, bool write) {
    const auto access = write && context.program == Program::launcher ? plugins::Access::write
                                                                      : plugins::Access::read;
    auto confined = confinement(raw, folders, access);
    if (!confined) return fail(plugins::forbidden_text(raw));
    return std::move(*confined);
}

// The unpack's place: the program folder that holds the destination as written (its links are
// then never followed), and for the launcher the programs' own files kept out of it.
std::optional<UnpackPlace> unpack_place(const CallContext& context, const fs::path& destination) {
    std::optional<UnpackPlace> place;
    for (const fs::path* folder : {&context.paths.resource, &context.paths.cache}) {
        const fs::path root = folder->lexically_normal();
        if (root.empty() || !(destination == root || within(destination, root))) continue;
        // The innermost folder, should one lie inside the other.
        if (place && within(place->root, root)) continue;
        place.emplace(root, destination.lexically_relative(root));
        if (context.program == Program::launcher && folder == &context.paths.resource) {
            place->kept.assign(kProgramFiles.begin(), kProgramFiles.end());
        }
    }
    return place;
}

// Downloads into the target `raw`, when the program may write it, through `fetch` (the folder,
// the file's name) and answers the call. The target's folder is opened when the call starts, so
// that the file arrives where the checked path led then: no link on the way below the program
// folder is followed, and a link there refuses the call as a path outside the folders is. A folder
// that cannot be opened otherwise fails the download where it would have created the file.
template <typename Fetch>
void download_into(shell::CommandCall& call, const CallContext& context, const std::string& raw,
                   Fetch fetch) {
    plugins::Confinement confinement(context.paths);
    auto target =
        allowed_path(confinement, context, raw, reach_of(context.program).downloads, true);
    if (!target) return call.reply.reject(target.error());
    const FileDescriptor opened = target.value().open_folder();
    if (!opened.valid() && errno == ELOOP) return call.reply.reject(plugins::forbidden_text(raw));
    const Result<int> folder =
        opened.valid() ? Result<int>(opened.get()) : Result<int>(fail(os_error_text(errno)));
    answer(call, fetch(folder, target.value().name()));
}

// The digest of the file `raw` names, when the program may read it.
Result<std::string> digest_of(plugins::Confinement& confinement, const CallContext& context,
                              const std::string& raw) {
    auto path = allowed_path(confinement, context, raw, reach_of(context.program).digests, false);
    if (!path) return fail(path.error());
    FileDescriptor opened = path.value().open(kReadFlags);
    if (!opened.valid() && errno == ELOOP) return fail(plugins::forbidden_text(raw));
    return get_file_md5(std::move(opened));
}

}  // namespace

void invoke_get_file_md5(shell::CommandCall& call, const CallContext& context) {
    auto raw = shell::take_text(call, "filePath");
    if (!raw) return call.reply.reject(raw.error());
    plugins::Confinement confinement(context.paths);
    auto digest = digest_of(confinement, context, raw.value());
    if (digest)
        call.reply.resolve(digest.value());
    else
        call.reply.reject(digest.error());
}

void invoke_get_files_md5(shell::CommandCall& call, const CallContext& context) {
    auto raws = shell::take_texts(call, "filePaths");
    if (!raws) return call.reply.reject(raws.error());
    // The program folders are opened once for the whole list.
    plugins::Confinement confinement(context.paths);
    nlohmann::json answers = nlohmann::json::array();
    for (const std::string& raw : raws.value()) {
        auto digest = digest_of(confinement, context, raw);
        answers.push_back(digest ? nlohmann::json(digest.value())
                                 : nlohmann::json{{"error", digest.error()}});
    }
    call.reply.resolve(std::move(answers));
}

void invoke_download_file(shell::CommandCall& call, const CallContext& context) {
    auto url = shell::take_text(call, "url");
    if (!url) return call.reply.reject(url.error());
    auto raw = shell::take_text(call, "tempPath");
    if (!raw) return call.reply.reject(raw.error());
    download_into(call, context, raw.value(), [&](const Result<int>& folder, const auto& name) {
        return download_file(url.value(), folder, name, http_options());
    });
}

void invoke_unpack_archive(shell::CommandCall& call, const CallContext& context) {
    auto raw_archive = shell::take_text(call, "archivePath");
    if (!raw_archive) return call.reply.reject(raw_archive.error());
    auto raw_destination = shell::take_text(call, "extractPath");
    if (!raw_destination) return call.reply.reject(raw_destination.error());
    const Reach reach = reach_of(context.program);
    plugins::Confinement confinement(context.paths);
    auto archive = allowed_path(confinement, context, raw_archive.value(), reach.archives, false);
    if (!archive) return call.reply.reject(archive.error());
    auto destination =
        allowed_path(confinement, context, raw_destination.value(), reach.destinations, true);
    if (!destination) return call.reply.reject(destination.error());
    const auto place = unpack_place(context, destination.value().path());
    if (!place) return call.reply.reject(plugins::forbidden_text(raw_destination.value()));
    // The unpack itself never writes through a link; one on the way to where it goes (which
    // need not exist yet) is refused as a path outside the folders is.
    if (!destination.value().open(O_PATH).valid() && errno == ELOOP)
        return call.reply.reject(plugins::forbidden_text(raw_destination.value()));
    FileDescriptor opened = archive.value().open(kReadFlags);
    if (!opened.valid() && errno == ELOOP)
        return call.reply.reject(plugins::forbidden_text(raw_archive.value()));
    answer(call, unpack_archive(std::move(opened), archive.value().path(), *place));
}

void invoke_check_processes(shell::CommandCall& call, const CallContext&) {
    auto process = shell::take_text(call, "process");
    if (!process) return call.reply.reject(process.error());
    answer(call, check_processes(process.value()));
}

void invoke_download_archive(shell::CommandCall& call, const CallContext& context) {
    auto url = shell::take_text(call, "url");
    if (!url) return call.reply.reject(url.error());
    auto raw = shell::take_text(call, "tempPath");
    if (!raw) return call.reply.reject(raw.error());
    auto files = shell::take_text(call, "files");
    if (!files) return call.reply.reject(files.error());
    download_into(call, context, raw.value(), [&](const Result<int>& folder, const auto& name) {
        return download_archive(url.value(), folder, name, files.value(), http_options());
    });
}

void start_task(shell::AppHandle& app, shell::CommandCall& call, Adapter adapter, Program program) {
    auto owned = std::make_shared<shell::CommandCall>(std::move(call));
    app.spawn([owned, adapter, context = CallContext{program, app.paths()}] {
        try {
            adapter(*owned, context);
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
