// Fuzzes the config.json reader: any bytes must give a record or a refusal, never a crash,
// and every record that is read must survive a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tessari::parse_config_text(text);
  if (!parsed) return 0;
  const std::string written = tessari::serialize_config(*parsed);
  auto again = tessari::parse_config_text(written);
  if (!again || !(*again == *parsed)) std::abort();
  return 0;
}
