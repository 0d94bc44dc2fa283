# GoogleTest for every test folder, set up once: Debian's package on Linux; on
# the cross builds (32-bit Windows, the page's WebAssembly), Debian's sources
# built with that target's compiler. Either way the tests link
# GTest::gtest_main and register through GoogleTest's CMake module.
#
# Each test folder labels its tests with its area (module, common, render,
# play, command, web, release, ...), so that `ctest -L render` runs one area:
#   tressil_test_area(<area>...)
if(WIN32 OR EMSCRIPTEN)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Every test of the calling folder and the folders it adds gets these labels.
macro(tressil_test_area)
  set_property(DIRECTORY APPEND PROPERTY LABELS ${ARGN})
endmacro()
