# Time limits of whole tests. The tests' deadlines (tests/support/test_time.hpp,
# tests/e2e/lib/harness.mjs) are stretched by TESSARI_TEST_TIME_SCALE (default 4) so that they
# hold on a slow or busy machine; so are these limits, by the value it has when configuring.
set(TESSARI_TEST_TIME_SCALE "$ENV{TESSARI_TEST_TIME_SCALE}")
if(TESSARI_TEST_TIME_SCALE STREQUAL "")
  set(TESSARI_TEST_TIME_SCALE 4)
endif()
if(NOT TESSARI_TEST_TIME_SCALE MATCHES "^([0-9]+)(\\.([0-9]+))?$")
  message(FATAL_ERROR "TESSARI_TEST_TIME_SCALE is not a number from 0 to 1000: \"${TESSARI_TEST_TIME_SCALE}\"")
endif()
# The factor in hundredths (CMake's arithmetic is whole numbers only).
set(_whole "${CMAKE_MATCH_1}")
string(SUBSTRING "${CMAKE_MATCH_3}00" 0 2 _hundredths)
math(EXPR TESSARI_TEST_TIME_SCALE_PERCENT "${_whole} * 100 + ${_hundredths}")
if(TESSARI_TEST_TIME_SCALE_PERCENT LESS 1 OR TESSARI_TEST_TIME_SCALE_PERCENT GREATER 100000)
  message(FATAL_ERROR "TESSARI_TEST_TIME_SCALE is not a number from 0 to 1000: \"${TESSARI_TEST_TIME_SCALE}\"")
endif()

# out = `seconds` stretched by the factor, rounded up.
function(tessari_time_limit out seconds)
  math(EXPR stretched "(${seconds} * ${TESSARI_TEST_TIME_SCALE_PERCENT} + 99) / 100")
  set(${out} ${stretched} PARENT_SCOPE)
endfunction()
