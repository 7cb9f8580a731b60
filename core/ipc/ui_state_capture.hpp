// The Capture screen's part of the state answer: the capture account, the files made for the
// capture tools, the encoder, and the account's upload tokens as the server listed them.
#pragma once

#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/server/token_listing.hpp"
#include "core/state/app.hpp"

namespace tessari {

struct UiCapture {
  std::string account;
  std::string sharex_file;
  std::string obs_folder;
  std::string encoder;
  std::vector<admin::TokenRow> tokens;

  friend bool operator==(const UiCapture&, const UiCapture&) = default;
};

template <>
struct json::Describe<UiCapture> {
  static constexpr std::tuple fields = {
      json::field("account", &UiCapture::account),
      json::field("sharex_file", &UiCapture::sharex_file),
      json::field("obs_folder", &UiCapture::obs_folder),
      json::field("encoder", &UiCapture::encoder),
      json::field("tokens", &UiCapture::tokens),
  };
};

UiCapture build_ui_capture(const App& app);

}  // namespace tessari
