// Windows needs no watchdog: each run's processes are in a Job Object that
// kills them when its last handle closes, and this program's handles close
// however it ends. `after_death` is never called here.
#include "process/watchdog.hpp"

namespace process {

void start_watchdog(const std::function<void()>& /*after_death*/) {}

}  // namespace process
