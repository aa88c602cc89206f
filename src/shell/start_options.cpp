#include "shell/start_options.h"

namespace tp::shell {

std::variant<StartOptions, std::string> parse_start_options(const std::vector<std::string>& args) {
  StartOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::optional<std::string> value;
    if (const auto eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag.resize(eq);
    }
    auto take = [&](std::optional<std::string>& into) -> std::optional<std::string> {
      if (into) return flag + " is given twice";
      if (!value) {
        if (i + 1 >= args.size()) return flag + " needs a value";
        value = args[++i];
      }
      into = *value;
      return std::nullopt;
    };
    auto no_value = [&](bool& into) -> std::optional<std::string> {
      if (value) return flag + " takes no value";
      into = true;
      return std::nullopt;
    };
    std::optional<std::string> error;
    if (flag == "--help" || flag == "-h") {
      error = no_value(options.help);
    } else if (flag == "--version") {
      error = no_value(options.version);
    } else if (flag == "--demo") {
      error = no_value(options.demo);
    } else if (flag == "--site") {
      error = take(options.site);
    } else if (flag == "--config") {
      error = take(options.config);
    } else {
      error = "unknown option '" + args[i] + "'";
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
         "cookie_site_url and home_page_url on its own. The command line comes first,\n"
         "then the file, then the values built into the program. With no site set\n"
         "anywhere the program starts the demo.\n";
}

}  // namespace tp::shell
