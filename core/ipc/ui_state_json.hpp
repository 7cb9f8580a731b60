// The compact JSON form of UiState: keys in record order, nested objects in place, no white
// space; the three empty storage parts as null.
#pragma once

#include <string>

#include "core/ipc/ui_state.hpp"

namespace tessari {

// Never fails: texts are escaped as JSON requires, and bytes that are not UTF-8 are written
// as U+FFFD so that the answer is always valid JSON.
std::string ui_state_json(const UiState& state);

// The writers of three nested parts, appending to `out`.
void write_ui_update(std::string& out, const UiUpdate& update);
void write_ui_capture(std::string& out, const UiCapture& capture);
void write_ui_setup(std::string& out, const UiSetup& setup);

}  // namespace tessari
