// What run_child needs from the platform it runs on: raw writes to its
// standard streams, its environment, starting another copy of itself, and
// the few steps only one platform has. Texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace run_child {

enum class Stream { out, err };

// The whole of `bytes`, unbuffered and untranslated; a stream already closed
// takes nothing.
void write_all(Stream stream, std::string_view bytes);
// Closes standard output and standard error.
void close_outputs();
// The bytes standard input gave before its end.
std::size_t input_size();

std::int64_t own_pid();
std::optional<std::string> variable(const std::string& name);
void set_variable(const std::string& name, const std::string& value);
// This process's environment, "NAME=VALUE" each, in its own order.
std::vector<std::string> environment();

// Starts this program again with `steps` as its arguments, its standard
// streams this process's own when `holding`, none otherwise; its pid. Throws
// std::runtime_error when it cannot.
std::int64_t start_self(const std::vector<std::string>& steps, bool holding);
// Returns once process `pid` (this process's parent) has ended.
void await_end_of_parent(std::int64_t pid);

// Runs the step `steps[at - 1]`, if it is one only this platform has,
// taking its arguments from `at` on (and moving `at` past them); false when
// there is no such step.
bool platform_step(const std::vector<std::string>& steps, std::size_t& at);

// The steps themselves (run_child.cpp), given every argument, argv[0] first.
int run_steps(const std::vector<std::string>& arguments);

}  // namespace run_child
