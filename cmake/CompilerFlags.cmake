# Every target draws the same bits: no contraction of multiply-add, no fast-math,
# and SSE2 arithmetic (never x87) on 32-bit x86.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra -Wpedantic)
# (Emscripten names its processor x86 too, but has no x87 to avoid.)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$" AND NOT EMSCRIPTEN)
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# Undefined behaviour and memory errors stop the program: nothing is recovered
# from, and a double converted to an out-of-range integer counts as an error.
option(TRESSIL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TRESSIL_SANITIZE)
  set(sanitizers -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${sanitizers})
  add_link_options(${sanitizers})
endif()

# libFuzzer's coverage counters and comparison hooks in everything built, so
# that the fuzzer is guided by the module's code and not the target's alone;
# the fuzzer executable itself adds libFuzzer (-fsanitize=fuzzer).
option(TRESSIL_FUZZ "Instrument every library for libFuzzer (clang)" OFF)
if(TRESSIL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TRESSIL_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Clang's source-based coverage, for the report of what the fuzz corpus reaches.
option(TRESSIL_COVERAGE "Build with clang's source-based coverage" OFF)
if(TRESSIL_COVERAGE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TRESSIL_COVERAGE needs clang")
  endif()
  add_compile_options(-fprofile-instr-generate -fcoverage-mapping)
  add_link_options(-fprofile-instr-generate)
endif()
