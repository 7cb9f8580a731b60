// The reaper of what the application adopts as the child subreaper: a SIGCHLD handler wakes one
// thread, which reaps every ended child that no part of the application waits for itself.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <vector>

namespace tessari::platform {

// The application's own children (the launcher's) are their Process's to reap. The launcher holds
// this across each start and tells the new pid while it holds it, so that the reaper never takes
// an own child that ended before it was told for an orphan.
std::unique_lock<std::mutex> hold_child_starts();
// Told under hold_child_starts(): `pid` is reaped by its Process, never by the reaper.
void own_child(pid_t pid);
// Told once `pid` has been reaped by the application itself.
void own_child_reaped(pid_t pid);

// Makes the reaper, once: the SIGCHLD handler (which passes the signal on to a handler that was
// there before) and the thread it wakes, which runs `sweep` at each wake: the caller's reaping,
// which calls reap_adopted and acts on the groups it reaped in. False when it could not be made;
// a failure stays.
bool start_orphan_reaper(void (*sweep)());

// Reaps, without waiting, every ended child that is neither the application's own nor in the
// application's process group: the programs left behind by the job's programs and by what the
// desktop's opener started (their groups are their own), and the detached starts themselves
// (detached_start.hpp), each in a session of its own. The children of the web engine stay in the
// application's group and are left to it. Answers the process group of each child it reaped.
std::vector<pid_t> reap_adopted();

}  // namespace tessari::platform
