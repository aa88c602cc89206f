#include "shell/start_options.h"

#include "platform/command_line.h"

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
  return "Usage: trialpilot [--site DOMAIN | --config FILE | --demo]\n"
         "Collects trials from a free-trial site and applies for the ticked ones.\n"
         "\n"
         "  --site DOMAIN   use the site at DOMAIN (a host with an optional :port): its\n"
         "                  hosts are login.DOMAIN, list.DOMAIN, detail.DOMAIN,\n"
         "                  brand.DOMAIN and vip.DOMAIN\n"
         "  --config FILE   read the site settings from FILE instead of\n"
         "                  $XDG_CONFIG_HOME/TrialPilot/site.conf\n"
         "  --demo          start the bundled demo site on a free loopback port and use\n"
         "                  it (log in as demo / demo); it ends with the program\n"
         "  --help          show this text\n"
         "  --version       show the versions of the program, Qt and libcurl\n"
         "\n"
         "The settings file is INI: 'domain = DOMAIN' as with --site, and any of\n"
         "login_host, list_host, detail_host, brand_host, platinum_host, site_home_url,\n"
         "cookie_site_url and home_page_url on its own, and session_cookie, which a\n"
         "domain leaves as it is. The command line comes first, then the file, then\n"
         "the values built into the program. With no site set anywhere the program\n"
         "starts the demo.\n"
         "\n"
         "Exit status: 0 ended normally, 1 could not start (a program of its own or the\n"
         "demo site missing, or the login window did not start or ended with an\n"
         "error), 2 bad usage, a bad setting, no display, or no HOME for its files.\n";
}

}  // namespace tp::shell
