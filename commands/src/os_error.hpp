#pragma once
// Failures of the operating system reach the pages in the form users of this program already see
// from it: the system's message followed by the numeric code, e.g.
// "No such file or directory (os error 2)".
#include <string.h>

#include <string>

namespace quorvane::commands {

inline std::string os_error_text(int code) {
    char buffer[256];
    // GNU strerror_r: returns a pointer to the message, which may or may not be `buffer`.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

}  // namespace quorvane::commands
