// The text of a system error: the system's message for errno and " (os error N)".
#pragma once

#include <string>

namespace tessari {

std::string os_error_text(int error_number);
// The text for the current errno.
std::string last_os_error_text();

}  // namespace tessari
