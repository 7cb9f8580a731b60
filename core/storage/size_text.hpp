// format_gb: a size in bytes as the storage screen shows it (the live store, the move, the cap
// and a folder's free space), in decimal gigabytes.
#pragma once

#include <cstdint>
#include <string>

namespace tessari {

// "0.42 GB" below 0.995, "3.1 GB" below 9.95, else "12 GB" (halves away from zero).
std::string format_gb(std::uint64_t bytes);

}  // namespace tessari
