// A scripted update facility: answers what the test sets and records what it was asked.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/update/update_facility.hpp"

namespace tessari::testing {

class FakeFacility final : public update::UpdateFacility {
 public:
  Result<std::optional<update::UpdateOffer>> check(
      std::optional<std::chrono::milliseconds> timeout) override {
    std::lock_guard lock(mutex);
    timeouts.push_back(timeout);
    return check_answer;
  }
  Result<std::vector<std::uint8_t>> download(const update::UpdateOffer& offer) override {
    std::lock_guard lock(mutex);
    downloaded.push_back(offer.version);
    return download_answer;
  }
  Status install(const update::UpdateOffer& offer, std::span<const std::uint8_t> installer,
                 const std::function<void()>& before_exit) override {
    std::lock_guard lock(mutex);
    installs.push_back(offer.version + " " + std::to_string(installer.size()) + " bytes");
    if (install_error) return err(*install_error);
    before_exit();
    return {};  // a real facility would have ended the program here
  }

  static update::UpdateOffer offer(const std::string& version) {
    return {version, "https://updates.example/t-" + version + ".run", "c2ln"};
  }
  void offers(const std::string& version) {
    std::lock_guard lock(mutex);
    check_answer = std::optional<update::UpdateOffer>(offer(version));
  }
  void offers_nothing() {
    std::lock_guard lock(mutex);
    check_answer = std::optional<update::UpdateOffer>();
  }
  void check_fails(const std::string& text) {
    std::lock_guard lock(mutex);
    check_answer = err(text);
  }
  std::size_t checks() {
    std::lock_guard lock(mutex);
    return timeouts.size();
  }
  std::size_t install_count() {
    std::lock_guard lock(mutex);
    return installs.size();
  }

  std::mutex mutex;
  Result<std::optional<update::UpdateOffer>> check_answer = std::optional<update::UpdateOffer>();
  Result<std::vector<std::uint8_t>> download_answer = std::vector<std::uint8_t>(3, 7);
  std::optional<std::string> install_error;
  std::vector<std::optional<std::chrono::milliseconds>> timeouts;
  std::vector<std::string> downloaded, installs;
};

}  // namespace tessari::testing
