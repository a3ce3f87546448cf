/*
 * Turns the sorted cases into a plan and the plan into a start order. select_cases walks the cases
 * once, filters first and shard second, and stores pointers into its input, not copies.
 * start_order works with positions in that plan, so the plan itself stays in name order however
 * the run is shuffled. The remaining functions prepare the patterns before the selection and put
 * them into words when nothing matched.
 */
#include "selection.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace harness {
namespace {

// False for an empty list. That is right for skips, but no filters must mean every case, so
// select_cases tests for that separately.
bool any_matches(std::string_view name, const std::vector<std::string>& patterns, bool exact) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return name_matches(name, pattern, exact); });
}

// SplitMix64: small, fully specified, so that a seed replays the same order
// with any standard library (std::shuffle's use of its generator is not).
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // Unsigned arithmetic wraps at 64 bits by definition, so the sequence is the same on every
    // platform and any seed is valid, 0 included.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

}  // namespace

std::size_t Plan::running() const {
  return static_cast<std::size_t>(
      std::count_if(cases.begin(), cases.end(), [](const PlannedCase& c) { return c.runs; }));
}

Plan select_cases(const std::vector<CaseDescriptor>& sorted, const Options& options, std::optional<Shard> shard) {
  Plan plan;
  for (const CaseDescriptor& descriptor : sorted) {
    const bool named = options.filters.empty() || any_matches(descriptor.name, options.filters, options.exact);
    const bool skipped = any_matches(descriptor.name, options.skips, options.exact);
    const bool wanted_kind = options.ignored != IgnoredCases::only || descriptor.ignored;
    // Compared as whole names, whatever `exact` says, since these are names of cases and not
    // patterns.
    const bool listed = options.only.empty() ||
                        std::find(options.only.begin(), options.only.end(), descriptor.name) != options.only.end();
    if (!named || skipped || !wanted_kind || !listed) {
      ++plan.filtered_out;
      continue;
    }
    // Numbered before the shard check, so every shard sees the same positions. With 5 cases
    // selected, index 1 of 2 keeps positions 1 and 3; `selected` is 5 and the other 3 count as
    // filtered out.
    const std::size_t position = plan.selected++;
    if (shard && position % shard->total != shard->index) {
      ++plan.filtered_out;
      continue;
    }
    // An ignored case stays in the plan either way; in the `reported` mode it is kept only to be
    // reported, and start_order passes over it.
    const bool runs = !descriptor.ignored || options.ignored != IgnoredCases::reported;
    plan.cases.push_back({&descriptor, runs});
  }
  return plan;
}

std::vector<std::size_t> start_order(const Plan& plan, std::optional<std::uint64_t> seed) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < plan.cases.size(); ++i) {
    if (plan.cases[i].runs) order.push_back(i);
  }
  if (seed) {
    SplitMix64 random(*seed);
    // Fisher-Yates; the modulo bias is immaterial for a few thousand cases.
    for (std::size_t i = order.size(); i > 1; --i) {
      // The first i entries are still unsettled: one of them, possibly the last itself, is swapped
      // to the end of that range. Lists of 0 or 1 entries draw no number.
      std::swap(order[i - 1], order[random.next() % i]);
    }
  }
  return order;
}

void accept_reported_names(Options& options, std::string_view program_name) {
  // The full name has to come first. For "core.exe", trying "core." first would turn
  // "core.exe.parses" into "exe.parses" instead of "parses".
  std::vector<std::string> prefixes{std::string(program_name) + "."};
  if (program_name.ends_with(".exe")) {
    prefixes.push_back(std::string(program_name.substr(0, program_name.size() - 4)) + ".");
  }
  const auto drop_prefix = [&prefixes](std::string& pattern) {
    for (const std::string& prefix : prefixes) {
      // The strict comparison leaves a pattern that is just the prefix, such as "core.", as it is
      // instead of making it empty. At most one prefix is dropped from a pattern.
      if (pattern.size() > prefix.size() && pattern.starts_with(prefix)) {
        pattern.erase(0, prefix.size());
        return;
      }
    }
  };
  std::for_each(options.filters.begin(), options.filters.end(), drop_prefix);
  std::for_each(options.skips.begin(), options.skips.end(), drop_prefix);
}

// Each part begins with a space because the caller's text ends in "by" without one.
std::string describe_selection(const Options& options) {
  std::string text;
  for (const std::string& filter : options.filters) text += " '" + filter + "'";
  for (const std::string& skip : options.skips) text += " --skip '" + skip + "'";
  if (options.exact) text += " --exact";
  if (options.ignored == IgnoredCases::only) text += " --ignored";
  return text.empty() ? " (no filters: there are no cases)" : text;
}

}  // namespace harness
