// The fixtures the contract cases add to the suite's: the installed target
// probe, process ids that name no process, and texts for their messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/suite_fixtures.hpp"
#include "probe_report.hpp"

namespace handoff_contract {

using namespace handoff_integration;

// The target probe (probe/target_probe.cpp), built as quib.exe; its path is
// generated with each contract suite executable.
const std::filesystem::path& probe_path();

// A home whose manifest names an install directory holding the target probe
// as quib.exe: quib run there trampolines to the probe. The home is declared
// first, so the install directory is released before it.
struct HomeWithProbe {
  Sandbox home;
  Sandbox install_dir;
  std::filesystem::path probe;
};
HomeWithProbe home_with_probe(std::string_view home_prefix = "quib-sandbox-",
                              std::string_view install_prefix = "quib-install-");

// A run of quib that handed over to the probe, and what the probe reported.
struct HandedOver {
  CliRun run;
  ProbeReport report;
};

// Runs `command` (quib in a home_with_probe()) to its end; ends the case
// when the probe reported nothing, saying that quib did not hand over.
// `invocation` names the command line in that message and, after "failed
// to run ", in a start failure's.
HandedOver run_through_trampoline(process::Command command, std::string_view invocation);

// The id of a process that has ended: the probe's, run once and waited for.
std::uint32_t ended_process_id();

// `quib poll ID listen --once --pulse-interval SECONDS` in `home`.
process::Command poll_command(const std::filesystem::path& home, std::string_view id, std::string_view seconds);

// Texts as failure messages show them, each quoted and escaped:
// ["a", "", "b c"].
std::string show_list(const std::vector<std::string>& texts);

// What tells the arguments a target received from those it should have, in
// a few words ("the last argument was dropped", "the order changed", ...).
std::string argument_difference(const std::vector<std::string>& expected, const std::vector<std::string>& seen);

// How often `marker` occurs in `text`, occurrences not overlapping.
std::size_t occurrences(std::string_view text, std::string_view marker);

}  // namespace handoff_contract
