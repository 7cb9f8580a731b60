/*
 * Checks `format_gb`, which uses 10^9 bytes per GB. Below 1 GB it shows two decimals, below 10 GB
 * one decimal, and above that whole numbers, each rounded half away from zero. The rounded value
 * picks the form: 995000000 rounds to 1.00 and so shows as "1.0 GB".
 */
#include "core/storage/size_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessari {
namespace {

TEST(FormatGb, ThresholdsAndRounding) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, "0.00 GB"},         {4999999, "0.00 GB"},
      {5000001, "0.01 GB"},   {420000000, "0.42 GB"},
      {994999999, "0.99 GB"}, {995000000, "1.0 GB"},
      {1000000000, "1.0 GB"}, {3140000000, "3.1 GB"},
      {9949999999, "9.9 GB"}, {9950000000, "10 GB"},
      {10499999999, "10 GB"}, {10500000000, "11 GB"},  // a half goes away from zero
      {12500000000, "13 GB"}, {1234567890123, "1235 GB"},
  };
  // For example, 9950000000 bytes is 9.95 GB, which rounds to 10.0 and is shown as "10 GB".
  for (const auto& c : cases) EXPECT_EQ(format_gb(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace tessari
