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

using codepage::quoted_text;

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

// The file's domain first, then its keys one by one, its [run] section
// kept as written; nullopt when all is well.
std::optional<std::string> read_file(const QString& path, Sourced& into, bool& configured, SiteChoice& choice) {
  const std::string where = quoted_text(QDir::toNativeSeparators(path).toStdString());
  QSettings file(path, QSettings::IniFormat);
  if (file.status() != QSettings::NoError) return where + ": not a settings file (INI, key = value)";
  const QStringList keys = file.allKeys();
  auto text = [&](const QString& key) {
    // An unquoted comma makes a list of the value; its text is what was written.
    const QVariant value = file.value(key);
    return (value.userType() == QMetaType::QStringList ? value.toStringList().join(',') : value.toString())
        .toStdString();
  };
  const QString run_group = QString::fromLatin1(run_section) + QLatin1Char('/');
  for (const QString& key : keys) {
    if (key.startsWith(run_group)) {
      choice.run_section.emplace_back(key.mid(run_group.size()).toStdString(), text(key));
      continue;
    }
    if (key != QLatin1String("domain") && !key_index(key)) {
      return where + ": unknown key " + quoted_text(key.toStdString()) + " (known: " + known_keys() + ")";
    }
  }
  if (keys.contains(QLatin1String("domain"))) {
    const std::string domain = text(QStringLiteral("domain"));
    if (domain.empty()) return "domain in " + where + " is empty";
    into.set_domain(domain, where + " (domain " + quoted_text(domain) + ")");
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
  SiteChoice choice;

  const bool named = options.config.has_value();
  const QString path = named ? QString::fromStdString(*options.config) : default_file;
  const QFileInfo info(path);
  if (named && !(info.isFile() && info.isReadable())) {
    return "--config " + quoted_text(*options.config) + ": no such readable file";
  }
  if (info.exists()) {
    if (!info.isFile() || !info.isReadable()) {
      return quoted_text(QDir::toNativeSeparators(path).toStdString()) + ": cannot be read";
    }
    if (auto error = read_file(path, sourced, configured, choice)) return *error;
    if (!choice.run_section.empty()) {
      choice.run_section_origin = quoted_text(QDir::toNativeSeparators(path).toStdString()) + " [" + run_section + "]";
    }
  }

  if (options.site) {
    if (options.site->empty()) return "--site: the domain is empty";
    sourced.set_domain(*options.site, "--site " + quoted_text(*options.site));
    configured = true;
  }

  for (std::size_t i = 0; i < setting_count; ++i) {
    const auto& key = site::setting_keys[i];
    const std::string& value = sourced.settings.*key.member;
    if (const std::string problem = site::setting_problem(key.key, value); !problem.empty()) {
      return std::string(key.key) + " " + quoted_text(value) + " from " + sourced.origins[i] + " " + problem;
    }
  }
  choice.settings = sourced.settings;
  choice.configured = configured;
  return choice;
}

bool wants_demo(const StartOptions& options, const SiteChoice& choice) {
  if (options.demo) return true;
  return !choice.configured && choice.settings == site::Settings::for_domain(site::simulator_domain);
}

}  // namespace tp::shell
