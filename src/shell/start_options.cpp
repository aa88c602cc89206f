#include "shell/start_options.h"

#include "platform/command_line.h"
#include "site/site_settings.h"

namespace tp::shell {

std::variant<StartOptions, std::string> parse_start_options(const std::vector<std::string>& args) {
  StartOptions options;
  platform::OptionReader reader(args);
  while (reader.next()) {
    const std::string& flag = reader.flag();
    std::optional<std::string> error;
    if (flag == "--help" || flag == "-h") {
      error = reader.set(options.help);
    } else if (flag == "--version") {
      error = reader.set(options.version);
    } else if (flag == "--demo") {
      error = reader.set(options.demo);
    } else if (flag == "--verbose") {
      error = reader.set(options.verbose);
    } else if (flag == "--site") {
      error = reader.take(options.site);
    } else if (flag == "--config") {
      error = reader.take(options.config);
    } else {
      error = reader.unknown();
    }
    if (error) return *error;
  }
  if (options.demo && (options.site || options.config)) return "--demo uses its own site: leave out --site and --config";
  return options;
}

std::string usage_text() {
  std::string text =
      "Usage: trialpilot [--site DOMAIN | --config FILE | --demo] [--verbose]\n"
      "Collects trials from a free-trial site and applies for the ticked ones.\n"
      "\n"
      "  --site DOMAIN   use the site at DOMAIN (a host with an optional :port);\n"
      "                  https://DOMAIN for a site served over https\n"
      "  --config FILE   read the site settings from FILE instead of\n"
      "                  $XDG_CONFIG_HOME/TrialPilot/site.conf\n"
      "  --demo          start the bundled demo site on a free loopback port and use\n"
      "                  it (log in as demo / demo); it ends with the program\n"
      "  --verbose       show what the login window's browser engine prints too\n"
      "  --help          show this text\n"
      "  --version       show the versions of the program, Qt and libcurl\n"
      "\n"
      "The settings file is INI: 'domain = DOMAIN' as with --site, and any of these\n"
      "keys on its own; a domain sets each as shown, SCHEME being the scheme key's\n"
      "value (which https:// before the domain sets), and leaves the others:\n";
  // From the table the settings are read by, so no key goes unnamed here.
  const site::Settings built_in;
  site::Settings derived;
  derived.derive("SCHEME", "DOMAIN");
  for (const site::SettingKey& k : site::setting_keys) {
    std::string line = "  " + std::string(k.key);
    line.resize(20, ' ');
    if (k.from_domain) {
      line += derived.*k.member;
    } else {
      const std::string& value = built_in.*k.member;
      // An empty value is none: the CA file adds nothing then.
      line += value.empty() ? std::string("built in: none (the system's authorities only)") : "built in: " + value;
    }
    text += line + "\n";
  }
  text +=
      "The command line comes first, then the file, then the values built into the\n"
      "program. With no site set anywhere the program starts the demo.\n"
      "\n"
      "Files:\n"
      "  $XDG_CONFIG_HOME/TrialPilot/site.conf      the site settings (~/.config/...)\n"
      "  $XDG_DATA_HOME/TrialPilot/cookies          the cookie store, with the session\n"
      "                                             (~/.local/share/...)\n"
      "  $XDG_DATA_HOME/TrialPilot/history.sqlite3  every application made, which\n"
      "                                             trialpilot-run history lists\n"
      "  $XDG_CACHE_HOME/TrialPilot/check/          pages trialpilot-run check kept\n"
      "                                             (~/.cache/...)\n"
      "  ~/.config/systemd/user/                    the daily timer, once enabled:\n"
      "                                             its link in timers.target.wants/,\n"
      "                                             its options in\n"
      "                                             trialpilot-run.service.d/\n"
      "To remove them all (this logs the member out and forgets the history), turn\n"
      "the timer off, as also before removing the package, then remove the\n"
      "TrialPilot directories and the options:\n"
      "  systemctl --user disable --now trialpilot-run.timer\n"
      "  rm -r ~/.config/TrialPilot ~/.local/share/TrialPilot ~/.cache/TrialPilot \\\n"
      "    ~/.config/systemd/user/trialpilot-run.service.d\n"
      "See trialpilot(1) and trialpilot-run(1).\n"
      "\n"
      "Exit status: 0 ended normally, 1 could not start (a program of its own or the\n"
      "demo site missing, or the login window did not start or ended with an\n"
      "error), 2 bad usage, a bad setting, no display, or no HOME for its files.\n";
  return text;
}

}  // namespace tp::shell
