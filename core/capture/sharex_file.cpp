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

Result<SecretString> mint_sharex_file_job(const AdminCommand& server, std::string_view account) {
  if (!admin::is_account_name(account)) {
    return err(admin::AdminError{admin::AdminError::Kind::BadAccountName}.text());
  }
  auto minted =
      mint_output(server, {"admin", "tokens", "mint", std::string(text::trim(account)), "--sxcu"},
                  admin::sharex_file_limit, not_a_sharex_file);
  if (!minted) return err(std::move(minted).error());
  // A refused answer is wiped when `minted` goes.
  if (!admin::is_sharex_file(minted->expose())) return err(std::string(not_a_sharex_file));
  return std::move(minted).value();
}

Status write_with_parent(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code error;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error) return err(os_error_text(error.value()));
  if (auto written = platform::replace_file(path, bytes, 0600); !written) {
    return err(os_error_text(written.error()));
  }
  return {};
}

}  // namespace tessari::capture
