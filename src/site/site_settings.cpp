#include "site/site_settings.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/ascii.h"
#include "platform/host_name.h"

namespace tp::site {

namespace {

// Far more than a site's address needs, and little enough that every
// setting together still fits the login window's command line.
constexpr std::size_t max_address_bytes = 2048;
constexpr std::size_t max_cookie_name_bytes = 256;

bool has_space_or_control(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would pass as
    // control characters here.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return true;
  }
  return false;
}

bool has_non_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// The host is what the transport will connect to: everything up to the
// first "/", as the site's requests are split.
std::string address_problem(std::string_view address) {
  std::string_view rest;
  if (platform::starts_with_nocase(address, "http://")) {
    rest = address.substr(7);
  } else if (platform::starts_with_nocase(address, "https://")) {
    rest = address.substr(8);
  } else {
    return "is not an http:// or https:// address";
  }
  if (address.size() > max_address_bytes) return "is longer than " + std::to_string(max_address_bytes) + " bytes";
  if (has_space_or_control(address)) return "holds a space or a control character";
  if (has_non_ascii(address)) return "holds a byte that is not ASCII (percent-encode it)";
  const std::string problem = platform::host_problem(rest.substr(0, rest.find('/')));
  return problem.empty() ? problem : "names a host that " + problem;
}

bool holds(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::string cookie_name_problem(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name.size() > max_cookie_name_bytes) return "is longer than " + std::to_string(max_cookie_name_bytes) + " bytes";
  if (has_space_or_control(name)) return "holds a space or a control character";
  if (has_non_ascii(name)) return "holds a byte that is not ASCII, which no cookie name may";
  // cookie_name ends a name at the first "=" and merge_cookies splits entries at ";", so a name
  // holding either could never match a stored cookie.
  if (name.find_first_of("=;,\"") != std::string_view::npos) return "holds one of = ; , \" which no cookie name may";
  return {};
}

std::string scheme_problem(std::string_view scheme) {
  if (scheme == "http" || scheme == "https") return {};
  return "is neither http nor https";
}

// The file is read as the transport and the login window will read it:
// whole, for certificates in PEM form.
std::string ca_file_problem(std::string_view path) {
  if (path.empty()) return {};
  if (path.size() > max_address_bytes) return "is longer than " + std::to_string(max_address_bytes) + " bytes";
  for (const char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "holds a control character";
  }
  if (path.front() != '/') return "is not an absolute path";
  std::error_code error;
  const std::filesystem::path file{std::string(path)};
  if (!std::filesystem::is_regular_file(file, error)) return "is not a file that exists";
  std::ifstream in(file, std::ios::binary);
  if (!in) return "cannot be read";
  // A bundle of authorities is small; a larger file is no bundle.
  constexpr std::size_t max_bundle_bytes = 16 * 1024 * 1024;
  std::string text(max_bundle_bytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > max_bundle_bytes) return "is larger than 16 MiB, which no file of certificates is";
  if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return "holds no certificate in PEM form (-----BEGIN CERTIFICATE-----)";
  }
  return {};
}

}  // namespace

SchemedDomain split_domain(std::string_view written) {
  SchemedDomain out{{}, written};
  for (std::string_view scheme : {"https", "http"}) {
    if (written.size() > scheme.size() + 3 && platform::starts_with_nocase(written, scheme) &&
        written.substr(scheme.size(), 3) == "://") {
      out.scheme = scheme;
      out.domain = written.substr(scheme.size() + 3);
      break;
    }
  }
  if (out.domain.ends_with('/')) out.domain.remove_suffix(1);
  return out;
}

void Settings::derive(std::string_view with_scheme, std::string_view domain) {
  scheme.assign(with_scheme);
  for (const SettingKey& k : setting_keys) {
    if (!k.from_domain) continue;
    std::string& value = this->*k.member;
    value.clear();
    if (k.in_scheme) value.append(scheme).append("://");
    value.append(k.before_domain);
    value.append(domain);
    value.append(k.after_domain);
  }
}

Settings::Settings() {
  derive(built_scheme, site_domain);
  for (const SettingKey& k : setting_keys) {
    if (!k.built.empty()) this->*k.member = std::string(k.built);
  }
}

Settings Settings::for_domain(std::string_view domain) {
  Settings s;
  const SchemedDomain d = split_domain(domain);
  const std::string scheme = d.scheme.empty() ? s.scheme : std::string(d.scheme);
  s.derive(scheme, d.domain);
  return s;
}

std::string setting_problem(std::string_view key, std::string_view value) {
  if (key == "session_cookie") return cookie_name_problem(value);
  if (key == "scheme") return scheme_problem(value);
  if (key == "ca_file") return ca_file_problem(value);
  if (key.ends_with("_url")) return address_problem(value);
  if (std::string problem = platform::host_problem(value); !problem.empty()) return problem;
  // The item kind is read off the item's address by these words.
  if (key == "detail_host" && !holds(value, "detail")) return "does not hold the word \"detail\"";
  if (key == "brand_host" && !holds(value, "brand")) return "does not hold the word \"brand\"";
  if (key == "platinum_host" && (holds(value, "detail") || holds(value, "brand"))) {
    return "holds the word \"detail\" or \"brand\", which mark the other kinds of item";
  }
  return {};
}

}  // namespace tp::site
