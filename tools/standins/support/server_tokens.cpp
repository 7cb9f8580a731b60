// The stand-in server's token lines over its token book.
#include "tools/standins/support/server_tokens.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>
#include <vector>

#include "core/build_settings.hpp"
#include "core/platform/file_write.hpp"
#include "tools/standins/support/lines.hpp"
#include "tools/standins/support/server_accounts.hpp"

namespace tessari::standin {
namespace {

using nlohmann::json;

// Tokens minted here ("minted": account, id, hint, name, scopes, created) and the ids revoked
// here ("revoked"). Locked from its reading to the end of the run.
class TokenBook {
 public:
  explicit TokenBook(const std::filesystem::path& folder)
      : path_(folder / "tessari-server.tokens.json"),
        lock_(open((folder / "tessari-server.tokens.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                   0600)) {
    if (lock_ >= 0) flock(lock_, LOCK_EX);
    if (std::ifstream in(path_); in) {
      std::stringstream text;
      text << in.rdbuf();
      state_ = json::parse(text.str(), nullptr, false);
    }
    if (!state_.is_object()) state_ = json::object();
    if (!state_["minted"].is_array()) state_["minted"] = json::array();
    if (!state_["revoked"].is_array()) state_["revoked"] = json::array();
  }
  TokenBook(const TokenBook&) = delete;
  TokenBook& operator=(const TokenBook&) = delete;
  ~TokenBook() {
    if (lock_ >= 0) close(lock_);
  }

  void save() const { (void)platform::replace_file(path_, state_.dump(), 0600); }
  json& minted() { return state_["minted"]; }
  json& revoked() { return state_["revoked"]; }

 private:
  std::filesystem::path path_;
  int lock_ = -1;
  json state_;
};

struct Token {
  std::string account, id, hint, name, scopes, created, last_used;
};

// The control file's tokens (`tokens` of the "tokens list" section), then those minted here,
// without those revoked here.
std::vector<Token> tokens(const Control& list, TokenBook& book) {
  std::vector<Token> out;
  const std::string prefix(build::upload_token_prefix);
  for (const auto& t : list.sections("tokens")) {
    out.push_back({t.text("account", ""), t.text("id", ""), t.text("hint", prefix + "seed\u2026"),
                   t.text("name", ""), t.text("scopes", "upload"),
                   t.text("created", "2025-01-01T00:00:00Z"), t.text("last_used", "")});
  }
  for (const auto& m : book.minted()) {
    if (!m.is_object()) continue;
    out.push_back({m.value("account", ""), m.value("id", ""), m.value("hint", ""),
                   m.value("name", ""), m.value("scopes", ""), m.value("created", ""), ""});
  }
  std::erase_if(out, [&](const Token& t) {
    return std::find(book.revoked().begin(), book.revoked().end(), json(t.id)) !=
           book.revoked().end();
  });
  return out;
}

std::string listing_line(const Token& t) {
  std::string line =
      t.id + " " + t.hint + " name=\"" + t.name + "\" scopes=" + t.scopes + " created=" + t.created;
  if (!t.last_used.empty()) line += " last_used=" + t.last_used;
  return line;
}

// `count` random characters from [a-z0-9].
std::string random_text(std::size_t count) {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  std::ifstream random("/dev/urandom", std::ios::binary);
  while (out.size() < count) {
    const int byte = random.get();
    if (byte < 0) throw std::runtime_error("/dev/urandom could not be read");
    // Uniform: 252 = 7 × 36.
    if (byte < 252) out += alphabet[static_cast<std::size_t>(byte) % alphabet.size()];
  }
  return out;
}

std::string now_text() {
  char text[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The server's public address: `base_url` of the section, else PUBLIC_BASE_URL.
std::optional<std::string> base_url(const Control& section) {
  if (section.has("base_url")) return section.text("base_url", "");
  const char* env = std::getenv("PUBLIC_BASE_URL");
  if (env == nullptr || *env == '\0') return std::nullopt;
  return std::string(env);
}

std::string sharex_text(const std::string& base, const std::string& token) {
  nlohmann::ordered_json file = {
      {"Version", "17.0.0"},
      {"Name", "Tessari"},
      {"DestinationType", "FileUploader"},
      {"RequestMethod", "POST"},
      {"RequestURL", base + "/api/upload"},
      {"Headers", {{"Authorization", "Bearer " + token}}},
      {"Body", "MultipartFormData"},
      {"FileFormName", "file"},
      {"URL", "{json:url}"},
      {"ErrorMessage", "{json:error}"},
  };
  return file.dump(2) + "\n";
}

bool starts_with(std::span<const std::string> args, std::initializer_list<std::string_view> words) {
  return args.size() >= words.size() && std::equal(words.begin(), words.end(), args.begin());
}

// A mint as the section scripts it: `stdout_text` printed exactly, or `stdout_lines`, in place
// of what was generated; then `stderr_lines`; `exit_code`. True when the mint stands.
int mint_answer(const Control& section, const std::string& generated, bool& kept) {
  if (section.has("stdout_text")) {
    out_text(section.text("stdout_text", ""));
  } else if (section.has("stdout_lines")) {
    for (const auto& line : section.texts("stdout_lines")) out_line(line);
  } else {
    out_text(generated);
  }
  for (const auto& line : section.texts("stderr_lines")) err_line(line);
  const int code = section.exit_code("exit_code", 0);
  kept = code == 0;
  return code;
}

int mint(Standin& s, const Control& section, TokenBook& book, const std::string& account,
         bool sxcu) {
  const auto base = base_url(section);
  if (!base) {
    s.complain("PUBLIC_BASE_URL is not set");
    return refused_exit_code;
  }
  const std::string secret = random_text(32);
  const std::string token = std::string(build::upload_token_prefix) + secret;
  const std::string id = random_text(16);
  const std::string generated =
      sxcu ? sharex_text(*base, token) : *base + "/in/auto/" + token + "\n";
  bool kept = false;
  const int code = mint_answer(section, generated, kept);
  if (kept) {
    book.minted().push_back(
        {{"account", account},
         {"id", id},
         {"hint", std::string(build::upload_token_prefix) + secret.substr(0, 4) + "\u2026"},
         {"name", sxcu ? "ShareX" : "Tessari Auto"},
         {"scopes", sxcu ? "upload" : "autofetch"},
         {"created", now_text()}});
    book.save();
  }
  return code;
}

}  // namespace

std::optional<int> token_admin(Standin& s, const Control& admin,
                               std::span<const std::string> args) {
  if (!starts_with(args, {"tokens"})) return std::nullopt;
  s.record();
  const Control list = admin.section("tokens list");
  TokenBook book(s.folder);
  if (args.size() == 3 && args[1] == "list") {
    std::vector<std::string> lines;
    const auto all = tokens(list, book);
    std::vector<const Token*> own;
    for (const auto& t : all) {
      if (t.account == args[2]) own.push_back(&t);
    }
    lines.push_back("tokens: " + std::to_string(own.size()));
    for (const Token* t : own) lines.push_back(listing_line(*t));
    return admin_answer(list, lines);
  }
  if (args.size() == 5 && args[1] == "mint" && args[3] == "--scopes" && args[4] == "autofetch") {
    return mint(s, admin.section("tokens mint"), book, args[2], false);
  }
  if (args.size() == 4 && args[1] == "mint" && args[3] == "--sxcu") {
    return mint(s, admin.section("tokens mint --sxcu"), book, args[2], true);
  }
  if (args.size() == 4 && args[1] == "revoke") {
    const Control section = admin.section("tokens revoke");
    const auto all = tokens(list, book);
    const bool held = std::any_of(all.begin(), all.end(), [&](const Token& t) {
      return t.account == args[2] && t.id == args[3];
    });
    std::vector<std::string> out;
    int fallback = 0;
    if (held) {
      out.push_back("token " + args[3] + " revoked");
    } else {
      err_line("no token " + args[3] + " for " + args[2]);
      fallback = 1;
    }
    const int code = admin_answer(section, out, fallback);
    if (code == 0 && held) {
      book.revoked().push_back(args[3]);
      book.save();
    }
    return code;
  }
  s.complain(
      "tokens takes list <account>, mint <account> --scopes autofetch, mint <account> --sxcu "
      "or revoke <account> <id>");
  return refused_exit_code;
}

}  // namespace tessari::standin
