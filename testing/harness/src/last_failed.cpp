/*
 * Stores a list of case names as plain text, one a line, and reads it back. The writer fills a
 * temporary file and renames it over the old one, so a reader finds either the previous list or
 * the new one.
 */
#include "last_failed.hpp"

#include <fstream>
#include <random>
#include <system_error>

namespace harness {

std::filesystem::path last_failed_file(const std::filesystem::path& directory, std::string_view program) {
  return directory / (std::string(program) + ".last-failed");
}

// An empty list and no list differ: a file without names gives an empty vector, a file that cannot
// be opened gives nothing.
std::optional<std::vector<std::string>> read_last_failed(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

std::optional<std::string> write_last_failed(const std::filesystem::path& file, const std::vector<std::string>& names) {
  std::filesystem::path temporary = file;
  // Programs that end together each write a file of their own.
  std::random_device random;
  // Appended to the full path, so the temporary lies in the same directory and the rename stays
  // within one file system.
  temporary += ".new-" + std::to_string(random()) + std::to_string(random());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const std::string& name : names) out << name << '\n';
    if (!out.flush()) return "cannot write " + temporary.string();
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return "cannot replace " + file.string() + ": " + error.message();
  }
  return std::nullopt;
}

}  // namespace harness
