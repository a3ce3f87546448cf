# Dependencies and test running for the MinGW-w64 cross build (the `windows`
# preset): nothing of the build machine's own libraries can be linked, so
# GoogleTest and GoogleMock are built from Debian's source package with the
# cross compiler, and nlohmann-json, header-only, is taken from the native
# package's headers.

set(HANDOFF_GOOGLETEST_SOURCE /usr/src/googletest/googletest CACHE PATH
    "GoogleTest sources to build with the cross compiler (Debian package googletest)")
if(NOT EXISTS ${HANDOFF_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${HANDOFF_GOOGLETEST_SOURCE}: install the Debian package googletest")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(INSTALL_GMOCK OFF CACHE BOOL "" FORCE)
# GoogleMock beside it (the tests use its matchers); it builds GoogleTest
# from ../googletest into ${CMAKE_BINARY_DIR}/googletest itself.
add_subdirectory(${HANDOFF_GOOGLETEST_SOURCE}/../googlemock ${CMAKE_BINARY_DIR}/googlemock EXCLUDE_FROM_ALL SYSTEM)
# They name their targets GTest::gtest, GTest::gtest_main and GTest::gmock themselves.

# Only the nlohmann directory: putting the build machine's /usr/include on
# the cross compiler's path would hide MinGW-w64's own headers.
find_path(HANDOFF_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT HANDOFF_NLOHMANN_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install the Debian package nlohmann-json3-dev")
endif()
set(nlohmann_include ${CMAKE_BINARY_DIR}/nlohmann-json-include)
file(MAKE_DIRECTORY ${nlohmann_include})
file(CREATE_LINK ${HANDOFF_NLOHMANN_JSON_INCLUDE}/nlohmann ${nlohmann_include}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_include})

# Tests run under Wine, in a Wine prefix of the build tree's own (never the
# user's ~/.wine), without Wine's debug chatter. The wrapper is the emulator
# every test and every test discovery runs through.
find_program(HANDOFF_WINE NAMES wine wine64 REQUIRED)
set(HANDOFF_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "The Wine prefix the tests run in")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# GoogleTest programs are listed when ctest starts rather than during the
# build: a Wine start among busy compilers can outlast the listing's limit.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
# The toolchain file names Wine itself; the wrapper takes its place.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
# Made here, once, rather than by the first test discovery after the build:
# making a prefix takes a minute, longer than a discovery may.
if(NOT EXISTS ${HANDOFF_WINEPREFIX}/system.reg)
  message(STATUS "Making the Wine prefix ${HANDOFF_WINEPREFIX}")
  # Wine itself, not the wrapper, and its output to a file, not a pipe: the
  # service processes it starts outlive it, and a pipe they inherit (the
  # wrapper's own included) would hold this configure up.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${HANDOFF_WINEPREFIX} WINEDEBUG=-all
                          ${HANDOFF_WINE} wineboot --init RESULT_VARIABLE wineboot_status
                  INPUT_FILE /dev/null OUTPUT_FILE ${CMAKE_BINARY_DIR}/wineboot.log
                  ERROR_FILE ${CMAKE_BINARY_DIR}/wineboot.log)
  if(NOT wineboot_status EQUAL 0)
    message(FATAL_ERROR "wineboot --init failed (${wineboot_status}) for the Wine prefix ${HANDOFF_WINEPREFIX}")
  endif()
endif()
