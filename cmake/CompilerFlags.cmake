# Every target draws the same bits: no contraction of multiply-add, no fast-math,
# and SSE2 arithmetic (never x87) on 32-bit x86.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra -Wpedantic)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
