// Saving who may register.
#include "core/accounts/registration.hpp"

#include <string>

#include "core/checks/registration_error.hpp"
#include "core/checks/shape_checks.hpp"
#include "core/state/app_ops.hpp"
#include "core/supervisor/supervisor_control.hpp"
#include "core/text/unicode.hpp"

namespace tessari::accounts {

using checks::RegistrationError;

Status save_registration(App& app, std::string_view mode, std::string_view role) {
  Config next = clone_config(app.config);
  const std::string_view choice = text::trim(mode);
  if (choice == "closed" || choice == "open" || choice == "members") {
    next.registration = choice == "closed" ? Registration::closed
                        : choice == "open" ? Registration::open
                                           : Registration::members;
    next.registration_role.clear();
  } else if (choice == "role") {
    if (!checks::is_discord_id(role)) {
      return err(RegistrationError{RegistrationError::Kind::BadRoleId}.text());
    }
    next.registration = Registration::role;
    next.registration_role = std::string(text::trim(role));
  } else {
    return err(RegistrationError{RegistrationError::Kind::BadChoice}.text());
  }
  const bool changed = next.registration != app.config.registration ||
                       next.registration_role != app.config.registration_role;
  if (auto saved = commit_config(app, std::move(next)); !saved) return saved;
  if (changed && ready_to_run(app)) {
    (void)restart_on_saved(app, "who may register");
  }
  return {};
}

}  // namespace tessari::accounts
