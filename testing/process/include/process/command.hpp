// What to start: program, arguments, variables added to and removed from the
// inherited environment, an optional working directory and an optional time limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace process {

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

  std::filesystem::path program;
  std::vector<std::string> arguments;  // argv[1..]; argv[0] is the program path
  std::vector<std::pair<std::string, std::string>> added_environment;
  std::vector<std::string> removed_environment;  // names dropped from the inherited environment
  std::optional<std::chrono::milliseconds> limit;
  std::optional<std::filesystem::path> working_directory;
};

}  // namespace process
