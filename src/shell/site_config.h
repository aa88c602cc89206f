// The site the program talks to: its built-in settings, replaced by those of
// a configuration file and then by those of the command line.
#pragma once

#include <QString>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shell/start_options.h"
#include "site/site_settings.h"

namespace tp::shell {

struct SiteChoice {
  site::Settings settings;
  // A site was named on the command line or in a file: then the program
  // never starts the demo by itself.
  bool configured = false;
  // The file's [run] section, key and value as written, for trialpilot-run,
  // whose rules they are; the window leaves them alone. The origin names the
  // file and section as a message does.
  std::vector<std::pair<std::string, std::string>> run_section = {};
  std::string run_section_origin = {};
};

// The section of the file that trialpilot-run's rules are kept in.
inline constexpr char run_section[] = "run";

// The per-user configuration file: TrialPilot/site.conf in the XDG
// configuration directory; empty when there is none (no absolute
// XDG_CONFIG_HOME or HOME).
QString default_site_config_path();

// The settings in force for these options, `default_file` standing in for a
// missing --config (it need not exist, and may be empty). A bad value or file
// gives one line that names the key and where it came from, every text from
// outside in it escaped; the line has no program name before it, which each
// program puts there.
std::variant<SiteChoice, std::string> choose_site(const StartOptions& options, const QString& default_file);

// The demo is the site when asked for, or when nothing names another one
// and the built-in settings still point at the simulator.
bool wants_demo(const StartOptions& options, const SiteChoice& choice);

}  // namespace tp::shell
