// The ShareX uploader file the server prints for "admin tokens mint <account> --sxcu": the
// shape it must have before it is saved. It carries a live upload token, so the reader copies
// no value of the Headers object and wipes what it read of them.
#pragma once

#include <cstddef>
#include <string_view>

namespace tessari::admin {

// The largest answer taken: an answer of this size or more is refused unread.
inline constexpr std::size_t sharex_file_limit = 1024 * 1024 - 1;

// True when `text` is exactly one JSON object, with only white space after it, holding each of
// Version (a non-empty string), Name "Tessari", DestinationType "FileUploader", RequestMethod
// "POST", RequestURL (a string of at least 11 bytes ending "/api/upload"), Headers (an object of
// strings with the key "Authorization") and FileFormName "file" exactly once. Other keys are
// ignored; a key given twice anywhere, a number beyond a double's range, invalid UTF-8 or a text
// over the limit is refused.
bool is_sharex_file(std::string_view text);

}  // namespace tessari::admin
