// trialsim as a program: start, flags, port clashes, log file, shutdown.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "curl_client.h"
#include "site_reading.h"
#include "temp_dir.h"
#include "testing/sim_process.h"
#include "testing/test_pki.h"

// POSIX leaves the declaration of this variable to the program; posix_spawn below hands it on as
// the child's environment.
extern char** environ;

namespace trialsim::test {
namespace {

using testing::raw_exchange;
using testing::SimProcess;

// The status stays -1 when the program could not be started or was ended by a signal, so it cannot
// be mistaken for an exit code.
struct Finished {
  int status = -1;
  std::string output;
};

// Runs trialsim to its end with stdout and stderr together.
Finished run_trialsim(const std::string& flags) {
  Finished run;
  std::string command = "'" + SimProcess::binary() + "' " + flags + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Fetches the first list page over a plain socket and returns its body.
std::string list_body(const SimProcess& sim, const std::string& keys) {
  return raw_exchange(sim.port(), "GET /list-1.html?" + keys +
                                      " HTTP/1.1\r\nHost: " + sim.host("list") + "\r\n\r\n")
      .body;
}

constexpr const char* kKeys = "type=1&posfree=0&try_order=0&cate=0&sort=desc&keyword=";

TEST(TrialsimProcess, PortZeroPicksAFreePortAndServes) {
  SimProcess sim;
  EXPECT_GT(sim.port(), 0);
  EXPECT_NE(sim.port(), 18731);
  EXPECT_EQ(curl_fetch({sim.url("www", "/")}).status, 200);
}

// The second start asks for the port the first one holds. Its exit code is 3, so a caller can tell
// a taken port from bad flags, which give 2.
TEST(TrialsimProcess, ATakenPortIsReportedAndRefused) {
  SimProcess first;
  Finished second = run_trialsim("--port " + std::to_string(first.port()));
  EXPECT_EQ(second.status, 3);
  EXPECT_NE(second.output.find("already in use"), std::string::npos) << second.output;
  EXPECT_EQ(curl_fetch({first.url("www", "/")}).status, 200) << "the first one is unharmed";
}

TEST(TrialsimProcess, BadFlagsExitWithUsage) {
  for (const char* flags :
       {"--pages 0", "--mix 1:2", "--fault kind=nope", "--whatever", "--tls only-one.pem"}) {
    Finished run = run_trialsim(flags);
    EXPECT_EQ(run.status, 2) << flags;
    EXPECT_NE(run.output.find("usage: trialsim"), std::string::npos) << flags;
  }
  // Asking for help is no error: it exits with 0, while the refused flags above exit with 2.
  Finished help = run_trialsim("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--per-page"), std::string::npos);
  EXPECT_NE(help.output.find("--tls CERT KEY"), std::string::npos);
}

TEST(TrialsimProcess, TlsFilesThatMakeNoServerAreRefused) {
  TempDir dir;
  auto pki = testing::make_test_pki(dir.path());
  const std::string missing = dir.path() + "/missing.pem";
  const std::string not_there = std::strerror(ENOENT);
  // The message must name the file at fault, not just the flag, so each case breaks one of the two
  // files and states which one is blamed.
  struct Case {
    std::string cert, key;
    std::string named;   // the file the message blames
    std::string reason;  // and what it says is wrong with it
  } cases[] = {
      {missing, pki.good.key, missing, not_there},
      {pki.good.cert, missing, missing, not_there},
      // a key where the certificate belongs
      {pki.good.key, pki.good.key, pki.good.key, "no start line"},
      // a key that is not the certificate's
      {pki.ca, pki.good.key, pki.good.key, "key values mismatch"},
  };
  for (const Case& c : cases) {
    // Port 0 rules out a clash, so only the TLS files can stop the start.
    Finished run = run_trialsim("--port 0 --tls '" + c.cert + "' '" + c.key + "'");
    EXPECT_EQ(run.status, 2) << run.output;
    // The newline in the expected text pins the reason to the end of the line, with nothing after
    // it.
    EXPECT_NE(run.output.find("trialsim: --tls: " + c.named + ": " + c.reason + "\n"),
              std::string::npos)
        << run.output;
    // The files have to be checked before the program announces that it serves.
    EXPECT_EQ(run.output.find("listening"), std::string::npos) << run.output;
  }
}

TEST(TrialsimProcess, StopsCleanlyOnSignalsWithRequestsHanging) {
  for (int sig : {SIGTERM, SIGINT}) {
    SimProcess sim({"--fault", "kind=hang"});
    testing::RawConnection waiting(sim.port());
    // The exchange blocks in its own thread, because the fault leaves the request without an
    // answer. Its limit of 10 seconds is longer than the 5 seconds given to stop, so the simulator
    // cannot pass by waiting for the client to give up.
    std::thread client([&] {
      waiting.exchange("GET / HTTP/1.1\r\nHost: " + sim.host("www") + "\r\n\r\n", 10000);
    });
    // The request must be in before the signal, or there is nothing hanging.
    for (int i = 0; i < 200 && sim.requests().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(sim.requests().size(), 1u);
    EXPECT_EQ(sim.stop(sig, 5000), 0) << "signal " << sig;
    // Joined only after the stop, which ends the connection the client is waiting on.
    client.join();
  }
}

// A starter killed right after the spawn is gone before the simulator can
// look for it. The simulator must still end: it watches the PID it was given,
// not whichever process adopted it. Here the starter is certainly gone first:
// a shell in between waits until it has been reaped, then runs the simulator.
TEST(TrialsimProcess, EndsWhenItsStarterDiedBeforeItRan) {
  // Orphans come to us, so the simulator can be waited for and cleaned up.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Carries the shell's PID from the starter to the test, which cannot learn it otherwise
    // because the shell is its grandchild.
    int spawned[2];
    ASSERT_EQ(::pipe(spawned), 0);
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
      // Built in the forked child, so both getpid calls give the starter's PID. kill -0 keeps
      // succeeding while the starter is a zombie, so the loop ends only once the test has reaped
      // it. exec then puts the simulator in the shell's place under the same PID, which is the one
      // the test waits for.
      const std::string script = "while kill -0 " + std::to_string(::getpid()) +
                                 " 2>/dev/null; do sleep 0.01; done; exec '" + SimProcess::binary() +
                                 "' --port 0 --watch-parent=" + std::to_string(::getpid()) + " >/dev/null 2>&1";
      const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
      pid_t shell = -1;
      ::posix_spawn(&shell, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ);
      (void)!::write(spawned[1], &shell, sizeof shell);
      ::_exit(0);
    }
    ::close(spawned[1]);
    pid_t shell = -1;
    // The test has closed its own write end, so if the starter dies before writing, this read sees
    // the end of the pipe instead of blocking.
    ASSERT_EQ(::read(spawned[0], &shell, sizeof shell), static_cast<ssize_t>(sizeof shell));
    ::close(spawned[0]);
    // A failed spawn leaves the value at -1.
    ASSERT_GT(shell, 0);
    // Reaping the starter is what releases the shell's loop, so it must happen before the wait
    // below.
    ASSERT_EQ(::waitpid(starter, nullptr, 0), starter);

    int status = 0;
    pid_t done = 0;
    // Polls for up to 1000 * 10 ms, ten seconds. With WNOHANG, waitpid returns 0 while the process
    // still runs; waiting for it works at all because the orphan was handed to this process.
    for (int i = 0; i < 1000 && done == 0; ++i) {
      done = ::waitpid(shell, &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A simulator that is still running is killed and reaped, so that it does not outlive the
    // test.
    if (done == 0) {
      ::kill(shell, SIGKILL);
      ::waitpid(shell, nullptr, 0);
    }
    EXPECT_EQ(done, shell) << "the simulator outlived its starter";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(TrialsimProcess, LogFileMirrorsTheLog) {
  // The PID in the name keeps test processes that run at the same time out of each other's log.
  std::string path = ::testing::TempDir() + "trialsim_log_" + std::to_string(::getpid()) + ".bin";
  SimProcess sim({"--log", path});
  curl_fetch({sim.url("www", "/"), "GET", "", {"X-Mark: 1"}});
  raw_exchange(sim.port(), "GARBAGE\r\n\r\n");
  // Opens the file anew for each call, so it sees what the simulator has written or cleared since.
  auto read_file = [&] {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  std::string from_control = sim.control("GET", "/__sim/log").body;
  EXPECT_EQ(read_file(), from_control);
  auto entries = testing::parse_request_log(read_file());
  // The page request and the malformed one are both logged, while the control request that read
  // the log is not.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].header("X-Mark"), "1");
  sim.clear_log();
  // Clearing the log empties the file as well, not just the copy in memory.
  EXPECT_EQ(read_file(), "");
  std::remove(path.c_str());
}

// The demo's login page may see a real password: with --no-log nothing of a
// request is kept, while the site still answers.
TEST(TrialsimProcess, NoLogKeepsNoRequest) {
  SimProcess sim({"--no-log"});
  std::string form = "username=demo&password=secret-typed-here&vcode=&remember=1&to=";
  auto login = raw_exchange(sim.port(), "POST /login/ HTTP/1.1\r\nHost: " + sim.host("login") +
                                            "\r\nContent-Length: " + std::to_string(form.size()) +
                                            "\r\n\r\n" + form);
  // Any status will do, since the point is that the site answers while nothing is kept.
  EXPECT_GT(login.status, 0);
  raw_exchange(sim.port(), "GARBAGE\r\n\r\n");
  EXPECT_EQ(sim.control("GET", "/__sim/log").body, "");
  EXPECT_TRUE(sim.requests().empty());
}

TEST(TrialsimProcess, DomainAndPortShapeEveryAddressAndCookie) {
  // Equal weights bring all three kinds onto the page, and each kind links to a host of its own,
  // hence the three hosts expected below.
  SimProcess sim({"--domain", "shop.example.test", "--mix", "1:1:1"});
  std::string body = list_body(sim, kKeys);
  // With port 40000 this is ".shop.example.test:40000/", which must follow the host label in every
  // item's address.
  std::string suffix = ".shop.example.test:" + std::to_string(sim.port()) + "/";
  std::set<std::string> hosts;
  for (const std::string& block : text_between_all(body, "<dd class=\"item\">", "</dd>")) {
    ListedItem item = read_block(block, sim);
    ASSERT_FALSE(item.id.empty()) << block;
    hosts.insert(item.host_label);
    EXPECT_NE(item.address.find(suffix), std::string::npos);
  }
  EXPECT_EQ(hosts.size(), 3u);

  std::string form = "username=demo&password=demo&vcode=&remember=1&to=";
  auto login = raw_exchange(sim.port(),
                            "POST /check/?_1420070400042 HTTP/1.1\r\nHost: " + sim.host("login") +
                                "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                "Content-Length: " +
                                std::to_string(form.size()) + "\r\n\r\n" + form);
  for (const std::string& c : set_cookies(login.head)) {
    // The cookie's domain carries no port, unlike the addresses above.
    EXPECT_NE(c.find("; Domain=shop.example.test; Path=/"), std::string::npos) << c;
  }
  // The default domain is no longer served once another is set, even on the right port.
  auto other = raw_exchange(sim.port(), "GET / HTTP/1.1\r\nHost: www.trial.localhost\r\n\r\n");
  EXPECT_EQ(other.status, 404);
}

TEST(TrialsimProcess, SeedDecidesTheContent) {
  SimProcess a({"--seed", "5"}), b({"--seed", "5"}), c({"--seed", "6"});
  // Each simulator has its own port, and the addresses on its page contain it. Removing ":port"
  // everywhere leaves only what the seed decides.
  auto normalised = [](const SimProcess& sim) {
    std::string body = list_body(sim, kKeys);
    std::string port = ":" + std::to_string(sim.port());
    for (std::size_t at; (at = body.find(port)) != std::string::npos;) body.erase(at, port.size());
    return body;
  };
  std::string page_a = normalised(a);
  // Makes sure the pages compared are real lists; two equal error pages would pass as well.
  EXPECT_FALSE(text_between_all(page_a, "<dd class=\"item\">", "</dd>").empty());
  EXPECT_EQ(page_a, normalised(b));
  EXPECT_NE(page_a, normalised(c));
}

TEST(TrialsimProcess, SizeAndMixFlagsShapeTheList) {
  // A mix of 0:0:1 yields platinum items only, and these link to the "vip" host.
  SimProcess sim({"--pages", "2", "--per-page", "5", "--mix", "0:0:1"});
  std::string body = list_body(sim, kKeys);
  EXPECT_EQ(text_between(body, "共", "页"), " 2 ");
  auto blocks = text_between_all(body, "<dd class=\"item\">", "</dd>");
  ASSERT_EQ(blocks.size(), 5u);
  for (const std::string& block : blocks) EXPECT_EQ(read_block(block, sim).host_label, "vip");
}

TEST(TrialsimProcess, FaultFlagAppliesFromTheStart) {
  // With times=1 the fault is spent on the first request, so the second gets the normal page.
  SimProcess sim({"--fault", "kind=status&code=503&host=www&times=1"});
  EXPECT_EQ(curl_fetch({sim.url("www", "/")}).status, 503);
  EXPECT_EQ(curl_fetch({sim.url("www", "/")}).status, 200);
}

TEST(TrialsimProcess, OneClientConnectionCarriesASequenceOfPages) {
  SimProcess sim;
  CurlSession session;
  for (int page = 1; page <= 20; ++page) {
    CurlReply r = session.fetch(
        {sim.url("list", "/list-" + std::to_string(page % 5 + 1) + ".html?" + kKeys)});
    ASSERT_EQ(r.status, 200);
  }
  auto logged = sim.requests();
  ASSERT_EQ(logged.size(), 20u);
  // The simulator records which connection a request came in on. One shared value over all 20
  // shows that the session kept its connection open.
  for (const auto& l : logged) EXPECT_EQ(l.conn, logged[0].conn);
}

}  // namespace
}  // namespace trialsim::test
