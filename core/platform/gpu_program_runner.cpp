// The GPU probe's real program runner: a hidden run with no variables of the probe's own. It
// runs before the App is made, so no quit can ask for its end.
#include "core/platform/gpu_probe.hpp"
#include "core/platform/hidden_run.hpp"

namespace tessari::platform {

ProgramRunner hidden_program_runner() {
  return [](const std::filesystem::path& program,
            const std::vector<std::string>& args) -> Result<ProgramOutput> {
    auto output = run_hidden(program, args, EnvMap{}, nullptr);
    if (!output) return err(std::move(output).error());
    return ProgramOutput{std::move(output->stdout), output->code};
  };
}

}  // namespace tessari::platform
