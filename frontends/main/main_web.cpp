// zem on a web page: the program's entry when it is built with Emscripten.
//
// The page has no command line: what a user may set comes from the page (its address, or a test),
// and every end of the run, a bad option included, is told to the page, which keeps the last frame
// on its canvas and offers to start again. So this entry is its own, not main.cpp's table, which
// parses arguments, installs signal handlers and writes to a terminal that the page does not have.

#include <cstdio>
#include <memory>
#include <string>

#include "frontends/host/dump.h"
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
  std::string error;
  pc::MachineConfig config = web::PageMachineConfig(error);
  if (!error.empty()) return EndRun(2, error);
  auto script = web::PageScript(error);
  if (!error.empty()) return EndRun(2, error);

  web::WebHost front_end(std::move(script));
  pc::Machine machine(config, &front_end);
  machine.AttachSound(front_end.Sound());
  front_end.Start(machine);
  int status = 0;
  std::string message;
  try {
    status = shell::RunZem(machine);
    // As on a PC's terminal, the lines the program leaves also go to standard output: the
    // browser's console.
    std::fputs(host::ScreenAsDosLeftIt(machine).c_str(), stdout);
    std::fflush(stdout);
  } catch (const pc::RunEnded& ended) {
    status = ended.status;
    message = ended.message;
  }
  front_end.Finish(machine);
  return EndRun(status, message);
}
