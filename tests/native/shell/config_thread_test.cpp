// The configuration thread: what a failed build leaves on standard error.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "quorvane/shell/startup.hpp"

namespace quorvane::shell {
namespace {

// Every expected standard-error text ends with this line, appended to the case's own text when the
// expectation is built below.
constexpr const char* kFixedLine = "the generated configuration failed during its creation\n";

// One failure case: how the fault is to be reported, a build that always throws, and the exact
// text expected on standard error before the fixed line (empty when only the fixed line is asked
// for).
struct FailedBuild {
    const char* name;
    ConfigFaultReport report;
    std::function<int()> build;
    std::string said_before_fixed_line;
};

TEST(ConfigThread, AFailedBuildEndsWithTheFixedLineAfterTheFaultsMessageWhenAsked) {
    const auto fault = ConfigFaultReport::message_then_fixed_line;
    // A message with line breaks is folded to one line with single spaces, e.g. "no page files:\n
    // index.html\r\nmissing\n" becomes "no page files: index.html missing"; a thrown non-exception
    // gets a generic text.
    const FailedBuild cases[] = {
        {"message", fault, []() -> int { throw std::runtime_error("no page files"); },
         "no page files\n"},
        {"message over lines", fault,
         []() -> int { throw std::runtime_error("no page files:\n  index.html\r\nmissing\n"); },
         "no page files: index.html missing\n"},
        {"fault without a message", fault, []() -> int { throw 7; },
         "the configuration could not be built\n"},
        {"fixed line only", ConfigFaultReport::fixed_line_only,
         []() -> int { throw std::runtime_error("no page files"); }, ""},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        // Capture starts before this call and is read right after it, so only what the failed
        // build wrote is compared.
        auto context = build_on_config_thread<int>(c.build, c.report);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said_before_fixed_line + kFixedLine)
            << c.name;
        // A failed build yields an empty or false context rather than a value.
        EXPECT_FALSE(context) << c.name;
    }
}

}  // namespace
}  // namespace quorvane::shell
