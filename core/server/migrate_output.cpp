// Reading the migrate pass's output lines and its manifest.
#include "core/server/migrate_output.hpp"

#include <limits>

#include "core/server/admin_words.hpp"
#include "core/text/unicode.hpp"

namespace tessari {

namespace {

constexpr std::string_view clips_segment = "clips/";
constexpr std::string_view already_words = "(already at the destination";

bool ascii_white(unsigned char b) {
  return b == ' ' || (b >= 0x09 && b <= 0x0D);
}

// The length of the white-space character at `at`, or 0 when it is not white space.
std::size_t white_at(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return ascii_white(b) ? 1 : 0;
  const text::Decoded d = text::decode_at(text, at);
  return d.valid && text::is_white_space(d.code_point) ? d.length : 0;
}

std::string_view trim_line(std::string_view line) {
  std::size_t begin = 0;
  while (begin < line.size()) {
    const std::size_t w = white_at(line, begin);
    if (w == 0) break;
    begin += w;
  }
  std::size_t end = line.size();
  while (end > begin) {
    const auto b = static_cast<unsigned char>(line[end - 1]);
    if (b >= 0x80) return text::trim(line.substr(begin, end - begin));
    if (!ascii_white(b)) break;
    --end;
  }
  return line.substr(begin, end - begin);
}

// Walks the words of a text.
class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {}

  std::optional<std::string_view> next() {
    while (at_ < text_.size()) {
      const std::size_t w = white_at(text_, at_);
      if (w == 0) break;
      at_ += w;
    }
    if (at_ >= text_.size()) return std::nullopt;
    const std::size_t begin = at_;
    while (at_ < text_.size() && white_at(text_, at_) == 0) {
      const auto b = static_cast<unsigned char>(text_[at_]);
      at_ += b < 0x80 ? 1 : text::decode_at(text_, at_).length;
    }
    return text_.substr(begin, at_ - begin);
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The rest of the first word that starts with `name`; only that first word counts.
std::optional<std::string_view> first_word_with(std::string_view text, std::string_view name) {
  Words words(text);
  while (auto word = words.next()) {
    if (word->starts_with(name)) return word->substr(name.size());
  }
  return std::nullopt;
}

std::uint64_t field_value(std::string_view text, std::string_view name) {
  const auto rest = first_word_with(text, name);
  if (!rest) return 0;
  return migrate_number(*rest).value_or(0);
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The key holds "clips/{id}/".
bool holds_clip(std::string_view key, std::string_view id) {
  for (std::size_t p = key.find(clips_segment); p != std::string_view::npos;
       p = key.find(clips_segment, p + 1)) {
    const std::size_t start = p + clips_segment.size();
    if (key.size() > start + id.size() && key.compare(start, id.size(), id) == 0 &&
        key[start + id.size()] == '/') {
      return true;
    }
  }
  return false;
}

// The first planned clip, in the plan's order, whose "clips/{id}/" the key holds. The ids the
// key could name are looked up; a key with more of them than the plan has clips scans the plan.
std::optional<std::string_view> planned_clip(const MovePass& pass, std::string_view key) {
  if (pass.plan_by_clip.empty()) return std::nullopt;
  const std::size_t limit = pass.plan_by_clip.size();
  std::size_t tried = 0;
  std::optional<std::string_view> best;
  for (std::size_t p = key.find(clips_segment); p != std::string_view::npos;
       p = key.find(clips_segment, p + 1)) {
    const std::size_t start = p + clips_segment.size();
    for (std::size_t q = key.find('/', start); q != std::string_view::npos;
         q = key.find('/', q + 1)) {
      if (++tried > limit) {
        for (const auto& entry : pass.plan_by_clip) {
          if (holds_clip(key, entry.first)) return std::string_view(entry.first);
        }
        return std::nullopt;
      }
      const auto it = pass.plan_by_clip.find(key.substr(start, q - start));
      if (it != pass.plan_by_clip.end() && (!best || it->first < *best)) best = it->first;
    }
  }
  return best;
}

void note_finished_object(MovePass& pass, std::string_view rest, bool copied) {
  Words words(rest);
  const auto key = words.next();
  if (!key) return;
  if (const auto it = pass.partial_bytes.find(*key); it != pass.partial_bytes.end()) {
    pass.partial_bytes.erase(it);
  }
  pass.finished_bytes = add_saturating(pass.finished_bytes, field_value(rest, "size="));
  const auto clip = clip_of(pass, *key);
  if (!clip) return;
  const std::string id(*clip);
  ++pass.done_by_clip[id];
  if (copied) {
    pass.copied_clip_set.insert(id);
  } else if (rest.find(already_words) != std::string_view::npos) {
    ++pass.already_by_clip[id];
  }
}

void note_failed_object(MovePass& pass, std::string_view rest) {
  std::string_view key = rest;
  std::string_view reason;
  if (const auto colon = rest.find(": "); colon != std::string_view::npos) {
    key = rest.substr(0, colon);
    reason = text::trim(rest.substr(colon + 2));
  }
  if (const auto it = pass.partial_bytes.find(key); it != pass.partial_bytes.end()) {
    pass.partial_bytes.erase(it);
  }
  if (const auto clip = clip_of(pass, key)) pass.failed_clip_set.emplace(*clip);
  if (!reason.empty()) {
    if (!pass.first_failure) pass.first_failure = std::string(reason);
    pass.failure_reasons.emplace(reason);
  }
}

void note_progress(MovePass& pass, std::string_view rest) {
  Words words(rest);
  const auto key = words.next();
  const auto fraction = words.next();
  if (!key || !fraction || words.next()) return;
  const auto slash = fraction->find('/');
  if (slash == std::string_view::npos) return;
  const auto done = migrate_number(fraction->substr(0, slash));
  const auto total = migrate_number(fraction->substr(slash + 1));
  if (!done || !total || !planned_clip(pass, *key)) return;
  const std::uint64_t value = std::min(*done, *total);
  if (const auto it = pass.partial_bytes.find(*key); it != pass.partial_bytes.end()) {
    it->second = value;
  } else {
    pass.partial_bytes.emplace(std::string(*key), value);
  }
}

void note_plan(MovePass& pass, std::string_view plan) {
  if (plan.starts_with("clips=")) {
    pass.planned = true;
    pass.plan_clips = field_value(plan, "clips=");
    pass.plan_objects = field_value(plan, "objects=");
    pass.plan_bytes = field_value(plan, "bytes=");
    return;
  }
  Words words(plan);
  const auto id = words.next();
  if (!id) return;
  pass.plan_by_clip.insert_or_assign(
      std::string(*id), ClipPlan{field_value(plan, "objects="), field_value(plan, "bytes=")});
}

}  // namespace

std::optional<std::uint64_t> migrate_number(std::string_view text) {
  return admin::read_count(text);
}

std::optional<std::string_view> clip_of(const MovePass& pass, std::string_view key) {
  if (auto planned = planned_clip(pass, key)) return planned;
  const std::size_t last = key.rfind(clips_segment);
  if (last == std::string_view::npos) return std::nullopt;
  if (last != 0 && key[last - 1] != '/') return std::nullopt;
  const std::size_t start = last + clips_segment.size();
  const std::size_t slash = key.find('/', start);
  if (slash == std::string_view::npos || slash == start || slash + 1 >= key.size()) {
    return std::nullopt;
  }
  const std::string_view id = key.substr(start, slash - start);
  for (const char ch : id) {
    const bool alnum =
        (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (!alnum) return std::nullopt;
  }
  return id;
}

void read_migrate_output(MovePass& pass, std::string_view line) {
  constexpr std::string_view prefix = "migrate: ";
  line = trim_line(line);
  if (!line.starts_with(prefix)) return;
  const std::string_view r = line.substr(prefix.size());
  if (r.size() < 5) return;
  if (r.starts_with("plan ")) {
    note_plan(pass, r.substr(5));
  } else if (r.starts_with("progress ")) {
    note_progress(pass, r.substr(9));
  } else if (r.starts_with("copied ")) {
    note_finished_object(pass, r.substr(7), true);
  } else if (r.starts_with("skip ")) {
    note_finished_object(pass, r.substr(5), false);
  } else if (r.starts_with("FAILED ")) {
    note_failed_object(pass, r.substr(7));
  } else if (r.starts_with("done ")) {
    pass.end = PassEnd{PassEnd::Kind::done,
                       field_value(r, "copied="),
                       field_value(r, "skipped="),
                       field_value(r, "failed="),
                       {},
                       0};
  } else if (r.starts_with("stopped ")) {
    PassEnd end;
    end.kind = PassEnd::Kind::stopped;
    end.reason = std::string(first_word_with(r, "reason=").value_or(""));
    end.remaining = field_value(r, "remaining=");
    pass.end = std::move(end);
  } else if (r.starts_with("--dry-run:")) {
    pass.end = PassEnd{PassEnd::Kind::dry_run, 0, 0, 0, {}, 0};
  }
}

void read_migrate_text(MovePass& pass, std::string_view text) {
  for (const auto line : admin::split_lines(text)) read_migrate_output(pass, line);
}

std::uint64_t bytes_so_far(const MovePass& pass) {
  std::uint64_t total = pass.finished_bytes;
  for (const auto& entry : pass.partial_bytes) total = add_saturating(total, entry.second);
  return total;
}

std::uint64_t manifest_bytes(std::string_view text) {
  std::map<std::string_view, std::uint64_t, std::less<>> sizes;
  for (const auto line : admin::split_lines(text)) {
    const auto tab1 = line.find('\t');
    if (tab1 == std::string_view::npos || tab1 == 0) continue;
    const auto tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos || line.find('\t', tab2 + 1) != std::string_view::npos) {
      continue;
    }
    const auto size = migrate_number(line.substr(tab1 + 1, tab2 - tab1 - 1));
    if (!size) continue;
    sizes.insert_or_assign(line.substr(0, tab1), *size);
  }
  std::uint64_t total = 0;
  for (const auto& entry : sizes) total = add_saturating(total, entry.second);
  return total;
}

}  // namespace tessari
