// Unpacks one archive with the launcher's command and prints the wall time in seconds and the
// peak resident memory in KiB: "seconds=S peak_kib=K".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "quorvane/commands/commands.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE DESTINATION\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const quorvane::Status result = quorvane::commands::unpack_archive(argv[1], {argv[2]});
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!result.ok()) {
        std::fprintf(stderr, "unpack failed: %s\n", result.error().c_str());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f peak_kib=%ld\n", elapsed.count(), usage.ru_maxrss);
    return 0;
}
