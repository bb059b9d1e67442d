// The program keeps its state in one object per run (shell::Program), made of parts, each kept by
// the module that works on it: the console, the video layer, the terminal, the sections' tables,
// the application. The program's procedures stay the DOS-style free functions they always were;
// each finds its module's part through the run bound to its own thread, so that two programs run
// side by side on two threads and never share a table.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace console {

template <typename Part>
class ThisRun {
 public:
  // The part of the run on this thread.
  static Part& Get() {
    // A procedure of the program called with no program running is its caller's fault.
    if (current_ == nullptr) {
      std::fputs("zem: a procedure of the program was called outside a run\n", stderr);
      std::abort();
    }
    return *current_;
  }
  // Binds the part to this thread for as long as the binding lives; the part bound before comes
  // back after it.
  explicit ThisRun(Part& part) : previous_(current_) { current_ = &part; }
  ~ThisRun() { current_ = previous_; }
  ThisRun(const ThisRun&) = delete;
  ThisRun& operator=(const ThisRun&) = delete;

 private:
  static inline thread_local Part* current_ = nullptr;
  Part* previous_ = nullptr;
};

}  // namespace console
