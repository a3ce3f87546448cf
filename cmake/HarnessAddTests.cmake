# Run by harness_discover_tests after the build: writes CTEST_FILE with one
# test per case that TEST_EXECUTABLE lists.
# A cross build's program runs through its emulator (TEST_EMULATOR, a list).
execute_process(
  COMMAND ${TEST_EMULATOR} "${TEST_EXECUTABLE}" --list --format json --allow-empty
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} --list failed (${status}):\n${errors}")
endif()

# One JSON object a line; semicolons would split CMake list items, so they
# travel masked.
string(REPLACE ";" "<harness-semicolon>" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

# Bracket arguments take any text that does not hold their closing bracket.
function(bracket text out)
  set(fence "=")
  while(text MATCHES "]${fence}]")
    string(APPEND fence "=")
  endwhile()
  set(${out} "[${fence}[${text}]${fence}]" PARENT_SCOPE)
endfunction()

bracket("${TEST_EXECUTABLE}" executable)
set(emulator "")
foreach(part IN LISTS TEST_EMULATOR)
  bracket("${part}" quoted_part)
  string(APPEND emulator "${quoted_part} ")
endforeach()
set(labels "${TEST_LABELS}")
set(content "# Written by HarnessAddTests.cmake from `${TEST_TARGET} --list`; do not edit.\n")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  string(REPLACE "<harness-semicolon>" ";" line "${line}")
  string(JSON name GET "${line}" name)
  string(JSON ignored GET "${line}" ignored)
  bracket("${TEST_PREFIX}${name}" test_name)
  bracket("${name}" case_name)
  string(APPEND content "add_test(${test_name} ${emulator}${executable} --exact ${case_name})\n")
  set(properties "")
  if(TEST_TIMEOUT)
    string(APPEND properties " TIMEOUT ${TEST_TIMEOUT}")
  endif()
  set(test_labels "${labels}")
  if(ignored)
    string(JSON reason_type TYPE "${line}" reason)
    set(reason "")
    if(reason_type STREQUAL "STRING")
      string(JSON reason GET "${line}" reason)
    endif()
    # ctest shows no custom property; an environment entry of a test that
    # never runs shows in `ctest --show-only=json-v1` and changes nothing.
    string(REPLACE ";" "," reason_entry "HARNESS_IGNORE_REASON=${reason}")
    bracket("${reason}" reason)
    bracket("${reason_entry}" reason_entry)
    string(APPEND properties " DISABLED TRUE HARNESS_IGNORE_REASON ${reason} ENVIRONMENT ${reason_entry}")
    list(APPEND test_labels ignored)
  endif()
  if(test_labels)
    string(APPEND properties " LABELS \"${test_labels}\"")
  endif()
  if(properties)
    string(APPEND content "set_tests_properties(${test_name} PROPERTIES${properties})\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
