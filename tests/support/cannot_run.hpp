// A test that cannot run on this machine (a tool or facility is missing): it skips with the
// reason, or fails under CI=true, where nothing may pass by skipping.
#pragma once

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace tessari::testing {

inline bool under_ci() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  std::string value(ci);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value == "true" || value == "1";
}

// While it lives, the calling thread checks file rights as a plain user would, even as root: it
// drops the capabilities that pass over them from its effective set (capabilities are per
// thread), and takes them back when it goes.
class WithoutFileOverrides {
 public:
  WithoutFileOverrides() {
    ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
    if (!ok_) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &=
        ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    ok_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~WithoutFileOverrides() {
    if (ok_) ::syscall(SYS_capset, &header_, saved_);
  }
  WithoutFileOverrides(const WithoutFileOverrides&) = delete;
  WithoutFileOverrides& operator=(const WithoutFileOverrides&) = delete;

  bool ok() const { return ok_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool ok_ = false;
};

}  // namespace tessari::testing

// Ends the test: a failure naming `reason` under CI=true, else a skip with it.
#define TESSARI_CANNOT_RUN_HERE(reason)                                                   \
  do {                                                                                    \
    if (::tessari::testing::under_ci()) {                                                 \
      GTEST_FAIL() << (reason) << "; under CI=true a test that cannot run fails the run"; \
    }                                                                                     \
    GTEST_SKIP() << (reason);                                                             \
  } while (false)
