// Saving the live store from the page's StorageForm: a folder store, or a bucket store with its
// typed keys written to the current credential slot before the settings are saved.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/state/app.hpp"
#include "core/storage/store_forms.hpp"

namespace tessari {

// "move to another folder: not in this server build"
extern const std::string_view folder_move_sentence;

// The refusal of naming another folder while a folder store is saved. Folders are compared after
// trimming and dropping every "/" at the end, exactly otherwise (paths here are case-sensitive).
std::optional<std::string> folder_move_refusal(const Storage& saved, std::string_view folder);

// Whether `folder` (trimmed) is not there: false when it is, when the text is empty and when it
// cannot be looked at. One file system call.
bool folder_missing(std::string_view folder);

// The saved folder store's folder holds no clips to guard: it was missing when last looked at,
// or its last check says the server cannot write there. Another folder then needs no move.
bool live_folder_holds_no_clips(const App& app);

// Saves the form as the live store (the caller holds the lock); answers the sentence of the
// refusal or failure. See the log lines and the restart request of a key save in the source.
Status save_storage(App& app, const StorageForm& form);

}  // namespace tessari
