#include "trialsim/options.h"

#include "trialsim/faults.h"
#include "trialsim/text.h"

namespace trialsim {

namespace {

// Accepts low to high inclusive and leaves out untouched on failure. The upper bound is compared
// while the value is still unsigned: cast first, a huge number could turn negative.
bool read_number(const std::string& text, long low, long high, long& out) {
  auto n = parse_unsigned(text);
  if (!n || *n > static_cast<std::uint64_t>(high) || static_cast<long>(*n) < low) return false;
  out = static_cast<long>(*n);
  return true;
}

// Takes lower-case letters, digits, hyphens and dots only, so callers lower the text first.
// "trial.localhost" passes; "a..b", ".a" and "trial.localhost:80" do not, the last because of its
// colon.
bool valid_domain(const std::string& d) {
  if (d.empty() || d.front() == '.' || d.back() == '.' || d.find("..") != std::string::npos) {
    return false;
  }
  for (char c : d) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return d.rfind("control.", 0) != 0;
}

}  // namespace

std::string usage() {
  return "usage: trialsim [flags]\n"
         "  --port N           port on 127.0.0.1 (default 18731; 0 picks a free one)\n"
         "  --domain D         site domain (default trial.localhost)\n"
         "  --seed N           content seed (default 1)\n"
         "  --pages N          pages of every list query (default 5)\n"
         "  --per-page N       items on a full list page (default 20)\n"
         "  --mix O:B:P        weights of ordinary, brand and platinum items (default 6:3:1)\n"
         "  --account U:P      another account besides demo:demo (repeatable)\n"
         "  --log FILE         also write the request log to FILE\n"
         "  --no-log           keep no request log at all, not even in memory\n"
         "  --fault RULE       start with a fault, e.g. 'kind=delay&ms=300&host=list'"
         " (repeatable)\n"
         "  --tls CERT KEY     also serve https on the same port, with this certificate\n"
         "                     (chain) and key, both PEM files\n"
         "  --verbose          one line per request on stderr\n"
         "  --watch-parent[=PID]  exit when the parent process (or PID, which must be it)\n"
         "                     ends (for test fixtures and the demo)\n"
         "  --help             this text\n";
}

std::variant<Options, std::string> parse_options(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::string value;
    bool has_inline = false;
    if (std::size_t eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag.resize(eq);
      has_inline = true;
    }
    auto take = [&]() -> bool {
      if (has_inline) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    long n = 0;
    if (flag == "--help" || flag == "-h") {
      o.help = true;
    } else if (flag == "--verbose") {
      o.verbose = true;
    } else if (flag == "--no-log") {
      o.keep_log = false;
    } else if (flag == "--watch-parent") {
      o.watch_parent = true;
      if (has_inline && !read_number(value, 1, 0x7fffffff, o.parent_pid)) return "--watch-parent=PID wants a process ID";
    } else if (flag == "--port") {
      if (!take() || !read_number(value, 0, 65535, n)) return "--port wants 0 to 65535";
      o.port = static_cast<int>(n);
    } else if (flag == "--domain") {
      if (!take() || !valid_domain(lower(value))) {
        return "--domain wants a host name such as trial.localhost (no port)";
      }
      o.site.domain = lower(value);
    } else if (flag == "--seed") {
      if (!take() || !parse_unsigned(value)) return "--seed wants a non-negative number";
      o.site.catalog.seed = *parse_unsigned(value);
    } else if (flag == "--pages") {
      if (!take() || !read_number(value, 1, 10000, n)) return "--pages wants 1 to 10000";
      o.site.catalog.pages = static_cast<int>(n);
    } else if (flag == "--per-page") {
      if (!take() || !read_number(value, 1, 200, n)) return "--per-page wants 1 to 200";
      o.site.catalog.per_page = static_cast<int>(n);
    } else if (flag == "--mix") {
      if (!take()) return "--mix wants O:B:P";
      std::size_t a = value.find(':');
      std::size_t b = a == std::string::npos ? a : value.find(':', a + 1);
      long w[3] = {};
      if (b == std::string::npos || !read_number(value.substr(0, a), 0, 1000, w[0]) ||
          !read_number(value.substr(a + 1, b - a - 1), 0, 1000, w[1]) ||
          !read_number(value.substr(b + 1), 0, 1000, w[2]) || w[0] + w[1] + w[2] == 0) {
        return "--mix wants three weights O:B:P (0 to 1000, not all 0)";
      }
      o.site.catalog.mix = {static_cast<unsigned>(w[0]), static_cast<unsigned>(w[1]),
                            static_cast<unsigned>(w[2])};
    } else if (flag == "--account") {
      std::size_t colon = std::string::npos;
      if (!take() || (colon = value.find(':')) == std::string::npos || colon == 0) {
        return "--account wants NAME:PASSWORD";
      }
      o.site.accounts.push_back({value.substr(0, colon), value.substr(colon + 1)});
    } else if (flag == "--log") {
      if (!take() || value.empty()) return "--log wants a file name";
      o.log_path = value;
    } else if (flag == "--tls") {
      // Two values, so never written with '='.
      if (has_inline || i + 2 >= args.size() || args[i + 1].empty() || args[i + 2].empty()) {
        return "--tls wants two files: --tls CERT KEY";
      }
      o.tls_cert = args[++i];
      o.tls_key = args[++i];
      o.site.tls = true;
    } else if (flag == "--fault") {
      if (!take()) return "--fault wants a fault such as kind=status&code=500";
      auto parsed = parse_fault(value);
      if (auto* error = std::get_if<std::string>(&parsed)) return "--fault: " + *error;
      o.faults.push_back(value);
    } else {
      return "unknown flag '" + args[i] + "'";
    }
  }
  if (!o.keep_log && !o.log_path.empty()) return "--no-log and --log exclude each other";
  if (static_cast<long>(o.site.catalog.pages) * o.site.catalog.per_page > 200000) {
    return "--pages times --per-page must stay at or below 200000";
  }
  return o;
}

}  // namespace trialsim
