"""Compiler options of the project's own C++ code, as in CMake."""

HANDOFF_COPTS = [
    "-std=c++20",
    "-Wall",
    "-Wextra",
    "-Wpedantic",
] + select({
    "//bazel:werror": ["-Werror"],
    "//conditions:default": [],
})
