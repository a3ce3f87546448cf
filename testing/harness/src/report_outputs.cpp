/*
 * Builds the one reporter a run writes through: the chosen format on `out`, then one for each
 * format whose file variable is set and not empty. Each is wrapped in a checked reporter with a
 * name for its destination, and a tee joins them in that order. The first file that cannot be
 * opened ends the setup with its error.
 */
#include "report_outputs.hpp"

#include "color_choice.hpp"
#include "report_formats.hpp"

namespace harness {

std::variant<ReportOutputs, UsageError> open_report_outputs(const Options& options, std::ostream& out,
                                                            std::string_view program, const RunEnvironment& environment,
                                                            const std::function<void(const std::string&)>& on_failure) {
  ReportOutputs outputs;
  std::vector<std::unique_ptr<Reporter>> reporters;
  reporters.push_back(
      make_checked_reporter(options.format->make(out, program, use_color(options.color, environment.console)), out,
                            "standard output", on_failure));
  for (const ReportFormat& format : report_formats()) {
    if (format.file_variable.empty()) continue;
    const auto path = environment.variables.find(format.file_variable);
    if (path == environment.variables.end() || path->second.empty()) continue;
    auto opened = open_report_file(format.file_variable, path->second);
    if (auto* problem = std::get_if<UsageError>(&opened)) return std::move(*problem);
    // Refers to the object the unique_ptr owns, not to the vector's slot, so it stays valid when
    // the vector grows or `outputs` is moved.
    DescriptorOutput& file =
        *outputs.files.emplace_back(std::move(std::get<std::unique_ptr<DescriptorOutput>>(opened)));
    reporters.push_back(make_checked_reporter(format.make(file, program, false), file,
                                              std::string(format.file_variable) + " '" + path->second + "'",
                                              on_failure));
  }
  outputs.reporter = make_tee_reporter(std::move(reporters));
  return outputs;
}

}  // namespace harness
