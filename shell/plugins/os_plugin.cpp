// What the pages learn of the operating system.
#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>

#include "command_set.hpp"
#include "quorvane/plugins/plugins.hpp"

namespace quorvane::plugins {

namespace {

// The architecture name is fixed at compile time from the target's predefined macros; any target
// not listed reports "unknown".
constexpr const char* kArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "x86";
#elif defined(__arm__)
    "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    "riscv64";
#else
    "unknown";
#endif

Result<json> constant(const char* value) { return json(value); }

// The result is the kernel release from `uname`, not a distribution version, and it fails only if
// `uname` itself fails.
Result<json> kernel_release(AppHandle&, const PluginCall&) {
    utsname names{};
    if (::uname(&names) != 0) return fail("the kernel release is unknown");
    return json(names.release);
}

// "de_DE.UTF-8@euro" -> "de-DE"; nothing for the C locale.
json locale_tag() {
    const char* value = nullptr;
    // The variables are checked in the order LC_ALL, LC_MESSAGES, LANG. The first one that is set
    // and non-empty wins; an empty one is skipped like an unset one.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(name);
        if (value && *value) break;
    }
    if (!value || !*value) return nullptr;
    std::string tag(value);
    // The text is cut at the first '.' or '@'. For example, "en_US@latin" becomes "en_US" and then
    // "en-US". With neither character present, `find_first_of` gives npos and the whole text
    // stays.
    tag = tag.substr(0, tag.find_first_of(".@"));
    // "C.UTF-8" cuts to "C" and also gives null; a value such as ".UTF-8" cuts to an empty tag.
    if (tag.empty() || tag == "C" || tag == "POSIX") return nullptr;
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

Result<json> locale(AppHandle&, const PluginCall&) { return locale_tag(); }

}  // namespace

std::unique_ptr<shell::Plugin> make_os_plugin() {
    // Each fixed command captures a string literal, which lives for the whole program. "platform"
    // and "os_type" give the same answer, and "exe_extension" is empty.
    auto fixed = [](const char* value) {
        return Command{Runs::on_main,
                       [value](AppHandle&, const PluginCall&) { return constant(value); }};
    };
    return std::make_unique<CommandSet>("os", std::map<std::string, Command, std::less<>>{
                                                  {"platform", fixed("linux")},
                                                  {"family", fixed("unix")},
                                                  {"os_type", fixed("linux")},
                                                  {"arch", fixed(kArch)},
                                                  {"exe_extension", fixed("")},
                                                  {"version", {Runs::on_main, kernel_release}},
                                                  {"locale", {Runs::on_main, locale}},
                                              });
}

}  // namespace quorvane::plugins
