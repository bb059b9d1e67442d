// zem on a web page: the program's entry when it is built with Emscripten.
//
// The page has no command line: what a user may set comes from the page (its address, or a test),
// and every end of the run, a bad option included, is told to the page, which keeps the last frame
// on its canvas and offers to start again. So this entry is its own, not main.cpp's table, which
// parses arguments, installs signal handlers and writes to a terminal that the page does not have.

#include <cstdio>
#include <string>

#include "frontends/host/run.h"
#include "frontends/web/page.h"
#include "frontends/web/web_host.h"
#include "pc/machine.h"
#include "program/shell/main_program.h"

namespace {

int EndRun(int status, const std::string& message) {
  zem_exit(status, message.c_str());
  return status;
}

}  // namespace

int main() {
  std::string error = web::CheckPageQuery();
  if (!error.empty()) return EndRun(2, error);
  pc::MachineConfig config = web::PageMachineConfig(error);
  if (!error.empty()) return EndRun(2, error);
  auto script = web::PageScript(error);
  if (!error.empty()) return EndRun(2, error);

  web::WebHost front_end(std::move(script));
  host::RunResult run = host::RunProgram(front_end, config, shell::RunZem);
  // As on a PC's terminal, the lines the program leaves also go to standard output: the browser's
  // console.
  std::fputs(run.closing_lines.c_str(), stdout);
  std::fflush(stdout);
  return EndRun(run.status, run.message);
}
