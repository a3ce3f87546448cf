// The command that starts quib in a throw-away home.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <string_view>

#include "process/command.hpp"

namespace handoff_integration {

// The variables a run starts without, whatever this process inherited: the
// ones that steer a handoff and so change verdicts. A case adds the ones it
// needs. No other variable is removed: QMT_HOME is set on every run below
// (so an inherited one never reaches quib), QUIB_MODEL_FAULT must reach the
// model quib the fault matrix runs the suite against, and QUIB_SESSION_ID
// changes no verdict (a run shows it, a unit test pins that it passes).
inline constexpr std::array<std::string_view, 3> removed_variables = {"QMT_TRAMPOLINE_GUARD", "QUIB_HANDOFF_CHILD",
                                                                      "QUIB_UNDER_WRAPPER"};

// A command for `executable` with this process's environment less
// removed_variables, and with HOME and USERPROFILE set to `home` and
// QMT_HOME to quib's product home there (quib_layout.hpp), on the child only.
// It has no time limit: the suite bounds its runs itself (--timeout), and a
// program outside the suite sets standalone_run_limit.
process::Command quib_command(const std::filesystem::path& executable, const std::filesystem::path& home);

// The limit of a run made outside the suite, by a GoogleTest program, so a
// broken quib cannot hang a test; room for a slow start under Wine.
inline constexpr std::chrono::seconds standalone_run_limit{60};

}  // namespace handoff_integration
