// The child the runner's tests start, on every platform: its arguments are
// steps, done in order; after the last one it ends with exit code 0. TEXT
// takes the escapes \\ \0 \n \r \t and \xHH.
//
//   out TEXT, err TEXT     writes TEXT to standard output / standard error
//   args ARG...            writes each ARG, each followed by a NUL byte (the last step)
//   argv0                  writes its own argv[0] followed by a NUL byte
//   env NAME...            writes "NAME=value" or "NAME unset", one a line (the last step)
//   environment            writes its whole environment, each "NAME=VALUE" followed by a NUL byte
//   cwd                    writes its working directory
//   stdin                  writes how many bytes standard input gave before its end
//   flood OUT ERR          writes OUT bytes to standard output and ERR to standard error,
//                          in turns of 4096 bytes: "1\n2\n3\n..." cut at that length
//   close                  closes standard output and standard error
//   pid                    writes its pid and a line break
//   record FILE            writes its pid to FILE, which appears whole
//   start HOW N STEP...    starts run_child with the next N words as its steps, with this
//                          process's standard streams (HOW "holding") or none ("detached"),
//                          and writes its pid and a line break
//   await-parent           waits until the process that started it (by `start`) has ended
//   await-file FILE        waits until FILE exists
//   sleep MS, hang         sleeps MS milliseconds / for ever
//   exit CODE              ends with CODE
//
// and on POSIX: ignore-term (SIGTERM ignored from then on), setsid (a
// session of its own), both nothing on Windows, which has neither; on
// Windows the steps of child_platform.windows.cpp.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_platform.hpp"

namespace run_child {
namespace {

namespace fs = std::filesystem;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument(std::string("expected a hex digit, saw '") + c + "'");
}

std::string unescaped(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes += text[i];
      continue;
    }
    const char kind = text[++i];
    switch (kind) {
      case '0': bytes += '\0'; break;
      case 'n': bytes += '\n'; break;
      case 'r': bytes += '\r'; break;
      case 't': bytes += '\t'; break;
      case 'x':
        if (i + 2 >= text.size()) throw std::invalid_argument("expected two hex digits after \\x in " + text);
        bytes += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
        i += 2;
        break;
      default: bytes += kind;
    }
  }
  return bytes;
}

// "1\n2\n3\n..." cut at `size` bytes.
std::string numbers(std::size_t size) {
  std::string text;
  text.reserve(size + 16);
  for (long n = 1; text.size() < size; ++n) text += std::to_string(n) + '\n';
  text.resize(size);
  return text;
}

void flood(std::size_t out_size, std::size_t err_size) {
  constexpr std::size_t turn = 4096;
  const std::string text = numbers(std::max(out_size, err_size));
  for (std::size_t done = 0; done < out_size || done < err_size; done += turn) {
    if (done < out_size) write_all(Stream::out, std::string_view(text).substr(done, std::min(turn, out_size - done)));
    if (done < err_size) write_all(Stream::err, std::string_view(text).substr(done, std::min(turn, err_size - done)));
  }
}

void record(const fs::path& file) {
  fs::path partial = file;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << own_pid() << '\n';
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::rename(partial, file);
}

std::size_t count(const std::string& text) {
  std::size_t used = 0;
  const unsigned long long value = std::stoull(text, &used);
  if (used != text.size()) throw std::invalid_argument("expected a number, saw \"" + text + "\"");
  return static_cast<std::size_t>(value);
}

}  // namespace

int run_steps(const std::vector<std::string>& arguments) {
  std::size_t at = 1;
  const auto next = [&]() -> const std::string& {
    if (at >= arguments.size()) throw std::invalid_argument("step \"" + arguments[at - 1] + "\" lacks an argument");
    return arguments[at++];
  };
  try {
    while (at < arguments.size()) {
      const std::string step = arguments[at++];
      if (step == "out") {
        write_all(Stream::out, unescaped(next()));
      } else if (step == "err") {
        write_all(Stream::err, unescaped(next()));
      } else if (step == "args") {
        for (; at < arguments.size(); ++at) write_all(Stream::out, arguments[at] + '\0');
      } else if (step == "argv0") {
        write_all(Stream::out, arguments[0] + '\0');
      } else if (step == "env") {
        for (; at < arguments.size(); ++at) {
          const std::optional<std::string> value = variable(arguments[at]);
          write_all(Stream::out, arguments[at] + (value ? '=' + *value : std::string(" unset")) + '\n');
        }
      } else if (step == "environment") {
        for (const std::string& entry : environment()) write_all(Stream::out, entry + '\0');
      } else if (step == "cwd") {
        const std::u8string directory = fs::current_path().u8string();
        write_all(Stream::out, std::string(directory.begin(), directory.end()));
      } else if (step == "stdin") {
        write_all(Stream::out, std::to_string(input_size()));
      } else if (step == "flood") {
        const std::size_t out_size = count(next());
        flood(out_size, count(next()));
      } else if (step == "close") {
        close_outputs();
      } else if (step == "pid") {
        write_all(Stream::out, std::to_string(own_pid()) + '\n');
      } else if (step == "record") {
        const std::string& file = next();
        record(fs::path(std::u8string(file.begin(), file.end())));
      } else if (step == "start") {
        const std::string how = next();
        if (how != "holding" && how != "detached") throw std::invalid_argument("start: expected holding or detached");
        const std::size_t words = count(next());
        if (words > arguments.size() - at) throw std::invalid_argument("start: fewer steps than it says");
        const std::vector<std::string> steps(arguments.begin() + static_cast<std::ptrdiff_t>(at),
                                             arguments.begin() + static_cast<std::ptrdiff_t>(at + words));
        at += words;
        write_all(Stream::out, std::to_string(start_self(steps, how == "holding")) + '\n');
      } else if (step == "await-parent") {
        const std::optional<std::string> parent = variable("RUN_CHILD_PARENT");
        if (!parent) throw std::invalid_argument("await-parent: not started by run_child's start step");
        await_end_of_parent(static_cast<std::int64_t>(count(*parent)));
      } else if (step == "await-file") {
        const std::string& file = next();
        while (!fs::exists(fs::path(std::u8string(file.begin(), file.end())))) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      } else if (step == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(count(next())));
      } else if (step == "hang") {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
      } else if (step == "exit") {
        return static_cast<int>(std::stoul(next()));
      } else if (!platform_step(arguments, at)) {
        throw std::invalid_argument("no such step: \"" + step + "\"");
      }
    }
  } catch (const std::exception& error) {
    write_all(Stream::err, std::string("run_child: ") + error.what() + '\n');
    return 100;
  }
  return 0;
}

}  // namespace run_child
