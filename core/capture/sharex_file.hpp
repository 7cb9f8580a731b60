// The ShareX uploader file: minted by the server for the capture account, checked for its
// shape, and written byte for byte where the owner chose, readable by the owner only.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/capture/minted_token.hpp"
#include "core/result.hpp"
#include "core/server/admin_command.hpp"

namespace tessari::capture {

inline constexpr std::string_view sharex_file_name = "Tessari.sxcu";
inline constexpr std::string_view sharex_dialog_title = "Save";
inline constexpr std::string_view sharex_filter_name = "ShareX uploader";
inline constexpr std::string_view sharex_extension = "sxcu";
inline constexpr std::string_view not_a_sharex_file =
    "that did not come back as a ShareX file; nothing was saved";

// Refuses a bad account name before anything runs, then runs "admin tokens mint <account>
// --sxcu"; the answer is its whole standard output, unchanged, when is_sharex_file accepts it.
// Errors: the account-name refusal, the run's, not_a_sharex_file (the token taken back; where it
// may be left, the sentence says where to revoke it).
Minted mint_sharex_file_job(const AdminCommand& server, std::string_view account);

// The sentence for a minted file that was not written (`why`: the write's error, or empty for a
// dialog that gave no path) after its token was taken back.
std::string sharex_not_saved(std::string_view why, std::string_view account, const TakeBack& taken);

// Creates every missing folder above `path`, then makes `bytes` the file's content: written to
// a file of mode 0600 beside it that then replaces it. The error is the system's text.
Status write_with_parent(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tessari::capture
