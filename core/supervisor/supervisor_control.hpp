// The supervisor's control operations: building its state, arming it (start_children),
// the orderly stop (stop_children), the restart/stop/quit requests and the end of a stop.
#pragma once

#include <memory>
#include <vector>

#include "core/app/app.hpp"

namespace tessari {

// The empty child table. The platform needs no console for the children's interrupts.
std::unique_ptr<platform::WindowsHost> hide_console();

// True when the credential store answers a length above 0 for "pass-token"; errors count as false.
bool pass_token_present(credentials::CredentialStore& credentials);

// The supervisor's part of App: platform objects, settings, timing, empty child records.
SupervisorState new_supervisor(std::unique_ptr<platform::WindowsHost> host,
                               std::unique_ptr<platform::SystemClock> clock,
                               std::unique_ptr<platform::SystemProbe> probe,
                               std::unique_ptr<credentials::CredentialStore> credentials,
                               std::unique_ptr<platform::SystemTheme> theme, Config config,
                               Paths paths, platform::EncoderFacts encoder);

// Arms the supervisor: the next cycle starts what is due. The caller holds the lock.
void start_children(App& app);
// Begins the orderly stop: the sidecar first, then the instance. The caller holds the lock.
void stop_children(App& app);

// The three requests, made in place with the lock held.
void request_restart(App& app);
void request_stop(App& app);
void request_quit(App& app);

// Ends a stop with its final action (quit, restart or install). Called by the cycle.
void on_children_stopped(App& app, std::vector<RoundAction>& actions);

}  // namespace tessari
