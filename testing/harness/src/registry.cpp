/*
 * Collects the descriptors of all cases in one process-wide registry and hands them out sorted by
 * name. Constructing a Registration fills a descriptor and adds it to that registry. Sorting works
 * on a copy, so the stored cases keep their registration order, and duplicate names come back as
 * an error text beside the full list.
 */
#include "harness/registry.hpp"

#include <algorithm>
#include <utility>

namespace harness {

void Registry::add(const CaseDescriptor& descriptor) { cases_.push_back(descriptor); }

namespace {

std::string describe_position(const SourcePosition& position) {
  return std::string(position.file) + ":" + std::to_string(position.line) + ":" + std::to_string(position.column) +
         "-" + std::to_string(position.end_line) + ":" + std::to_string(position.end_column);
}

}  // namespace

Registry::Sorted Registry::sorted() const {
  Sorted result{cases_, std::nullopt};
  // Stable, so that duplicates list their positions in registration order.
  std::stable_sort(result.cases.begin(), result.cases.end(),
                   [](const CaseDescriptor& a, const CaseDescriptor& b) { return a.name < b.name; });

  std::string error;
  // Equal names are adjacent after the sort, so each pass handles one run [first, last). For a, b,
  // b the second pass finds last - first == 2 and reports b with both positions.
  for (auto first = result.cases.begin(); first != result.cases.end();) {
    auto last = std::find_if(first, result.cases.end(), [&](const CaseDescriptor& c) { return c.name != first->name; });
    if (last - first > 1) {
      error += "case name \"" + std::string(first->name) + "\" is registered " + std::to_string(last - first) +
               " times, expected once:";
      for (auto it = first; it != last; ++it) error += " " + describe_position(it->position);
      error += "\n";
    }
    first = last;
  }
  if (!error.empty()) {
    error.pop_back();  // the last line break; callers end the text themselves
    result.error = std::move(error);
  }
  return result;
}

Registry& global_registry() {
  // Function-local, so it exists before the first case's registration runs,
  // whatever order the translation units are initialised in.
  static Registry registry;
  return registry;
}

Registration::Registration(std::string_view name, bool ignored, std::optional<std::string_view> ignore_reason,
                           CaseEntry entry, std::string_view opening, CaseTraits traits, std::source_location where) {
  CaseDescriptor descriptor;
  descriptor.name = name;
  descriptor.ignored = ignored;
  // A reason given for a case that isn't ignored is dropped.
  descriptor.ignore_reason = ignored ? ignore_reason : std::nullopt;
  descriptor.traits = traits;
  descriptor.position.file = where.file_name();
  descriptor.position.line = where.line();
  // The position covers the name itself, past the opening text, with an exclusive end: column 5,
  // an opening of 6 characters and a name of 4 give 11 to 15.
  descriptor.position.column = where.column() + static_cast<std::uint32_t>(opening.size());
  descriptor.position.end_line = where.line();
  descriptor.position.end_column = descriptor.position.column + static_cast<std::uint32_t>(name.size());
  descriptor.entry = entry;
  global_registry().add(descriptor);
}

}  // namespace harness
