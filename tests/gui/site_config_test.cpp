// The program's command line and its settings file: which site it talks to,
// and the one line a bad option or value gets.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <variant>
#include <vector>

#include "shell/site_config.h"
#include "shell/start_options.h"

namespace tp::shell {
namespace {

TEST(StartOptions, AreReadOrRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // a part of the error; nullptr when the options are read
  };
  const Case cases[] = {
      {{}, nullptr},
      {{"--help"}, nullptr},
      {{"-h"}, nullptr},
      {{"--version"}, nullptr},
      {{"--demo"}, nullptr},
      {{"--site", "example.com"}, nullptr},
      {{"--site=example.com:8080"}, nullptr},
      {{"--config", "/tmp/a.conf"}, nullptr},
      {{"--site", "a.com", "--config", "b.conf"}, nullptr},
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"-platform", "xcb"}, "unknown option '-platform'"},
      {{"example.com"}, "unknown option 'example.com'"},
      {{"--site"}, "--site needs a value"},
      {{"--config"}, "--config needs a value"},
      {{"--site", "a.com", "--site", "b.com"}, "--site is given twice"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--demo", "--site", "a.com"}, "--demo"},
      {{"--demo", "--config", "a.conf"}, "--demo"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const auto parsed = parse_start_options(c.args);
    if (c.error == nullptr) {
      EXPECT_TRUE(std::holds_alternative<StartOptions>(parsed));
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
      EXPECT_NE(std::get<std::string>(parsed).find(c.error), std::string::npos) << std::get<std::string>(parsed);
    }
  }
  const auto options = std::get<StartOptions>(parse_start_options({"--site=a.com:81", "--config", "x.conf", "--help"}));
  EXPECT_EQ(options.site, "a.com:81");
  EXPECT_EQ(options.config, "x.conf");
  EXPECT_TRUE(options.help);
  EXPECT_FALSE(options.version);
  EXPECT_FALSE(options.demo);
}

class SiteConfigTest : public ::testing::Test {
 protected:
  QString write(const char* name, const QByteArray& text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  }
  // The settings for these options and file text (no file when null).
  std::variant<SiteChoice, std::string> choose(StartOptions options, const char* file_text) {
    const QString path = file_text ? write("site.conf", file_text) : dir.filePath(QStringLiteral("site.conf"));
    return choose_site(options, path);
  }
  static StartOptions site(const char* domain) {
    StartOptions options;
    options.site = domain;
    return options;
  }

  QTemporaryDir dir;
};

TEST_F(SiteConfigTest, CommandLineThenFileThenBuiltIn) {
  struct Case {
    const char* what;
    StartOptions options;
    const char* file;
    site::Settings expected;
    bool configured;
  };
  site::Settings file_domain_and_keys = site::Settings::for_domain("file.test");
  file_domain_and_keys.list_host = "list2.file.test";
  file_domain_and_keys.home_page_url = "https://home.file.test/";
  site::Settings file_keys_only = site::built_in_settings();
  file_keys_only.detail_host = "detail.other.test:8080";
  const Case cases[] = {
      {"nothing", {}, nullptr, site::built_in_settings(), false},
      {"an empty file", {}, "", site::built_in_settings(), false},
      {"a file of comments", {}, "; nothing here\n# nor here\n", site::built_in_settings(), false},
      {"the file's domain", {}, "domain = file.test\n", site::Settings::for_domain("file.test"), true},
      {"the file's domain in [General]", {}, "[General]\ndomain=file.test\n", site::Settings::for_domain("file.test"),
       true},
      {"a key of the file over its domain, wherever it stands", {},
       "list_host = list2.file.test\ndomain = file.test\nhome_page_url = https://home.file.test/\n",
       file_domain_and_keys, true},
      {"a key alone over the built-in values", {}, "detail_host = detail.other.test:8080\n", file_keys_only, true},
      {"--site over the file", site("cli.test:81"), "domain = file.test\nlist_host = list2.file.test\n",
       site::Settings::for_domain("cli.test:81"), true},
      {"--site alone", site("cli.test"), nullptr, site::Settings::for_domain("cli.test"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto chosen = choose(c.options, c.file);
    ASSERT_TRUE(std::holds_alternative<SiteChoice>(chosen)) << std::get<std::string>(chosen);
    const SiteChoice& choice = std::get<SiteChoice>(chosen);
    for (const auto& key : site::setting_keys) {
      EXPECT_EQ(choice.settings.*key.member, c.expected.*key.member) << key.key;
    }
    EXPECT_EQ(choice.configured, c.configured);
  }
}

TEST_F(SiteConfigTest, ANamedFileReplacesTheDefaultOne) {
  write("site.conf", "domain = default.test\n");
  StartOptions options;
  options.config = write("other.conf", "domain = other.test\n").toStdString();
  const auto chosen = choose_site(options, dir.filePath(QStringLiteral("site.conf")));
  ASSERT_TRUE(std::holds_alternative<SiteChoice>(chosen));
  EXPECT_EQ(std::get<SiteChoice>(chosen).settings, site::Settings::for_domain("other.test"));
}

// One line, naming the key and where its value came from; and the start
// writes nothing, not even into the settings' folder.
TEST_F(SiteConfigTest, ABadValueNamesItsKeyAndWhereItCameFrom) {
  struct Case {
    const char* what;
    StartOptions options;
    const char* file;
    std::vector<std::string> in_message;
  };
  StartOptions missing;
  missing.config = "/nonexistent/trialpilot/site.conf";
  const std::string file = QDir::toNativeSeparators(dir.filePath(QStringLiteral("site.conf"))).toStdString();
  const Case cases[] = {
      {"an empty host", {}, "list_host =\n", {"list_host", "\"\"", file, "is empty"}},
      {"a host with a slash", {}, "login_host = login.a.test/x\n", {"login_host", file, "\"/\""}},
      {"a host with a space", {}, "list_host = \"list a.test\"\n", {"list_host", file, "space"}},
      {"a port out of range", {}, "brand_host = brand.a.test:70000\n", {"brand_host", file, "port"}},
      {"a port of 0", {}, "domain = a.test:0\n", {"login_host", file + " (domain a.test:0)", "port"}},
      {"an address not http", {}, "home_page_url = file:///etc/passwd\n", {"home_page_url", file, "http"}},
      {"detail_host without its word", {}, "detail_host = item.a.test\n", {"detail_host", file, "\"detail\""}},
      {"brand_host without its word", {}, "brand_host = shop.a.test\n", {"brand_host", file, "\"brand\""}},
      {"platinum_host with a word", {}, "platinum_host = vip.brand.a.test\n", {"platinum_host", file, "\"brand\""}},
      {"a domain that gives a bad host", site("detail.a.test"), nullptr,
       {"platinum_host", "\"vip.detail.a.test\"", "--site detail.a.test"}},
      {"a domain with a control character", site("a.test\x01"), nullptr, {"login_host", "\\x01", "--site"}},
      {"an empty --site", site(""), nullptr, {"--site", "empty"}},
      {"an empty domain in the file", {}, "domain =\n", {"domain", file, "empty"}},
      {"an unknown key", {}, "list_hots = list.a.test\n", {file, "unknown key \"list_hots\"", "list_host"}},
      {"a key in another section", {}, "[site]\ndomain = a.test\n", {file, "unknown key \"site/domain\""}},
      {"a missing --config", missing, nullptr, {"--config /nonexistent/trialpilot/site.conf", "no such"}},
      {"the command line's bad value over a good file", site("a.test:99999"), "domain = good.test\n",
       {"--site a.test:99999", "port"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.filePath(QStringLiteral("site.conf"));
    if (c.file) write("site.conf", c.file);
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const auto chosen = choose_site(c.options, path);
    ASSERT_TRUE(std::holds_alternative<std::string>(chosen));
    const std::string& message = std::get<std::string>(chosen);
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    for (const std::string& part : c.in_message) EXPECT_NE(message.find(part), std::string::npos) << message;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QFile::remove(path);
  }
}

TEST_F(SiteConfigTest, TheDemoOnlyWhenNoSiteIsSetAndTheBuiltInOneIsTheSimulators) {
  const bool built_in_is_simulator = site::built_in_settings() == site::Settings::for_domain(site::simulator_domain);
  StartOptions demo;
  demo.demo = true;
  struct Case {
    const char* what;
    StartOptions options;
    SiteChoice choice;
    bool demo;
  };
  const Case cases[] = {
      {"nothing set", {}, {site::built_in_settings(), false}, built_in_is_simulator},
      {"a site set", {}, {site::Settings::for_domain(site::simulator_domain), true}, false},
      {"nothing set, another site built in", {}, {site::Settings::for_domain("example.com"), false}, false},
      {"--demo", demo, {site::Settings::for_domain("example.com"), true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wants_demo(c.options, c.choice), c.demo);
  }
}

}  // namespace
}  // namespace tp::shell
