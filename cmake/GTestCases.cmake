# discover_gtest_cases(TARGET [gtest_discover_tests options...])
#
# One ctest test per GoogleTest test, named as GoogleTest names it. A value
# parameter's printed form stays out of the name: GoogleTest prints a struct
# as its bytes, pointers included, so such names would change with every
# build and no earlier run could be found again by name.
include(GoogleTest)

function(discover_gtest_cases target)
  gtest_discover_tests(${target} NO_PRETTY_VALUES ${ARGN})
endfunction()
