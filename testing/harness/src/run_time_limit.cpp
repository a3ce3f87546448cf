#include "harness/run_time_limit.hpp"

namespace harness {
namespace {

// Written before the workers start and only read while they run.
std::optional<std::chrono::seconds> run_time_limit_setting;

}  // namespace

std::optional<std::chrono::seconds> run_time_limit() { return run_time_limit_setting; }

namespace detail {

void set_run_time_limit(std::optional<std::chrono::seconds> limit) { run_time_limit_setting = limit; }

}  // namespace detail
}  // namespace harness
