#pragma once
#include <memory>

#include "quorvane/shell/application.hpp"

namespace quorvane::shell {

// The shell's own command sets: window control and page events.
std::unique_ptr<Plugin> make_window_set(Application& app);
std::unique_ptr<Plugin> make_event_set();

}  // namespace quorvane::shell
