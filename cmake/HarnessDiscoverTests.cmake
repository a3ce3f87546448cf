# harness_discover_tests(TARGET
#                        [TEST_PREFIX prefix]
#                        [LABELS label...]
#                        [TIMEOUT seconds])
#
# After TARGET (a program whose main() is the harness's) is built, lists its
# cases with `--list --format json` and adds one ctest test per case, running
# `TARGET --exact NAME` (both through CMAKE_CROSSCOMPILING_EMULATOR when set). Ignored cases are added too, DISABLED, with their
# reason in the test property HARNESS_IGNORE_REASON (and, since ctest shows
# no custom property, in an environment entry of the same name, which
# `ctest --show-only=json-v1` lists) and the label "ignored".
# Listing at build time, not at configure time, keeps the tests in step with
# the cases without re-running CMake.
set(_HARNESS_DISCOVER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/HarnessAddTests.cmake)

function(harness_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;TIMEOUT" "LABELS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "harness_discover_tests: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_harness_tests)
  set(ctest_file ${base}.cmake)
  set(include_file ${base}_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${ctest_file}
    COMMAND ${CMAKE_COMMAND}
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_TARGET=${target}"
            -D "TEST_PREFIX=${arg_TEST_PREFIX}"
            -D "TEST_LABELS=${arg_LABELS}"
            -D "TEST_TIMEOUT=${arg_TIMEOUT}"
            -D "TEST_EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
            -D "CTEST_FILE=${ctest_file}"
            -P ${_HARNESS_DISCOVER_SCRIPT}
    VERBATIM)
  # ctest reads this when it starts; it stands in a test that fails loudly
  # when the program was never built, instead of silently running none.
  file(WRITE ${include_file}
    "if(EXISTS \"${ctest_file}\")\n"
    "  include(\"${ctest_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
