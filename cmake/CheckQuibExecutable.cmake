# check_quib_executable(PATH): stops the configuration, naming PATH, unless it
# is an absolute path of an executable file named quib.exe. Also runs as a script:
#   cmake -D QUIB_EXECUTABLE=PATH -P CheckQuibExecutable.cmake
function(check_quib_executable path)
  if(NOT IS_ABSOLUTE "${path}")
    message(FATAL_ERROR "QUIB_EXECUTABLE must be an absolute path, got '${path}'")
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "QUIB_EXECUTABLE names no file: '${path}'")
  endif()
  if(IS_DIRECTORY "${path}")
    message(FATAL_ERROR "QUIB_EXECUTABLE names a directory, not quib.exe: '${path}'")
  endif()
  # quib hands off only to a copy named quib.exe, and the cases install their
  # copies under the name of the file they test: any other name configures
  # a suite whose handoff cases fail for that alone.
  get_filename_component(name "${path}" NAME)
  set(compared "${name}")
  if(CMAKE_HOST_WIN32)
    string(TOLOWER "${compared}" compared)
  endif()
  if(NOT compared STREQUAL "quib.exe")
    message(FATAL_ERROR "QUIB_EXECUTABLE must be a file named quib.exe, got '${name}': '${path}' "
                        "(quib hands off only to installed copies named quib.exe, and the suite installs "
                        "copies of the file it tests under that file's name; copy it to a file named quib.exe)")
  endif()
  # The execute permission as this user has it, by the shell's own test. A
  # Windows host has no such bit, and a Windows build runs quib.exe under
  # Wine, which loads it by its name: a copy off a Windows machine needs none.
  if(NOT CMAKE_HOST_WIN32 AND NOT WIN32)
    execute_process(COMMAND test -x "${path}" RESULT_VARIABLE not_executable)
    if(NOT not_executable EQUAL 0)
      message(FATAL_ERROR "QUIB_EXECUTABLE is not executable: '${path}'")
    endif()
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  check_quib_executable("${QUIB_EXECUTABLE}")
  message(STATUS "QUIB_EXECUTABLE is usable: '${QUIB_EXECUTABLE}'")
endif()
