// Where the supervisor program (supervisor/main.cpp) was built.
#pragma once

namespace process::detail {

const char* supervisor_path() noexcept;

}  // namespace process::detail
