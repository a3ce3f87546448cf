// The on-disk state of a running listener, as quib keeps it in its product home.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace handoff_integration {

// Writes .qmt/quibery/ID with an (existing or empty) inbox, an empty "ready"
// marker and a listener record naming this process, and returns that
// listener directory. Throws with the system's error on any failure.
std::filesystem::path seed_listener(const std::filesystem::path& home, std::string_view id);

// The listener record for `id` and `pid`, byte for byte.
std::string listener_record_text(std::string_view id, unsigned long pid);

}  // namespace handoff_integration
