// Fuzzes the migrate output reader and the manifest reader: any output, applied line by line,
// leaves a record whose counts agree with each other, and the input is never needed afterwards.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/server/migrate_output.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessari;
  std::string text(reinterpret_cast<const char*>(data), size);
  MovePass pass;
  read_migrate_text(pass, text);
  (void)manifest_bytes(text);
  text.assign(text.size(), '\0');  // the record owns its texts
  if (bytes_so_far(pass) < pass.finished_bytes) std::abort();
  for (const auto& clip : pass.copied_clip_set) {
    if (!pass.done_by_clip.contains(clip)) std::abort();
  }
  for (const auto& [clip, already] : pass.already_by_clip) {
    const auto done = pass.done_by_clip.find(clip);
    if (done == pass.done_by_clip.end() || done->second < already) std::abort();
  }
  for (const auto& [key, bytes] : pass.partial_bytes) {
    if (!clip_of(pass, key)) std::abort();
    (void)bytes;
  }
  if (pass.first_failure) {
    if (pass.first_failure->empty() || !pass.failure_reasons.contains(*pass.first_failure)) {
      std::abort();
    }
  } else if (!pass.failure_reasons.empty()) {
    std::abort();
  }
  if (!pass.planned && (pass.plan_clips | pass.plan_objects | pass.plan_bytes) != 0) std::abort();
  return 0;
}
