// Where reports go: an output stream over a descriptor that remembers why a
// write failed, and report files opened so that they can never block.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <variant>

#include "options.hpp"

namespace harness {

// Writes straight to a descriptor; once a write fails the stream goes bad
// and problem() tells why.
class DescriptorOutput : public std::ostream {
 public:
  // Takes ownership of `fd` when `owned`.
  DescriptorOutput(int fd, bool owned);
  ~DescriptorOutput() override;
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

  // The system's description of the first failed write, empty while none failed.
  std::string problem() const;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(int fd) : fd_(fd) {}
    int fd() const { return fd_; }
    int error() const { return error_; }

   protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int_type overflow(int_type c) override;

   private:
    int fd_;
    int error_ = 0;
  };
  Buffer buffer_;
  bool owned_;
};

// Why `out` went bad: the system's error where it is a DescriptorOutput.
std::string write_problem(const std::ostream& out);

// Opens the report file that the variable `variable` names, emptied, for
// writing. It is opened without blocking and must be a regular file (or
// not exist yet): anything else, such as a FIFO, is a problem that names the
// variable and the path.
std::variant<std::unique_ptr<DescriptorOutput>, UsageError> open_report_file(std::string_view variable,
                                                                             const std::string& path);

// Creates the file `path` that `variable` names, or updates its time, under
// the same rules.
std::optional<UsageError> touch_report_file(std::string_view variable, const std::string& path);

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null (for
// reading: a report written to a closed standard output still fails), so
// that no file the run opens later takes their place.
void occupy_closed_standard_descriptors();

}  // namespace harness
