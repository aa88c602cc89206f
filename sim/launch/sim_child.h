// A trialsim process of our own, for test fixtures and the program's demo:
// started on a free loopback port unless one is given, its port read off its
// first line, and ended with us even when we are killed ("--watch-parent").
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

namespace trialsim {

class SimChild {
 public:
  // Starts `binary` with these flags; throws std::runtime_error, with what
  // the simulator said, when it does not come up.
  SimChild(const std::string& binary, std::vector<std::string> args);
  ~SimChild();
  SimChild(const SimChild&) = delete;
  SimChild& operator=(const SimChild&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // Sends the signal and waits; the exit status, or -1 when it had to be
  // killed or had already been stopped.
  int stop(int signal_number = SIGTERM, int timeout_ms = 5000);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace trialsim
