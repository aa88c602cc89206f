/*
 * Launches the simulator with posix_spawn, learns its port from the first line it prints, and
 * later ends and reaps it. The constructor returns only once a port above zero has been read;
 * otherwise it ends the child itself and throws. stop() sets pid_ to -1 after reaping, so a later
 * stop() or the destructor does not signal a process id the system may have given to another
 * process.
 */
#include "launch/sim_child.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace trialsim {

namespace {

using Clock = std::chrono::steady_clock;

bool has_flag(const std::vector<std::string>& args, const std::string& flag) {
  for (const std::string& a : args) {
    if (a == flag || a.rfind(flag + "=", 0) == 0) return true;
  }
  return false;
}

}  // namespace

SimChild::SimChild(const std::string& binary, std::vector<std::string> args) {
  if (!has_flag(args, "--port")) args.insert(args.begin(), {"--port", "0"});
  // Our own PID: the child may run only after we are gone.
  if (!has_flag(args, "--watch-parent")) args.insert(args.begin(), "--watch-parent=" + std::to_string(::getpid()));
  std::string path = binary;
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy made on descriptor 1 lacks that
  // flag and stays open there.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
  }

  // The first stdout line names the port: "trialsim: listening on 127.0.0.1:<port> ...".
  std::string line;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  std::size_t at = line.find("127.0.0.1:");
  if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 10);
  if (port_ <= 0) {
    // The destructor does not run for a constructor that throws, so the child is ended and reaped
    // here. A child that had already exited by itself still reports its own exit status.
    int status = stop(SIGKILL, 2000);
    throw std::runtime_error("trialsim did not start (exit status " + std::to_string(status) +
                             "); its first line was '" + line + "'");
  }
}

SimChild::~SimChild() {
  if (pid_ > 0) stop();
}

int SimChild::stop(int signal_number, int timeout_ms) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal_number);
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  // A death by signal is reported the way shells do it: SIGTERM, 15, gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace trialsim
