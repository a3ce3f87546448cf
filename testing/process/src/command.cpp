/*
 * Fills in a Command through calls that return the same object, so they chain. Arguments and
 * environment changes pile up in call order; the time limit, directory and output cap keep only
 * the last value set.
 */
#include "process/command.hpp"

#include <utility>

namespace process {

Command& Command::arg(std::string_view argument) {
  arguments.emplace_back(argument);
  return *this;
}

Command& Command::args(std::initializer_list<std::string_view> more) {
  for (std::string_view argument : more) arguments.emplace_back(argument);
  return *this;
}

// Appends even when the name is already there; child_environment() lets the last value win.
Command& Command::env(std::string_view name, std::string_view value) {
  added_environment.emplace_back(name, value);
  return *this;
}

Command& Command::unset(std::string_view name) {
  removed_environment.emplace_back(name);
  return *this;
}

Command& Command::time_limit(std::chrono::milliseconds duration) {
  limit = duration;
  return *this;
}

Command& Command::in_directory(std::filesystem::path directory) {
  working_directory = std::move(directory);
  return *this;
}

Command& Command::cap_output(std::size_t bytes_per_stream) {
  output_cap = bytes_per_stream;
  return *this;
}

}  // namespace process
