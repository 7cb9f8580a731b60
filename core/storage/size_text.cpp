// Sizes in decimal gigabytes.
#include "core/storage/size_text.hpp"

#include <fmt/format.h>

#include <cmath>

namespace tessari {

std::string format_gb(std::uint64_t bytes) {
  const double x = static_cast<double>(bytes) / 1000000000.0;
  if (x < 0.995) return fmt::format("{:.2f} GB", x);
  if (x < 9.95) return fmt::format("{:.1f} GB", x);
  return fmt::format("{:.0f} GB", std::round(x));
}

}  // namespace tessari
