// What quib reads from its environment: where the homes are and which
// handoff flags are set.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quib {

inline constexpr const char* trampoline_guard_variable = "QMT_TRAMPOLINE_GUARD";
inline constexpr const char* handoff_child_variable = "QUIB_HANDOFF_CHILD";
inline constexpr const char* under_wrapper_variable = "QUIB_UNDER_WRAPPER";

struct Environment {
  // The user's home (HOME, else USERPROFILE); absent when neither is set.
  std::optional<std::filesystem::path> home;
  // Listener state lives here: QMT_HOME, else home/.qmt.
  std::optional<std::filesystem::path> product_home;
  bool trampoline_guard = false;  // this process must not forward again
  bool handoff_child = false;     // started by another quib that relays to us
  bool under_wrapper = false;     // a wrapper process does the handoff itself
  std::string session_id;         // recorded in the listener record
};

// Reads the process environment. An empty variable counts as unset; a flag
// counts as set only when its value is exactly "1".
Environment read_environment();

// A path from UTF-8 text (what variables and arguments hold here).
std::filesystem::path path_from_utf8(const std::string& text);

// The file this process was started from; absent when it cannot be told.
std::optional<std::filesystem::path> running_executable();

}  // namespace quib
