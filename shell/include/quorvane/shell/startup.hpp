#pragma once
// Start-up pieces both programs share: the configuration built on a thread of its own with an
// 8 MiB stack, and the exit code of a fatal start failure.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "quorvane/shell/application.hpp"

namespace quorvane::shell {

inline constexpr int kFatalExitCode = 101;

// Runs `build` on a fresh thread with an 8 MiB stack and waits for it. A failure prints one fixed
// line to standard error and answers nothing.
template <typename Context, typename Build>
std::optional<Context> build_on_config_thread(Build build) {
    struct Slot {
        Build build;
        std::optional<Context> context;
    } slot{std::move(build), std::nullopt};
    auto body = [](void* data) -> void* {
        auto* s = static_cast<Slot*>(data);
        try {
            s->context = s->build();
        } catch (...) {
            // Left empty: the one line below tells the failure.
        }
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, body, &slot);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(error));
        return std::nullopt;
    }
    pthread_setname_np(thread, "config-builder");
    pthread_join(thread, nullptr);
    if (!slot.context)
        std::fputs("the generated configuration failed during its creation\n", stderr);
    return std::move(slot.context);
}

// Runs the built application until it ends; a failed build is fatal.
inline int run_until_exit(Application& app, const char* program) {
    auto result = app.run();
    if (!result) {
        std::fprintf(stderr, "error while running the %s application: %s\n", program,
                     result.error().c_str());
        return kFatalExitCode;
    }
    return result.value();
}

// The process entry's guard: a fault that escapes `run` is fatal.
template <typename Run>
int guarded_main(Run run) {
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "fatal error\n");
    }
    return kFatalExitCode;
}

}  // namespace quorvane::shell
