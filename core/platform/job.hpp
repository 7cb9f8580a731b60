// The process-wide job: every program the application starts itself is killed, with everything
// it started in turn, when the application ends, even when it is killed outright.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/platform/env.hpp"
#include "core/platform/launcher.hpp"
#include "core/platform/process.hpp"
#include "core/platform/unique_fd.hpp"
#include "core/result.hpp"

namespace tessari::platform {

// How the job holds its programs:
// - each program leads a process group of its own and carries the parent-death signal SIGKILL
//   (set by the launcher), so a program dies with the app however the app ends;
// - the app is a child subreaper, so what a program leaves behind when it ends stays below the
//   app instead of moving to init; the orphan reaper (orphan_reaper.hpp) reaps it when it ends;
// - a small keeper process (a shell reading group ids on its standard input) learns each group;
//   when the app ends for any reason its pipe closes and the keeper kills every group it knows,
//   grandchildren included;
// - at a normal exit the app kills the groups itself;
// - a group leaves the job, and the keeper's list, as soon as its leader has been reaped and no
//   member is left, so that neither kills a number the app has seen end. A group whose leader
//   ended while members still run stays the app's and is killed with it.
// The job is made at the first assignment, once; a failure stays and is never retried. All jobs
// share one lock, which a sweep of the reaper holds from its reaping to the groups' leaving.
class ProcessJob {
 public:
  // `keeper_shell` is the POSIX shell the keeper runs in.
  explicit ProcessJob(std::string keeper_shell = "/bin/sh");
  // Closes the keeper's pipe, which kills every group still in the job.
  ~ProcessJob();
  ProcessJob(const ProcessJob&) = delete;
  ProcessJob& operator=(const ProcessJob&) = delete;

  // Puts a started program (launched with die_with_app) into the job. Errors:
  // "not in the app's job: no job could be created" when the job could not be made, or
  // "not in the app's job: {error}" when this program could not join it.
  Status assign(Process& process);

  // Makes the orphan reaper, once, with the jobs' sweep; false when it could not be made. Whoever
  // needs it first (the job, a detached start) makes it, so the sweep is always the jobs'.
  static bool start_reaper();

  // Told by a Process when its program (a group leader) has been reaped: the group leaves the
  // job once no member is left (the app's ended children are reaped first).
  void leader_gone(pid_t pgid);

  // Kills every group of the job (at exit).
  void kill_all() noexcept;

  // The number of groups the job still holds, once emptied ones have left (for tests).
  std::size_t group_count();
  // The groups the job lists now, as they stand: nothing is reaped or looked at (for tests).
  std::vector<pid_t> listed_groups() const;

 private:
  enum class State { NotMade, Made, Failed };

  bool made();
  void prune();
  // Under the lock: `pgid` leaves the job when its leader has been reaped and it is empty.
  void forget_if_empty(pid_t pgid);
  // Under the lock: the groups, of every job, that `groups` names and that are now empty leave.
  static void forget_emptied(const std::vector<pid_t>& groups);
  // The reaper's sweep: reaps what the app stopped waiting for and what it adopted, and lets
  // the groups it emptied leave.
  static void sweep();

  std::string keeper_shell_;
  State state_ = State::NotMade;
  UniqueFd keeper_input_;
  Process keeper_;
  // Group id → its leader has been reaped.
  std::map<pid_t, bool> groups_;
};

// The application's one job. Never destroyed; its groups are killed at exit.
ProcessJob& process_job();

// Puts a started program into the application's job (see ProcessJob::assign).
Status assign_to_job(Process& process);

// Starts `program` hidden with its output and error on pipes and its input a pipe or nothing,
// and puts it into the job. A program left outside the job still runs; that is not reported.
Result<Launched> launch_piped_in_job(const std::filesystem::path& program,
                                     const std::vector<std::string>& args, const EnvMap& env,
                                     bool input_pipe);

}  // namespace tessari::platform
