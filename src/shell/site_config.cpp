#include "shell/site_config.h"

#include "shell/data_files.h"

#include "codepage/printable_text.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace tp::shell {

namespace {

constexpr std::size_t setting_count = std::size(site::setting_keys);

// Settings with where each value came from.
struct Sourced {
  site::Settings settings = site::built_in_settings();
  std::array<std::string, setting_count> origins;
  // The domain the derived values come from, and which values are derived
  // (so that a scheme set later reaches them).
  std::string domain = site::site_domain;
  std::array<bool, setting_count> derived{};

  Sourced() {
    origins.fill("the program's built-in settings");
    for (std::size_t i = 0; i < setting_count; ++i) {
      derived[i] = site::setting_keys[i].from_domain && site::setting_keys[i].built.empty();
    }
  }

  // What a domain gives, and nothing else: the cookie's name stays, and so
  // does the scheme unless the domain names one.
  void set_domain(const std::string& written, const std::string& origin) {
    const site::SchemedDomain d = site::split_domain(written);
    domain = std::string(d.domain);
    if (!d.scheme.empty()) set(scheme_index(), std::string(d.scheme), origin);
    for (std::size_t i = 0; i < setting_count; ++i) {
      if (!site::setting_keys[i].from_domain) continue;
      derived[i] = true;
      origins[i] = origin;
    }
    rederive();
  }
  void set(std::size_t index, std::string value, const std::string& origin) {
    settings.*site::setting_keys[index].member = std::move(value);
    origins[index] = origin;
    derived[index] = false;
    if (index == scheme_index()) rederive();
  }

 private:
  static std::size_t scheme_index() {
    return static_cast<std::size_t>(site::find_setting_key("scheme") - site::setting_keys);
  }
  void rederive() {
    site::Settings from;
    from.derive(settings.scheme, domain);
    for (std::size_t i = 0; i < setting_count; ++i) {
      if (derived[i]) settings.*site::setting_keys[i].member = from.*site::setting_keys[i].member;
    }
  }
};

// Text from outside (a value, a path, a key) as it may be shown on one line,
// in quotes: each character the site's texts would not show as it is
// (codepage/printable_text.h: controls, format characters, bytes that are
// no UTF-8) escaped byte by byte, so the member sees what is there; quotes
// and backslashes escaped, and a long text cut short.
std::string shown(std::string_view text) {
  constexpr std::size_t longest = 120;
  const std::string_view head = text.substr(0, longest);
  std::string out = "\"";
  for (std::size_t i = 0; i < head.size();) {
    const codepage::Utf8Char c = codepage::utf8_char_at(head, i);
    if (c.well_formed && codepage::shown_as(c.code) == codepage::Shown::as_is) {
      if (c.code == '"' || c.code == '\\') out += '\\';
      out.append(head.substr(i, c.length));
    } else {
      for (std::size_t k = 0; k < c.length; ++k) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(head[i + k]));
        out += escaped;
      }
    }
    i += c.length;
  }
  out += '"';
  if (text.size() > longest) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::optional<std::size_t> key_index(const QString& key) {
  const site::SettingKey* found = site::find_setting_key(key.toStdString());
  if (found == nullptr) return std::nullopt;
  return static_cast<std::size_t>(found - site::setting_keys);
}

std::string known_keys() {
  std::string keys = "domain";
  for (const auto& key : site::setting_keys) keys += ", " + std::string(key.key);
  return keys;
}

// The file's domain first, then its keys one by one; nullopt when all is well.
std::optional<std::string> read_file(const QString& path, Sourced& into, bool& configured) {
  const std::string where = shown(QDir::toNativeSeparators(path).toStdString());
  QSettings file(path, QSettings::IniFormat);
  if (file.status() != QSettings::NoError) return where + ": not a settings file (INI, key = value)";
  const QStringList keys = file.allKeys();
  auto text = [&](const QString& key) {
    // An unquoted comma makes a list of the value; its text is what was written.
    const QVariant value = file.value(key);
    return (value.userType() == QMetaType::QStringList ? value.toStringList().join(',') : value.toString())
        .toStdString();
  };
  for (const QString& key : keys) {
    if (key != QLatin1String("domain") && !key_index(key)) {
      return where + ": unknown key " + shown(key.toStdString()) + " (known: " + known_keys() + ")";
    }
  }
  if (keys.contains(QLatin1String("domain"))) {
    const std::string domain = text(QStringLiteral("domain"));
    if (domain.empty()) return "domain in " + where + " is empty";
    into.set_domain(domain, where + " (domain " + shown(domain) + ")");
    configured = true;
  }
  for (const QString& key : keys) {
    if (const auto index = key_index(key)) {
      into.set(*index, text(key), where);
      configured = true;
    }
  }
  return std::nullopt;
}

}  // namespace

QString default_site_config_path() {
  const QString base = xdg_base_directory("XDG_CONFIG_HOME", "/.config");
  if (base.isEmpty()) return {};
  return QDir(base).filePath(QStringLiteral("TrialPilot/site.conf"));
}

std::variant<SiteChoice, std::string> choose_site(const StartOptions& options, const QString& default_file) {
  Sourced sourced;
  bool configured = false;

  const bool named = options.config.has_value();
  const QString path = named ? QString::fromStdString(*options.config) : default_file;
  const QFileInfo info(path);
  if (named && !(info.isFile() && info.isReadable())) {
    return "--config " + shown(*options.config) + ": no such readable file";
  }
  if (info.exists()) {
    if (!info.isFile() || !info.isReadable()) {
      return shown(QDir::toNativeSeparators(path).toStdString()) + ": cannot be read";
    }
    if (auto error = read_file(path, sourced, configured)) return *error;
  }

  if (options.site) {
    if (options.site->empty()) return "--site: the domain is empty";
    sourced.set_domain(*options.site, "--site " + shown(*options.site));
    configured = true;
  }

  for (std::size_t i = 0; i < setting_count; ++i) {
    const auto& key = site::setting_keys[i];
    const std::string& value = sourced.settings.*key.member;
    if (const std::string problem = site::setting_problem(key.key, value); !problem.empty()) {
      return std::string(key.key) + " " + shown(value) + " from " + sourced.origins[i] + " " + problem;
    }
  }
  return SiteChoice{sourced.settings, configured};
}

bool wants_demo(const StartOptions& options, const SiteChoice& choice) {
  if (options.demo) return true;
  return !choice.configured && choice.settings == site::Settings::for_domain(site::simulator_domain);
}

}  // namespace tp::shell
