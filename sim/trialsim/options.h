// Command-line flags of trialsim.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "trialsim/site.h"

namespace trialsim {

struct Options {
  int port = 18731;
  SiteConfig site;
  std::string log_path;
  bool keep_log = true;
  std::vector<std::string> faults;
  // --tls CERT KEY: PEM files; both empty without TLS.
  std::string tls_cert;
  std::string tls_key;
  bool verbose = false;
  bool watch_parent = false;
  // The process to watch; 0: whichever started this one. A starter passes
  // its own PID, since by the time this one runs it may already be gone.
  long parent_pid = 0;
  bool help = false;
};

// Options, or an error message for the user.
std::variant<Options, std::string> parse_options(const std::vector<std::string>& args);
std::string usage();

}  // namespace trialsim
