#pragma once
// What a killed command leaves behind: its temporaries (StagedFile names), which nothing would
// ever publish or remove. The next command of the same kind in the same place removes them, but
// never those of a command still running there, in this program or the other one.
//
// A command that stages temporaries in a folder, or anywhere below it, holds a shared lock
// (flock) on that folder for as long as it may have any; leftovers are removed only under the
// exclusive lock, taken without waiting: when it is not free, some command works there and the
// leftovers wait for a later one. A killed command's lock goes with its process.
#include <functional>
#include <string_view>

#include "file_descriptor.hpp"

namespace quorvane::commands {

// Whether `name` is ".qv-<tag>-" and 16 lower-case hex digits, as StagedFile::temporary_name
// makes them.
bool is_temporary_name(std::string_view name, std::string_view tag);

// Removes the temporaries of `tag` in the folder open as `folder`: files, and folders with all
// they hold, links inside them removed as themselves, never followed. An entry of that name that
// is a link (no command makes one) or neither a file nor a folder stays. Best effort: what cannot
// be removed stays for a later command.
void remove_leftovers(int folder, std::string_view tag);

class Workplace {
  public:
    // Enters the folder open as `folder` (borrowed) before anything is staged in it or below it;
    // `clean` runs first, while no other command works there. Never fails: where the file system
    // offers no locks, nothing is cleaned.
    Workplace(int folder, const std::function<void()>& clean);

  private:
    FileDescriptor lock_;  // a descriptor of its own: locks belong to the open file
};

}  // namespace quorvane::commands
