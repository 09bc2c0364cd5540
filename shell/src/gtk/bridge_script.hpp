#pragma once
#include <string>

namespace quorvane::shell {

// The page side of the bridge, injected at document start into the top frame of our own origin.
// `key` authenticates this run's calls; the message handler is named `handler`.
std::string bridge_script(const std::string& key, const std::string& handler);

}  // namespace quorvane::shell
