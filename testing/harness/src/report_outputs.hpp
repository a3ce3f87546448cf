// Where a run's reports go: the chosen format on standard output, and each
// format whose file variable is set into that file. Every write is checked.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "harness/main.hpp"
#include "options.hpp"
#include "report.hpp"
#include "report_file.hpp"

namespace harness {

struct ReportOutputs {
  std::vector<std::unique_ptr<DescriptorOutput>> files;  // declared first: the reporter writes to them
  std::unique_ptr<Reporter> reporter;                    // hands everything on to each report
};

// The reports of a run of `program` with `options`, writing the chosen one to
// `out`. The first write that fails calls `on_failure` with a message naming
// where it went. A report file that cannot be opened is a usage error.
std::variant<ReportOutputs, UsageError> open_report_outputs(const Options& options, std::ostream& out,
                                                            std::string_view program, const RunEnvironment& environment,
                                                            const std::function<void(const std::string&)>& on_failure);

}  // namespace harness
