#include "quib_run.hpp"

namespace quib_windows_test {

// Fixed when the tests are built; made absolute here, since a cross build
// names them by POSIX paths that resolve on the current drive.
std::filesystem::path quib_exe() { return std::filesystem::absolute(QUIB_EXE); }
std::filesystem::path argument_echo_exe() { return std::filesystem::absolute(ARGUMENT_ECHO_EXE); }

}  // namespace quib_windows_test
