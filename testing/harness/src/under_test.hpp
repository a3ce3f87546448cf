// What the file under test is like when the run starts, for the reports.
#pragma once

#include <filesystem>

#include "outcome.hpp"

namespace harness {

UnderTest describe_under_test(const std::filesystem::path& path);

// "PATH (N bytes, modified DATE)", or "PATH: PROBLEM" when it cannot be run.
std::string under_test_text(const UnderTest& under_test);

}  // namespace harness
