/*
 * Flushes before judging success, since buffered output can still fail at that point; an earlier
 * failed write shows here too.
 */
#include "written_status.hpp"

#include "harness/exit_status.hpp"
#include "report_file.hpp"

namespace harness {

int written_status(std::ostream& out, std::ostream& err) {
  if (out.flush()) return exit_all_passed;
  err << "error: cannot write to standard output: " << write_problem(out) << "\n";
  return exit_report_failed;
}

}  // namespace harness
