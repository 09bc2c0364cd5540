// Runs one command once and prints how long it took and the process's peak memory, for the
// comparison scripts beside it.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "quorvane/commands/commands.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: qv_bench_commands md5 PATH\n"
                 "       qv_bench_commands download URL TARGET [CA_FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quorvane::commands;
    if (argc < 3) return usage();
    const std::string command = argv[1];
    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    bool ok = false;
    if (command == "md5" && argc == 3) {
        auto digest = get_file_md5(argv[2]);
        ok = digest.ok();
        outcome = ok ? digest.value() : digest.error();
    } else if (command == "download" && (argc == 4 || argc == 5)) {
        HttpOptions options;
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
    std::printf("%s seconds=%.3f peak_kib=%ld\n", outcome.c_str(), took.count(), usage.ru_maxrss);
    return ok ? 0 : 1;
}
