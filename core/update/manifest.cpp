// The update manifest's reader.
#include "core/update/manifest.hpp"

#include <array>

#include "core/json/reader.hpp"
#include "core/update/version.hpp"

namespace tessari::update {

namespace {

PlatformEntry read_entry(json::Reader& reader) {
  static constexpr std::array<json::Field, 2> fields{{{"url", true}, {"signature", true}}};
  PlatformEntry entry;
  json::read_record(reader, "struct PlatformEntry", fields, json::UnknownKeys::Skip,
                    [&](std::size_t index) {
                      if (index == 0) {
                        entry.url = reader.read_string();
                      } else {
                        entry.signature = reader.read_string();
                      }
                    });
  return entry;
}

}  // namespace

Result<Manifest> read_manifest(std::string_view text) {
  if (text.size() > manifest_max_bytes) return err("the update manifest is too large");
  auto parsed = json::parse<Manifest>(text, [](json::Reader& reader) {
    static constexpr std::array<json::Field, 4> fields{
        {{"version", true}, {"notes", false}, {"pub_date", false}, {"platforms", true}}};
    Manifest manifest;
    json::read_record(reader, "struct Manifest", fields, json::UnknownKeys::Skip,
                      [&](std::size_t index) {
                        switch (index) {
                          case 0:
                            manifest.version = reader.read_string();
                            if (!is_version(manifest.version)) {
                              reader.fail("the version is not a version");
                            }
                            break;
                          case 1:
                            if (!reader.read_null()) manifest.notes = reader.read_string();
                            break;
                          case 2:
                            if (!reader.read_null()) manifest.pub_date = reader.read_string();
                            break;
                          default:
                            reader.begin_object("a map of platforms");
                            while (auto key = reader.next_key()) {
                              for (const auto& [name, entry] : manifest.platforms) {
                                if (name == *key) reader.fail_after_key("duplicate platform");
                              }
                              manifest.platforms.emplace_back(std::move(*key), read_entry(reader));
                            }
                        }
                      });
    return manifest;
  });
  if (!parsed) return err("the update manifest could not be read: " + parsed.error());
  return parsed;
}

Result<PlatformEntry> pick_platform(const Manifest& manifest,
                                    std::span<const std::string> targets) {
  for (const auto& target : targets) {
    for (const auto& [name, entry] : manifest.platforms) {
      if (name == target) return entry;
    }
  }
  std::string names;
  for (const auto& target : targets) {
    if (!names.empty()) names += ", ";
    names += target;
  }
  return err("none of the fallback platforms " + names + " were found in the manifest");
}

}  // namespace tessari::update
