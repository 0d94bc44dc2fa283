# Every target draws the same bits: no contraction of multiply-add, no fast-math,
# and SSE2 arithmetic (never x87) on 32-bit x86.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra -Wpedantic)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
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
