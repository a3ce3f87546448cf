// The quib executable under test, fixed when the suite is built.
#pragma once

#include <filesystem>

namespace handoff_integration {

const std::filesystem::path& executable_path();

}  // namespace handoff_integration
