#include "last_failed.hpp"

#include <algorithm>
#include <fstream>
#include <random>
#include <system_error>

namespace harness {

std::filesystem::path last_failed_file(const std::filesystem::path& directory, std::string_view program) {
  return directory / (std::string(program) + ".last-failed");
}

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

// Runs of a few cases at a time (as ctest makes them) add up to the last
// outcome of each.
void remember_failures(const std::filesystem::path& directory, std::string_view program,
                       const std::vector<Outcome>& outcomes, std::ostream& err) {
  const std::filesystem::path file = last_failed_file(directory, program);
  std::vector<std::string> failed = read_last_failed(file).value_or(std::vector<std::string>{});
  for (const Outcome& outcome : outcomes) {
    if (outcome.verdict == Verdict::ignored || outcome.verdict == Verdict::not_run) continue;
    std::erase(failed, outcome.name);
  }
  for (const Outcome& outcome : outcomes) {
    const bool unfinished = outcome.verdict == Verdict::failed || outcome.verdict == Verdict::interrupted ||
                            outcome.verdict == Verdict::flaky;
    if (unfinished && std::find(failed.begin(), failed.end(), outcome.name) == failed.end()) {
      failed.emplace_back(outcome.name);
    }
  }
  if (auto problem = write_last_failed(file, failed)) {
    err << "warning: --last-failed will not know this run: " << *problem << "\n";
  }
}

}  // namespace harness
