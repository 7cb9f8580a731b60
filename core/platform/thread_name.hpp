// Names the calling thread as the system lists it (/proc/PID/task/TID/comm, at most 15 bytes),
// so that a thread's wake-ups and CPU time can be told apart from the others'.
#pragma once

#include <pthread.h>

#include <string>
#include <string_view>

namespace tessari::platform {

inline void name_this_thread(std::string_view name) {
  (void)pthread_setname_np(pthread_self(), std::string(name.substr(0, 15)).c_str());
}

}  // namespace tessari::platform
