// Minting and writing the ShareX uploader file.
#include "core/capture/sharex_file.hpp"

#include <system_error>

#include "core/capture/minted_token.hpp"
#include "core/os_error.hpp"
#include "core/platform/file_write.hpp"
#include "core/server/admin_checks.hpp"
#include "core/server/admin_client.hpp"
#include "core/server/sharex_file_shape.hpp"
#include "core/text/unicode.hpp"

namespace tessari::capture {

Minted mint_sharex_file_job(const AdminCommand& server, std::string_view account) {
  // The name is refused here, before any listing or mint runs. From then on the trimmed form is
  // used both inside mint_token's listing and as the mint's argument, so the later take-back lists
  // the same account.
  if (!admin::is_account_name(account)) {
    return Minted::refused(admin::AdminError{admin::AdminError::Kind::BadAccountName}.text());
  }
  const std::string trimmed(text::trim(account));
  // Both refusal sentences are the same. The owner reads not_a_sharex_file whether or not a token
  // is left, followed by where to revoke it when one may be.
  return mint_token(server, trimmed, {"admin", "tokens", "mint", trimmed, "--sxcu"},
                    admin::sharex_file_limit, admin::is_sharex_file,
                    {not_a_sharex_file, not_a_sharex_file});
}

// Example: why "disk full" and outcome left give "the ShareX file was not saved: disk full; a
// token may have been made for <account>: revoke it under …". A revoked token returns early with
// its own tail, and none adds nothing.
std::string sharex_not_saved(std::string_view why, std::string_view account,
                             const TakeBack& taken) {
  std::string sentence = "the ShareX file was not saved";
  if (!why.empty()) sentence += ": " + std::string(why);
  if (taken.outcome == TakeBack::Outcome::revoked) return sentence + "; its token was revoked";
  if (token_may_be_left(taken)) sentence += "; " + token_left_text(account);
  return sentence;
}

Status write_with_parent(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code error;
  // A bare file name has no parent path, so no folder is created and `error` stays clear.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error) return err(os_error_text(error.value()));
  // Mode 0600 keeps the file, which carries the minted token, readable by its owner only.
  if (auto written = platform::replace_file(path, bytes, 0600); !written) {
    return err(os_error_text(written.error()));
  }
  return {};
}

}  // namespace tessari::capture
