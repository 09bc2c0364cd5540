// Runs one command and prints how long it took and the process's peak memory, for the comparison
// scripts beside it.
#include <fcntl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvane/commands/bindings.hpp"
#include "quorvane/commands/commands.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvane;

// Returns 2, which main and md5_calls hand on as the exit code for wrong arguments and, in
// md5_calls, for a folder with no files.
int usage() {
    std::fprintf(stderr,
                 "usage: qv_bench_commands md5 PATH\n"
                 "       qv_bench_commands md5-calls FOLDER\n"
                 "       qv_bench_commands download URL TARGET [CA_FILE]\n");
    return 2;
}

// A failed open gives an invalid descriptor, which get_file_md5 answers as a missing path rather
// than this call failing here.
Result<std::string> digest_by_path(const std::string& path) {
    return commands::get_file_md5(FileDescriptor(::open(path.c_str(), commands::kReadFlags)));
}

// The launcher's side of a call without a window: tasks run at once on the calling thread.
class InlineApp final : public shell::AppHandle {
  public:
    explicit InlineApp(shell::AppPaths paths) : paths_(std::move(paths)) {}
    const shell::AppConfig& config() const override { return config_; }
    const shell::AppPaths& paths() const override { return paths_; }
    // Running the task inline means start_task's adapter has replied before start_task returns,
    // which md5_calls relies on to read `answered` straight away.
    void spawn(std::function<void()> task) override { task(); }
    void run_on_main(std::function<void()> fn) override { fn(); }
    Status emit(std::string_view, const nlohmann::json&) override { return ok(); }
    void exit(int) override {}

  private:
    shell::AppConfig config_;
    shell::AppPaths paths_;
};

// Digests every file below `folder`, first with the command alone, then as the page's call with
// its path checks (the folder as the game folder); prints the time per file of each.
int md5_calls(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) files.push_back(item.path().string());
    }
    // Also keeps per_file from dividing by a zero file count.
    if (files.empty()) return usage();
    std::size_t failed = 0;
    // Times one pass over every file and returns the mean in microseconds, e.g. 4 files in 2000 µs
    // gives 500; failures from both passes add into the shared `failed`.
    const auto per_file = [&](auto digest) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& file : files) failed += digest(file) ? 0 : 1;
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        return took.count() / static_cast<double>(files.size());
    };
    const double direct =
        per_file([](const std::string& file) { return digest_by_path(file).ok(); });
    shell::AppPaths paths;
    // reach_of lets the launcher's digests read only the resource folder, so making the
    // benchmarked folder that folder lets every file below it pass the path check.
    paths.resource = fs::canonical(folder);
    InlineApp app(paths);
    const double called = per_file([&](const std::string& file) {
        bool answered = false;
        shell::CommandCall call;
        call.name = "get_file_md5";
        call.args = nlohmann::json{{"filePath", file}};
        // Records only whether the call resolved; a rejection leaves `answered` false and counts
        // as a failure.
        call.reply = shell::Reply([&](bool ok, nlohmann::json) { answered = ok; });
        commands::start_task(app, call, commands::invoke_get_file_md5, commands::Program::launcher);
        return answered;
    });
    std::printf("files=%zu direct_us=%.2f called_us=%.2f failed=%zu\n", files.size(), direct,
                called, failed);
    // Exits 1 when any file failed in either pass.
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quorvane::commands;
    // Every command takes at least one argument after its name, so fewer than three rule them all
    // out.
    if (argc < 3) return usage();
    const std::string command = argv[1];
    // Returns before the timer starts, since md5-calls prints its own line without the seconds and
    // peak memory.
    if (command == "md5-calls" && argc == 3) return md5_calls(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    bool ok = false;
    if (command == "md5" && argc == 3) {
        auto digest = digest_by_path(argv[2]);
        ok = digest.ok();
        outcome = ok ? digest.value() : digest.error();
    } else if (command == "download" && (argc == 4 || argc == 5)) {
        HttpOptions options;
        // The optional fifth argument names a CA bundle trusted instead of the system store.
        if (argc == 5) options.ca_file = argv[4];
        auto status = download_file(argv[2], argv[3], options);
        ok = status.ok();
        outcome = ok ? "done" : status.error();
    } else {
        return usage();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the process's peak resident size, reported in KiB on Linux.
    std::printf("%s seconds=%.3f peak_kib=%ld\n", outcome.c_str(), took.count(), usage.ru_maxrss);
    return ok ? 0 : 1;
}
