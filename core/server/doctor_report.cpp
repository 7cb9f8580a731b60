// Reading the server's check run.
#include "core/server/doctor_report.hpp"

#include <algorithm>

#include "core/platform/hidden_run.hpp"
#include "core/server/admin_words.hpp"
#include "core/text/unicode.hpp"

namespace tessari::admin {
namespace {

bool is_check_name(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || ch == '_';
  });
}

}  // namespace

std::optional<CheckVerdict> parse_verdict(std::string_view word) {
  if (word == "skip") return CheckVerdict::skip;
  if (word == "ok") return CheckVerdict::ok;
  if (word == "warn") return CheckVerdict::warn;
  if (word == "FAIL") return CheckVerdict::fail;
  return std::nullopt;
}

std::string_view verdict_word(CheckVerdict verdict) {
  switch (verdict) {
    case CheckVerdict::skip:
      return "skip";
    case CheckVerdict::ok:
      return "ok";
    case CheckVerdict::warn:
      return "warn";
    case CheckVerdict::fail:
      return "FAIL";
  }
  return "skip";
}

std::optional<DoctorCheck> read_check_line(std::string_view line) {
  const auto words = text::split_words(line);
  if (words.size() < 2 || !is_check_name(words[0])) return std::nullopt;
  const auto verdict = parse_verdict(words[1]);
  if (!verdict) return std::nullopt;
  const auto after = static_cast<std::size_t>(words[1].data() - line.data()) + words[1].size();
  return DoctorCheck{std::string(words[0]), std::string(text::trim(line.substr(after))), *verdict};
}

DoctorReport read_doctor_output(std::string_view out, std::string_view err, std::int32_t code) {
  DoctorReport report;
  report.exit_code = code;
  for (const auto line : split_lines(out)) {
    if (auto check = read_check_line(line)) {
      report.checks.push_back(std::move(*check));
    } else if (const auto kept = trim_end(line); !kept.empty()) {
      report.other_lines.emplace_back(kept);
    }
  }
  for (const auto line : split_lines(err)) {
    if (const auto kept = trim_end(line); !kept.empty()) report.other_lines.emplace_back(kept);
  }
  return report;
}

Result<DoctorReport> admin_doctor(const AdminCommand& server) {
  auto run =
      platform::run_hidden(server.program, {"admin", "doctor"}, server.env, server.runs.get());
  if (!run) return err(std::move(run).error());
  return read_doctor_output(run->stdout, run->stderr, run->code);
}

}  // namespace tessari::admin
