/*
 * Implements report output over a raw descriptor, leaving the system calls to the detail
 * functions. Bytes go from the stream through Buffer to write_some without being held back, and
 * the first error number is kept for problem() and write_problem(). Opening or touching a report
 * file first goes through open_regular, which yields either a descriptor or a problem to pass on.
 */
#include "report_file.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include "report_file_descriptor.hpp"

namespace harness {

DescriptorOutput::DescriptorOutput(int fd, bool owned) : std::ostream(nullptr), buffer_(fd), owned_(owned) {
  // Reports are the same bytes on every platform.
  detail::write_bytes_unchanged(fd);
  // The base is constructed before buffer_ exists, so it starts with a null buffer. Setting the
  // real one here also clears the bad state that the null buffer caused.
  rdbuf(&buffer_);
}

DescriptorOutput::~DescriptorOutput() {
  if (owned_) detail::close_file(buffer_.fd());
}

std::string DescriptorOutput::problem() const {
  return buffer_.error() == 0 ? std::string() : std::string(std::strerror(buffer_.error()));
}

// A write may take only part of the data: of 10 bytes it may accept 4, and the loop then offers
// the other 6. A result below `size` makes the stream go bad.
std::streamsize DescriptorOutput::Buffer::xsputn(const char* data, std::streamsize size) {
  std::streamsize done = 0;
  while (done < size) {
    const std::streamsize written = detail::write_some(fd_, data + done, size - done);
    if (written < 0) {
      if (error_ == 0) error_ = errno;
      break;
    }
    done += written;
  }
  return done;
}

DescriptorOutput::Buffer::int_type DescriptorOutput::Buffer::overflow(int_type c) {
  // An eof argument carries no character to write, so it counts as success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

std::string write_problem(const std::ostream& out) {
  if (const auto* descriptor = dynamic_cast<const DescriptorOutput*>(&out)) {
    std::string problem = descriptor->problem();
    if (!problem.empty()) return problem;
  }
  return "the write failed";
}

std::variant<std::unique_ptr<DescriptorOutput>, UsageError> open_report_file(std::string_view variable,
                                                                             const std::string& path) {
  std::variant<int, UsageError> opened = detail::open_regular(variable, path, "open");
  if (auto* problem = std::get_if<UsageError>(&opened)) return std::move(*problem);
  const int fd = std::get<int>(opened);
  if (!detail::empty_file(fd)) {
    // Saved first, since closing the descriptor may change errno.
    const int error = errno;
    detail::close_file(fd);
    return UsageError{"cannot empty " + std::string(variable) + " '" + path + "': " + std::strerror(error)};
  }
  return std::make_unique<DescriptorOutput>(fd, true);
}

std::optional<UsageError> touch_report_file(std::string_view variable, const std::string& path) {
  std::variant<int, UsageError> opened = detail::open_regular(variable, path, "touch");
  if (auto* problem = std::get_if<UsageError>(&opened)) return std::move(*problem);
  const int fd = std::get<int>(opened);
  const bool touched = detail::touch_file(fd);
  const int error = errno;
  detail::close_file(fd);
  if (!touched) return UsageError{"cannot touch " + std::string(variable) + " '" + path + "': " + std::strerror(error)};
  return std::nullopt;
}

}  // namespace harness
