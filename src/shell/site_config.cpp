#include "shell/site_config.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <array>
#include <cstdio>
#include <optional>

namespace tp::shell {

namespace {

constexpr std::size_t setting_count = std::size(site::setting_keys);

// Settings with where each value came from.
struct Sourced {
  site::Settings settings = site::built_in_settings();
  std::array<std::string, setting_count> origins;

  Sourced() { origins.fill("the program's built-in settings"); }

  void set_domain(const std::string& domain, const std::string& origin) {
    settings = site::Settings::for_domain(domain);
    origins.fill(origin);
  }
  void set(std::size_t index, std::string value, const std::string& origin) {
    settings.*site::setting_keys[index].member = std::move(value);
    origins[index] = origin;
  }
};

// A value as it may be shown on one line: control bytes escaped.
std::string shown(const std::string& value) {
  std::string out = "\"";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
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
  const std::string where = QDir::toNativeSeparators(path).toStdString();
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
      return where + ": unknown key \"" + key.toStdString() + "\" (known: " + known_keys() + ")";
    }
  }
  if (keys.contains(QLatin1String("domain"))) {
    const std::string domain = text(QStringLiteral("domain"));
    if (domain.empty()) return "domain in " + where + " is empty";
    into.set_domain(domain, where + " (domain " + domain + ")");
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
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(QStringLiteral("TrialPilot/site.conf"));
}

std::variant<SiteChoice, std::string> choose_site(const StartOptions& options, const QString& default_file) {
  Sourced sourced;
  bool configured = false;

  const bool named = options.config.has_value();
  const QString path = named ? QString::fromStdString(*options.config) : default_file;
  const QFileInfo info(path);
  if (named && !(info.isFile() && info.isReadable())) {
    return "--config " + *options.config + ": no such readable file";
  }
  if (info.exists()) {
    if (!info.isFile() || !info.isReadable()) {
      return QDir::toNativeSeparators(path).toStdString() + ": cannot be read";
    }
    if (auto error = read_file(path, sourced, configured)) return *error;
  }

  if (options.site) {
    if (options.site->empty()) return "--site: the domain is empty";
    sourced.set_domain(*options.site, "--site " + *options.site);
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
