// Stand-in for ffprobe.exe: records its run and prints what its control file says.
#include "tools/standins/support/lines.hpp"
#include "tools/standins/support/standin.hpp"

namespace {

using tessari::standin::Standin;

int run(Standin& s) {
  s.record();
  const auto& c = s.control;
  for (const auto& line : c.texts("stdout_lines")) tessari::standin::out_line(line);
  for (const auto& line : c.texts("stderr_lines")) tessari::standin::err_line(line);
  return c.exit_code("exit_code", 0);
}

}  // namespace

int main(int argc, char** argv) {
  return tessari::standin::standin_main("ffprobe", argc, argv, run);
}
