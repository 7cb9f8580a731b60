// How long the tests wait. Each deadline is written as what the behaviour needs on an idle
// machine with room to spare; `patient` stretches it by TESSARI_TEST_TIME_SCALE (default 4), so
// that it also holds on a slow or busy machine and under the sanitizers.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tessari::testing {

inline constexpr double default_time_scale = 4;

// The factor from TESSARI_TEST_TIME_SCALE: a positive number; empty or unset gives the default.
// Any other value ends the test program: a deadline must never quietly shrink.
inline double time_scale() {
  static const double scale = [] {
    const char* text = std::getenv("TESSARI_TEST_TIME_SCALE");
    if (text == nullptr || *text == '\0') return default_time_scale;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(value) || value <= 0 || value > 1000) {
      std::fprintf(stderr, "TESSARI_TEST_TIME_SCALE is not a number from 0 to 1000: \"%s\"\n",
                   text);
      std::abort();
    }
    return value;
  }();
  return scale;
}

// A deadline for something that should happen within `idle` on an idle machine.
inline std::chrono::milliseconds patient(std::chrono::milliseconds idle) {
  return std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(std::ceil(idle.count() * time_scale())));
}

}  // namespace tessari::testing
