// The supervisor's own admin runs of the server.
#include "core/supervisor/admin_command.hpp"

#include <utility>

#include "core/app/app.hpp"
#include "core/supervisor/server_env.hpp"

namespace tessari {

AdminCommand server_admin_command(App& app) {
  auto env = admin_env(app.config, app.paths, *app.credentials, app.admin_encoder);
  return AdminCommand{
      app.paths.app_dir / server_program,
      env ? Result<platform::EnvMap, std::string>(std::move(env).value())
          : Result<platform::EnvMap, std::string>(err(env.error().text())),
      app.paths.scratch,
  };
}

}  // namespace tessari
