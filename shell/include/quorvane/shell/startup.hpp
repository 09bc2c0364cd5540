#pragma once
// Start-up pieces both programs share: the configuration built on a thread of its own with an
// 8 MiB stack, and the exit code of a fatal start failure.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/shell/application.hpp"

namespace quorvane::shell {

inline constexpr int kFatalExitCode = 101;

// Whether a failed configuration build tells its own message before the fixed line.
enum class ConfigFaultReport { fixed_line_only, message_then_fixed_line };

// A fault's message as one line of standard error: each line break, with the indentation that
// follows it, becomes one space, and a message without text gets a stand-in.
inline std::string fault_line(std::string_view message) {
    std::string line;
    bool at_break = false;
    for (char c : message) {
        if (c == '\n' || c == '\r') {
            at_break = true;
        } else if (at_break && (c == ' ' || c == '\t')) {
            continue;
        } else {
            if (at_break && !line.empty()) line += ' ';
            at_break = false;
            line += c;
        }
    }
    if (line.empty()) line = "the configuration could not be built";
    return line + '\n';
}

// Runs `build` on a fresh thread with an 8 MiB stack and waits for it. A failure prints one fixed
// line to standard error, after the fault's own message when `report` asks for it (written by the
// thread that met the fault), and answers nothing.
template <typename Context, typename Build>
std::optional<Context> build_on_config_thread(Build build, ConfigFaultReport report) {
    struct Slot {
        Build build;
        ConfigFaultReport report;
        std::optional<Context> context;
    } slot{std::move(build), report, std::nullopt};
    auto body = [](void* data) -> void* {
        auto* s = static_cast<Slot*>(data);
        std::string message;
        try {
            s->context = s->build();
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        if (!s->context && s->report == ConfigFaultReport::message_then_fixed_line)
            std::fputs(fault_line(message).c_str(), stderr);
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
