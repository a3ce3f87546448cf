// What to start: program, arguments, variables added to and removed from the
// inherited environment, an optional working directory, an optional time
// limit and a bound on the bytes kept of each output stream.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace process {

// Bytes of each output stream a run keeps unless the command says otherwise:
// far beyond what a command line tool writes, small enough that many runs at
// once that each flood both streams stay within a few GiB.
inline constexpr std::size_t default_output_cap = std::size_t{64} * 1024 * 1024;

struct Command {
  explicit Command(std::filesystem::path program_path) : program(std::move(program_path)) {}

  Command& arg(std::string_view argument);
  Command& args(std::initializer_list<std::string_view> arguments);
  // Set on the child only; a later value for the same name wins.
  Command& env(std::string_view name, std::string_view value);
  // Keeps an inherited variable from the child. Variables added with env()
  // still reach it, whatever the order of the calls.
  Command& unset(std::string_view name);
  Command& time_limit(std::chrono::milliseconds limit);
  // Starts the child in `directory` instead of this process's working directory.
  Command& in_directory(std::filesystem::path directory);
  // Keeps at most `bytes_per_stream` bytes of standard output and of standard
  // error: a child that writes more is killed with everything it started,
  // and the run says which stream passed the cap (Finished::stdout_capped).
  Command& cap_output(std::size_t bytes_per_stream);

  std::filesystem::path program;
  std::vector<std::string> arguments;  // argv[1..]; argv[0] is the program path
  std::vector<std::pair<std::string, std::string>> added_environment;
  std::vector<std::string> removed_environment;  // names dropped from the inherited environment
  std::optional<std::chrono::milliseconds> limit;
  std::optional<std::filesystem::path> working_directory;
  std::size_t output_cap = default_output_cap;  // bytes kept of each stream
};

}  // namespace process
