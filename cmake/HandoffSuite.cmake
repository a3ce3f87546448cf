# Suite executables: the entry point and the cases (the object library
# handoff_cases) with the fixtures' build-time configuration, made from
# ${HANDOFF_SUITE_DIR}/suite_configuration.cpp.in for each target.

# Gives `target` the fixtures' build-time configuration: the quib executable
# it tests (an absolute path; generator expressions allowed) and the limit in
# seconds on a run that sets none of its own.
function(handoff_suite_configuration target quib_path bound_seconds)
  set(state_directory ${CMAKE_CURRENT_BINARY_DIR})
  file(READ ${HANDOFF_SUITE_DIR}/suite_configuration.cpp.in template)
  string(CONFIGURE "${template}" content @ONLY)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_suite_configuration.cpp)
  file(GENERATE OUTPUT ${source} CONTENT "${content}")
  target_sources(${target} PRIVATE ${source})
  target_link_libraries(${target} PRIVATE handoff_suite_fixtures)
endfunction()

# A suite executable: the entry point, the cases and the fixtures, testing
# `quib_path`. CASES names the object library of cases it runs (default:
# handoff_cases, the seventeen).
function(add_handoff_suite target quib_path bound_seconds)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "CASES" "")
  if(NOT arg_CASES)
    set(arg_CASES handoff_cases)
  endif()
  add_executable(${target} $<TARGET_OBJECTS:handoff_suite_main> $<TARGET_OBJECTS:${arg_CASES}>)
  target_link_libraries(${target} PRIVATE handoff)  # for the library cases
  handoff_suite_configuration(${target} "${quib_path}" ${bound_seconds})
endfunction()
