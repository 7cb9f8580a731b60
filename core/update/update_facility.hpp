// The signed self-update facility as the update bookkeeping sees it: check for an offer,
// download and verify its installer, install it. The real one is signed_updater.hpp; tests fake it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tessari::update {

// An offered update: the facility's update object.
struct UpdateOffer {
  std::string version;
  std::string url;        // the installer's address
  std::string signature;  // Base64 of its .minisig file

  friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

class UpdateFacility {
 public:
  virtual ~UpdateFacility() = default;

  // An error, nothing offered, or an offer newer than the running version. `timeout` limits
  // each request; none: no limit on the whole request.
  virtual Result<std::optional<UpdateOffer>> check(
      std::optional<std::chrono::milliseconds> timeout) = 0;
  // The installer's bytes, whose signature the facility has verified.
  virtual Result<std::vector<std::uint8_t>> download(const UpdateOffer& offer) = 0;
  // Starts the installer in quiet mode, runs `before_exit` and ends the program with exit
  // code 0. Returns only with an error.
  virtual Status install(const UpdateOffer& offer, std::span<const std::uint8_t> installer,
                         const std::function<void()>& before_exit) = 0;
};

// Builds an updater from the fixed configuration; may fail (an unreadable key, for one).
using BuildUpdater = std::function<Result<std::shared_ptr<UpdateFacility>>()>;

// The result of a successful download, held by the supervisor thread (not in App).
struct InstallerInHand {
  std::shared_ptr<UpdateFacility> updater;
  UpdateOffer offer;
  std::string version;  // the version that was asked for
  std::vector<std::uint8_t> bytes;
};

}  // namespace tessari::update
