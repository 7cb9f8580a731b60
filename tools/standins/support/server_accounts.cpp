// The stand-in server's account lines over its account book.
#include "tools/standins/support/server_accounts.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "tools/standins/support/lines.hpp"
#include "tools/standins/support/locked_book.hpp"

namespace tessari::standin {
namespace {

using nlohmann::json;

constexpr std::size_t min_password = 8;
constexpr std::size_t max_password = 1024;

// What the admin lines changed, kept between runs: accounts made ("made"), Discord links by
// account ("discord", "-" for none) and the account each guild is bound for ("guilds").
class Book {
 public:
  explicit Book(const std::filesystem::path& folder)
      : book_(folder, "tessari-server.state",
              {{"made", json::array()}, {"discord", json::object()}, {"guilds", json::object()}}) {}

  void save() const { book_.save(); }
  json& made() { return book_["made"]; }
  json& discord() { return book_["discord"]; }
  json& guilds() { return book_["guilds"]; }

 private:
  LockedBook book_;
};

struct Account {
  std::string name;
  std::string discord;  // "-" for none
  Control seed;         // the control file's entry; empty for an account made here
};

// The control file's accounts, then those made here, each with its current Discord link.
std::vector<Account> accounts(const Control& users, Book& book) {
  std::vector<Account> out;
  for (const auto& a : users.sections("accounts")) {
    const std::string name = a.text("name", "");
    if (name.empty()) a.fail("name", "a non-empty string");
    out.push_back({name, a.text("discord", "-"), a});
  }
  for (const auto& made : book.made()) {
    if (made.is_string()) out.push_back({made.get<std::string>(), "-", Control{}});
  }
  for (auto& a : out) {
    const auto link = book.discord().find(a.name);
    if (link != book.discord().end() && link->is_string()) a.discord = link->get<std::string>();
  }
  return out;
}

const Account* find(const std::vector<Account>& list, std::string_view name) {
  const auto at =
      std::find_if(list.begin(), list.end(), [&](const Account& a) { return a.name == name; });
  return at == list.end() ? nullptr : &*at;
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

bool is_discord_id(std::string_view id) {
  return id.size() >= 17 && id.size() <= 20 &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What one account line does as generated: its output and its exit code.
struct Outcome {
  std::vector<std::string> out;
  std::vector<std::string> err;
  int code = 0;
};

Outcome done(std::string line) {
  return {{std::move(line)}, {}, 0};
}
Outcome refusal(std::string message) {
  return {{}, {std::move(message)}, 1};
}

// Prints the outcome as the section scripts it (its `stdout_lines` in place of the output, its
// `stderr_lines` after the outcome's, its `exit_code` in place of the code). `kept` is true when
// the run succeeded as generated and as scripted, so that its change stays in the book.
int answer(const Control& section, const Outcome& outcome, bool& kept) {
  const auto out = section.has("stdout_lines") ? section.texts("stdout_lines") : outcome.out;
  for (const auto& line : out) out_line(line);
  for (const auto& line : outcome.err) err_line(line);
  for (const auto& line : section.texts("stderr_lines")) err_line(line);
  const int code = section.exit_code("exit_code", outcome.code);
  kept = code == 0 && outcome.code == 0;
  return code;
}

std::string listing_line(const Account& a) {
  return "user " + padded(a.name, 16) + " clips=" + std::to_string(a.seed.count("clips", 0)) +
         " collections=" + std::to_string(a.seed.count("collections", 0)) +
         " tokens=" + std::to_string(a.seed.count("tokens", 0)) + " discord=" + a.discord +
         " created=" + a.seed.text("created", "2025-01-01T00:00:00Z");
}

Outcome create(const std::vector<Account>& list, const std::string& name,
               std::size_t password_bytes) {
  if (find(list, name)) return refusal("account " + name + " already exists");
  if (password_bytes < min_password) {
    return refusal("password too short: at least " + std::to_string(min_password) + " characters");
  }
  if (password_bytes > max_password) {
    return refusal("password too long: at most " + std::to_string(max_password) + " bytes");
  }
  return done("account " + name + " created");
}

Outcome link(const std::vector<Account>& list, const std::string& name, const std::string& id) {
  if (!find(list, name)) return refusal("no such account: " + name);
  if (!is_discord_id(id)) return refusal("not a Discord user id");
  return done("linked " + name + " to Discord user " + id);
}

Outcome unlink(const std::vector<Account>& list, const std::string& name) {
  const Account* a = find(list, name);
  if (!a) return refusal("no such account: " + name);
  if (a->discord == "-") return done(name + ": no Discord link");
  return done(name + " unlinked from Discord user " + a->discord);
}

Outcome bind(const std::vector<Account>& list, Book& book, const std::string& guild,
             const std::string& account, bool person) {
  const Account* a = find(list, account);
  if (!a) return refusal("no such account: " + account);
  if (person && a->discord == "-") {
    return refusal("link a Discord user to " + account + " first");
  }
  const bool again = book.guilds().contains(guild);
  return done("guild " + guild + (again ? " rebound to " : " bound to ") + account +
              (person ? " (just me)" : ""));
}

bool starts_with(std::span<const std::string> args, std::initializer_list<std::string_view> words) {
  return args.size() >= words.size() && std::equal(words.begin(), words.end(), args.begin());
}

}  // namespace

int admin_answer(const Control& section, const std::vector<std::string>& generated,
                 int fallback_code) {
  // A test holds the answer back while the file it names exists.
  if (const std::string hold = section.text("hold_while", ""); !hold.empty()) {
    std::error_code ec;
    while (std::filesystem::exists(hold, ec)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const auto lines = section.has("stdout_lines") ? section.texts("stdout_lines") : generated;
  for (const auto& line : lines) out_line(line);
  for (const auto& line : section.texts("stderr_lines")) err_line(line);
  return section.exit_code("exit_code", fallback_code);
}

std::optional<int> account_admin(Standin& s, const Control& admin,
                                 std::span<const std::string> args) {
  const Control users = admin.section("users");
  if (starts_with(args, {"users", "create"})) {
    const Control section = admin.section("users create");
    // Only the account creation reads standard input (the password); only its length is kept.
    // Scripted not to read it, the run closes it at once.
    const bool reads = section.flag("read_stdin", true);
    std::size_t password_bytes = 0;
    if (reads) {
      password_bytes = drain_stdin();
      s.record(password_bytes);
    } else {
      close(STDIN_FILENO);
      s.record();
    }
    if (args.size() != 3) {
      s.complain("users create takes one account name");
      return refused_exit_code;
    }
    Book book(s.folder);
    bool kept = false;
    // Without the password nothing is made; the section says what is printed.
    const Outcome outcome =
        reads ? create(accounts(users, book), args[2], password_bytes) : Outcome{{}, {}, 1};
    const int code = answer(section, outcome, kept);
    if (kept) {
      book.made().push_back(args[2]);
      book.save();
    }
    return code;
  }

  const bool known = (args.size() == 1 && args[0] == "users") ||
                     starts_with(args, {"users", "link"}) ||
                     starts_with(args, {"users", "unlink"}) || starts_with(args, {"bot", "bind"});
  if (!known) return std::nullopt;
  s.record();
  Book book(s.folder);
  const auto list = accounts(users, book);
  bool kept = false;
  if (args.size() == 1) {
    std::vector<std::string> lines{"accounts: " + std::to_string(list.size())};
    for (const auto& a : list) lines.push_back(listing_line(a));
    return admin_answer(users, lines);
  }
  if (args[1] == "link") {
    if (args.size() != 4) {
      s.complain("users link takes an account name and a Discord user id");
      return refused_exit_code;
    }
    const int code = answer(admin.section("users link"), link(list, args[2], args[3]), kept);
    if (kept) {
      book.discord()[args[2]] = args[3];
      book.save();
    }
    return code;
  }
  if (args[1] == "unlink") {
    if (args.size() != 3) {
      s.complain("users unlink takes an account name");
      return refused_exit_code;
    }
    const int code = answer(admin.section("users unlink"), unlink(list, args[2]), kept);
    if (kept) {
      book.discord()[args[2]] = "-";
      book.save();
    }
    return code;
  }
  // bot bind <guild> <account> [--person] --no-register
  const bool person = args.size() == 6 && args[4] == "--person";
  if ((args.size() != 5 && !person) || args.back() != "--no-register") {
    s.complain("bot bind takes a server id, an account, --person when asked, and --no-register");
    return refused_exit_code;
  }
  const int code =
      answer(admin.section("bot bind"), bind(list, book, args[2], args[3], person), kept);
  if (kept) {
    book.guilds()[args[2]] = args[3];
    book.save();
  }
  return code;
}

}  // namespace tessari::standin
