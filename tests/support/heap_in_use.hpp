// The bytes a process's own structures hold from the heap now: not the pages the allocator keeps
// for later, nor the freed blocks that AddressSanitizer holds back to catch a late use. Unlike
// resident memory it does not move with the allocator's caches or the machine's load.
#pragma once

#include <malloc.h>

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define TESSARI_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARI_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef TESSARI_TEST_ADDRESS_SANITIZER
// From the sanitizer's runtime (GCC installs no header for it): the bytes handed out and not
// yet freed.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tessari::testing {

inline std::uint64_t heap_in_use() {
#ifdef TESSARI_TEST_ADDRESS_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  // Chunks in use in every arena, and the chunks mapped on their own (large blocks).
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

}  // namespace tessari::testing
