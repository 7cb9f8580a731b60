// Fuzzes the ShareX file's shape check: whatever it takes is one JSON object that an outside
// parser reads the same way, with each of the seven keys as the rules say.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/server/sharex_file_shape.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessari;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!admin::is_sharex_file(text)) return 0;
  if (text.size() > admin::sharex_file_limit) std::abort();
  const auto file = nlohmann::json::parse(text, nullptr, false);
  if (file.is_discarded() || !file.is_object()) std::abort();
  const auto is = [&](const char* key, const char* value) {
    return file.contains(key) && file[key].is_string() && file[key].get<std::string>() == value;
  };
  if (!is("Name", "Tessari") || !is("DestinationType", "FileUploader") ||
      !is("RequestMethod", "POST") || !is("FileFormName", "file")) {
    std::abort();
  }
  if (!file["Version"].is_string() || file["Version"].get<std::string>().empty()) std::abort();
  const auto& url = file["RequestURL"];
  if (!url.is_string() || !url.get<std::string>().ends_with("/api/upload")) std::abort();
  const auto& headers = file["Headers"];
  if (!headers.is_object() || !headers.contains("Authorization")) std::abort();
  for (const auto& [key, value] : headers.items()) {
    if (!value.is_string()) std::abort();
  }
  return 0;
}
