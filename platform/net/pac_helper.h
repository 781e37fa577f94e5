#pragma once

// Proxy scripts evaluated in a process of their own, `courier-pac`
// (pac_helper/pac_helper_main.cpp), which can be ended at a deadline
// whatever the script does: the engine's own budget checks stop the scripts
// they can see, the kill stops the rest (a built-in that never looks at the
// clock, a crash, memory past the process's limit).
//
// One PacHelper is one such process, started on first use and reused; it
// runs one script at a time, with an address-space limit, no descriptor but
// its channel, and it ends with the thread that started it (and so with this
// process). A script that ran past its deadline has its process killed; the
// next question starts a fresh one.
//
// The executable is looked for beside the running program, then where the
// build put it.
//
// Not thread-safe: one thread uses a PacHelper, and that thread must outlive
// it (the process ends when the thread that started it does).

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/net/pac_engine.h"

namespace platform::net {

struct PacHelperQuestion {
  std::string_view script;
  base::Url url;
  std::string myIpAddress;
  double timeBudgetSeconds = 2.0;
  std::size_t memoryLimitBytes = 32u * 1024u * 1024u;
  // The helper's address space, the engine and the script's memory together.
  std::size_t addressSpaceBytes = 96u * 1024u * 1024u;
  // From the moment the helper has the question: past it, the process is
  // killed (kPacScriptStopped).
  double deadlineSeconds = 3.0;
};

// The error code of a helper that could not be started: the script was not
// run, and is not to blame.
inline constexpr std::int64_t kPacHelperUnavailable = 7;

class PacHelper {
 public:
  PacHelper() = default;
  PacHelper(const PacHelper&) = delete;
  PacHelper& operator=(const PacHelper&) = delete;
  ~PacHelper();

  // Waiting for the process to start is not counted against the script.
  PacEvaluation evaluate(const PacHelperQuestion& question);

  // Starts the process unless one with this limit runs; false when it
  // could not be started.
  bool ready(std::size_t addressSpaceBytes);

  // The process, while one is running (-1 otherwise).
  pid_t pid() const { return pid_; }

 private:
  bool start(std::size_t addressSpaceBytes);
  void stop();

  pid_t pid_ = -1;
  int channel_ = -1;
  std::size_t addressSpaceBytes_ = 0;
};

// Where the helper executable is found; empty when nowhere.
std::string pacHelperExecutable();

}  // namespace platform::net
