// The program's command line and its settings file: which site it talks to,
// and the one line a bad option or value gets.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "shell/data_files.h"
#include "shell/site_config.h"
#include "shell/start_options.h"
#include "site/site_settings.h"
#include "support/printable_cases.h"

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
      {{"--verbose", "--demo"}, nullptr},
      {{"--verbose=yes"}, "--verbose takes no value"},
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
  EXPECT_FALSE(options.verbose);
  EXPECT_TRUE(std::get<StartOptions>(parse_start_options({"--verbose"})).verbose);
}

// The help names every key the settings file takes, each with the value a
// domain gives it, as the settings themselves derive it.
TEST(StartOptions, TheHelpNamesEveryKeyWithWhatADomainMakesOfIt) {
  const std::string help = usage_text();
  site::Settings derived;
  derived.derive("SCHEME", "DOMAIN");
  for (const site::SettingKey& k : site::setting_keys) {
    SCOPED_TRACE(std::string(k.key));
    const std::size_t at = help.find("\n  " + std::string(k.key) + " ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
    if (k.from_domain) {
      EXPECT_NE(line.find(" " + derived.*k.member), std::string::npos) << line;
    } else {
      EXPECT_NE(line.find(site::Settings().*k.member), std::string::npos) << line;
    }
  }
}

class SiteConfigTest : public ::testing::Test {
 protected:
  // WriteOnly empties a file left by an earlier call, so a name can be used again within a test.
  // The QFile closes on return, which puts the text on disk before the caller hands the path on.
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
  // An empty string still counts as a --site that was given: the case "an empty --site" expects an
  // error from it.
  static StartOptions site(const char* domain) {
    StartOptions options;
    options.site = domain;
    return options;
  }

  // gtest builds the fixture anew for each test, so tests share no files, but the cases in one
  // test's table do share this folder.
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
  site::Settings cli_domain_file_cookie = site::Settings::for_domain("cli.test");
  cli_domain_file_cookie.session_cookie = "mysid";
  // https before the domain, or the scheme key, makes every address https.
  site::Settings secure = site::built_in_settings();
  secure.derive("https", "file.test");
  site::Settings secure_built_in_domain = site::built_in_settings();
  secure_built_in_domain.derive("https", site::site_domain);
  site::Settings secure_own_home = secure;
  secure_own_home.home_page_url = "http://home.file.test/";
  site::Settings secure_cli = secure;
  secure_cli.derive("https", "cli.test");
  site::Settings plain_over_secure = site::built_in_settings();
  plain_over_secure.derive("http", "file.test");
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
      // The domain gives the hosts and addresses, never the cookie's name.
      {"--site keeps the file's session_cookie", site("cli.test"), "domain = cli.test\nsession_cookie = mysid\n",
       cli_domain_file_cookie, true},
      {"--site keeps the session_cookie of a file without a domain", site("cli.test"), "session_cookie = mysid\n",
       cli_domain_file_cookie, true},
      {"https:// in the file's domain", {}, "domain = https://file.test\n", secure, true},
      {"https:// and a slash, in any case", {}, "domain = HTTPS://file.test/\n", secure, true},
      {"the scheme key before the domain", {}, "scheme = https\ndomain = file.test\n", secure, true},
      {"the scheme key alone", {}, "scheme = https\n", secure_built_in_domain, true},
      {"an address of its own keeps its scheme", {},
       "domain = https://file.test\nhome_page_url = http://home.file.test/\n", secure_own_home, true},
      {"the scheme key over the domain's", {}, "domain = https://file.test\nscheme = http\n", plain_over_secure,
       true},
      {"--site https:// over the file", site("https://cli.test"), "domain = file.test\n", secure_cli, true},
      {"--site without a scheme keeps the file's", site("cli.test"), "domain = https://file.test\n", secure_cli,
       true},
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

// The [run] section is trialpilot-run's: the window takes the site's keys
// and leaves it alone, whatever it holds; its keys come back as written, in
// UTF-8, with where they came from.
TEST_F(SiteConfigTest, TheRunSectionIsKeptAsWrittenForTheRunProgram) {
  const auto chosen = choose({}, "domain = a.test\n[run]\nmax_advance = 0\nname_lacks = XL码, 礼盒\nbogus = 1\n");
  ASSERT_TRUE(std::holds_alternative<SiteChoice>(chosen)) << std::get<std::string>(chosen);
  const SiteChoice& choice = std::get<SiteChoice>(chosen);
  EXPECT_EQ(choice.settings, site::Settings::for_domain("a.test"));
  std::vector<std::pair<std::string, std::string>> section = choice.run_section;
  std::ranges::sort(section);
  EXPECT_EQ(section, (std::vector<std::pair<std::string, std::string>>{
                         {"bogus", "1"}, {"max_advance", "0"}, {"name_lacks", "XL码,礼盒"}}));
  EXPECT_EQ(choice.run_section_origin,
            "\"" + QDir::toNativeSeparators(dir.filePath(QStringLiteral("site.conf"))).toStdString() + "\" [run]");
}

// Both files exist, so a result equal to other.test's settings shows that the default file is
// neither preferred nor merged in.
TEST_F(SiteConfigTest, ANamedFileReplacesTheDefaultOne) {
  write("site.conf", "domain = default.test\n");
  StartOptions options;
  options.config = write("other.conf", "domain = other.test\n").toStdString();
  const auto chosen = choose_site(options, dir.filePath(QStringLiteral("site.conf")));
  ASSERT_TRUE(std::holds_alternative<SiteChoice>(chosen));
  EXPECT_EQ(std::get<SiteChoice>(chosen).settings, site::Settings::for_domain("other.test"));
}

// A settings file that is there but cannot be read stops the start, named
// or found in its usual place.
TEST_F(SiteConfigTest, ADirectoryForTheFileStopsTheStart) {
  // A default file that is missing is fine, as the case "nothing" above shows, but a directory at
  // that path must not pass for a missing file.
  const QString folder = dir.filePath(QStringLiteral("site.conf"));
  ASSERT_TRUE(QDir().mkpath(folder));
  StartOptions named;
  named.config = folder.toStdString();
  const struct {
    const char* what;
    StartOptions options;
    const char* says;
  } cases[] = {
      {"the usual place", {}, "\": cannot be read"},
      {"named with --config", named, "--config \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto chosen = choose_site(c.options, folder);
    ASSERT_TRUE(std::holds_alternative<std::string>(chosen));
    EXPECT_NE(std::get<std::string>(chosen).find(c.says), std::string::npos) << std::get<std::string>(chosen);
  }
}

// Whether a line shows as one line of text on a terminal: no control byte
// (C1 controls in UTF-8 included) and nothing but whole UTF-8 characters.
bool printable_line(const std::string& line) {
  // No increment here: the body moves on by whole characters, one byte for ASCII and `length`
  // bytes otherwise.
  for (std::size_t i = 0; i < line.size();) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7f) return false;
      ++i;
      continue;
    }
    // The lead byte gives the length: 0xE4 gives 3, 0xC3 gives 2. Bytes from 0x80 to 0xC1 give 0
    // and are refused, as they are followers or could begin nothing but an overlong form.
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    // Checked before the followers are read, which keeps line[i + k] within the text when a
    // character is cut short at its end.
    if (length == 0 || i + length > line.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      // A follower has 10 as its top bits: 0x8B & 0xC0 is 0x80 and passes, while 'z' (0x7A) gives
      // 0x40 and fails.
      if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return false;
    }
    // U+0080 to U+009F are encoded as C2 80 to C2 9F, so C2 9B fails here while C2 A0, the
    // no-break space, passes.
    if (byte == 0xC2 && static_cast<unsigned char>(line[i + 1]) < 0xA0) return false;
    i += length;
  }
  return true;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// One line, naming the key and where its value came from, with every text
// from outside escaped; and the start writes nothing, not even into the
// settings' folder.
TEST_F(SiteConfigTest, ABadValueNamesItsKeyAndWhereItCameFrom) {
  struct Case {
    const char* what;
    StartOptions options;
    const char* file;
    std::vector<std::string> in_message;
  };
  StartOptions missing;
  missing.config = "/nonexistent/trialpilot/site.conf";
  StartOptions missing_with_escape;
  missing_with_escape.config = "/nonexistent/\x1b[31mred";
  const std::string file = QDir::toNativeSeparators(dir.filePath(QStringLiteral("site.conf"))).toStdString();
  // The settings file itself: a file, but no certificates.
  const std::string no_certificate = "ca_file = " + file + "\n";
  const Case cases[] = {
      {"an empty host", {}, "list_host =\n", {"list_host", "\"\"", file, "is empty"}},
      {"a host with a slash", {}, "login_host = login.a.test/x\n", {"login_host", file, "\"/\""}},
      {"a host with a space", {}, "list_host = \"list a.test\"\n", {"list_host", file, "space"}},
      // Unquoted, the comma makes a list of the value; the message shows it as written.
      {"a host with a comma", {}, "list_host = list.a.test,b.test\n", {"list_host \"list.a.test,b.test\"", file, "\",\""}},
      {"a port out of range", {}, "brand_host = brand.a.test:70000\n", {"brand_host", file, "port"}},
      {"a port of 0", {}, "domain = a.test:0\n", {"login_host", quoted(file) + " (domain \"a.test:0\")", "port"}},
      {"an address not http", {}, "home_page_url = file:///etc/passwd\n", {"home_page_url", file, "http"}},
      {"detail_host without its word", {}, "detail_host = item.a.test\n", {"detail_host", file, "\"detail\""}},
      {"a scheme neither http nor https", {}, "scheme = ftp\n", {"scheme \"ftp\"", file, "neither http nor https"}},
      {"a scheme in capitals", {}, "scheme = HTTPS\n", {"scheme \"HTTPS\"", file, "neither http nor https"}},
      {"a domain with another scheme", site("ftp://a.test"), nullptr, {"login_host", "--site \"ftp://a.test\""}},
      {"a domain with a path", site("https://a.test/x"), nullptr, {"login_host", "\"/\""}},
      {"a ca_file that is not there", {}, "ca_file = /nonexistent/ca.pem\n",
       {"ca_file \"/nonexistent/ca.pem\"", file, "not a file that exists"}},
      {"a ca_file not absolute", {}, "ca_file = ca.pem\n", {"ca_file", file, "not an absolute path"}},
      {"a ca_file that is a directory", {}, "ca_file = /\n", {"ca_file", file, "not a file that exists"}},
      {"a ca_file without a certificate", {}, no_certificate.c_str(),
       {"ca_file", file, "no certificate in PEM form"}},
      {"brand_host without its word", {}, "brand_host = shop.a.test\n", {"brand_host", file, "\"brand\""}},
      {"platinum_host with a word", {}, "platinum_host = vip.brand.a.test\n", {"platinum_host", file, "\"brand\""}},
      {"a domain that gives a bad host", site("detail.a.test"), nullptr,
       {"platinum_host", "\"vip.detail.a.test\"", "--site \"detail.a.test\""}},
      {"a domain with a control character", site("a.test\x01"), nullptr,
       {"login_host", "\"login.a.test\\x01\"", "--site \"a.test\\x01\""}},
      {"a terminal's escape sequence in --site", site("x.localhost:1\x1b]0;T\x07"), nullptr,
       {"login_host", "--site \"x.localhost:1\\x1B]0;T\\x07\""}},
      {"CR LF in --site", site("a.test\r\nb"), nullptr, {"login_host", "--site \"a.test\\x0D\\x0Ab\""}},
      {"a C1 control in --site", site("a.test\xC2\x9B" "1m"), nullptr, {"--site \"a.test\\xC2\\x9B1m\""}},
      {"a byte that is no UTF-8 in --site", site("a.test\x85"), nullptr, {"--site \"a.test\\x85\"", "ASCII"}},
      {"a quote in --site", site("a.test\" x"), nullptr, {"--site \"a.test\\\" x\""}},
      // Whole UTF-8 characters as they are; anything else byte by byte.
      {"a Chinese character in --site", site("\xE4\xBE\x8B.test"), nullptr, {"--site \"\xE4\xBE\x8B.test\"", "ASCII"}},
      {"a four-byte character in --site", site("a\xF0\x9F\x98\x80"), nullptr, {"--site \"a\xF0\x9F\x98\x80\""}},
      {"a surrogate in --site", site("a\xED\xA0\x80"), nullptr, {"--site \"a\\xED\\xA0\\x80\""}},
      {"an overlong form in --site", site("a\xE0\x80\xAF"), nullptr, {"--site \"a\\xE0\\x80\\xAF\""}},
      {"past U+10FFFF in --site", site("a\xF4\x90\x80\x80"), nullptr, {"--site \"a\\xF4\\x90\\x80\\x80\""}},
      {"a character cut short in --site", site("a\xE4\xBE"), nullptr, {"--site \"a\\xE4\\xBE\""}},
      {"a lead byte without its followers in --site", site("a\xE4zz"), nullptr, {"--site \"a\\xE4zz\""}},
      {"a backslash in --site", site("a\\x1B"), nullptr, {"--site \"a\\\\x1B\""}},
      {"a lead byte past 0xF4 in --site", site("a\xF5\x80\x80\x80"), nullptr,
       {"--site \"a\\xF5\\x80\\x80\\x80\""}},
      {"a domain too long for a host", site(std::string(140000, 'a').c_str()), nullptr,
       {"login_host", "--site", "253 bytes", "(140000 bytes)"}},
      {"a bad session_cookie in the file under --site", site("a.test"), "session_cookie = \"a b\"\n",
       {"session_cookie", quoted(file), "space"}},
      {"an unknown key with an escape", {}, "list_host%1B[2J = a\n",
       {quoted(file), "unknown key \"list_host\\x1B[2J\""}},
      {"a missing --config with an escape", missing_with_escape, nullptr,
       {"--config \"/nonexistent/\\x1B[31mred\"", "no such"}},
      {"an empty --site", site(""), nullptr, {"--site", "empty"}},
      {"an empty domain in the file", {}, "domain =\n", {"domain", file, "empty"}},
      {"a file that is no INI", {}, "[General\ndomain = a.test\n", {file, "not a settings file"}},
      {"an unknown key", {}, "list_hots = list.a.test\n", {file, "unknown key \"list_hots\"", "list_host"}},
      {"a key in another section", {}, "[site]\ndomain = a.test\n", {file, "unknown key \"site/domain\""}},
      {"a missing --config", missing, nullptr, {"--config \"/nonexistent/trialpilot/site.conf\"", "no such"}},
      {"the command line's bad value over a good file", site("a.test:99999"), "domain = good.test\n",
       {"--site \"a.test:99999\"", "port"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.filePath(QStringLiteral("site.conf"));
    if (c.file) write("site.conf", c.file);
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const auto chosen = choose_site(c.options, path);
    if (!std::holds_alternative<std::string>(chosen)) {
      ADD_FAILURE() << "taken";
      QFile::remove(path);
      continue;
    }
    const std::string& message = std::get<std::string>(chosen);
    EXPECT_TRUE(printable_line(message)) << message;
    EXPECT_LT(message.size(), 1000u);
    for (const std::string& part : c.in_message) EXPECT_NE(message.find(part), std::string::npos) << message;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QFile::remove(path);
  }
}

// A text from outside in a settings message: what a line of text shows as
// it is stays so, and everything else is escaped byte by byte, by the rule
// the site's texts are shown by.
TEST_F(SiteConfigTest, AValueIsShownEscapedByTheOneRule) {
  const QString path = dir.filePath(QStringLiteral("site.conf"));
  for (const testing::PrintableCase& k : testing::printable_cases()) {
    SCOPED_TRACE(k.what);
    // The control byte first: no such domain is taken, whatever follows it.
    const std::string domain = "x\x01" + k.in;
    const auto chosen = choose_site(site(domain.c_str()), path);
    ASSERT_TRUE(std::holds_alternative<std::string>(chosen));
    const std::string& message = std::get<std::string>(chosen);
    EXPECT_NE(message.find("--site \"x\\x01" + k.escaped + "\""), std::string::npos) << message;
    EXPECT_TRUE(printable_line(message)) << message;
  }
}

TEST_F(SiteConfigTest, TheDemoOnlyWhenNoSiteIsSetAndTheBuiltInOneIsTheSimulators) {
  // What "nothing set" should give depends on the site built in, so it is worked out here and the
  // test holds for other built-in settings too.
  const bool built_in_is_simulator = site::built_in_settings() == site::Settings::for_domain(site::simulator_domain);
  StartOptions demo;
  demo.demo = true;
  struct Case {
    const char* what;
    StartOptions options;
    SiteChoice choice;
    bool demo;
  };
  // The simulator's own domain, once it is set as a choice, does not start the demo, while --demo
  // does so even over a configured site.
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

// The environment of a test, put back as it was afterwards.
class Environment {
 public:
  // Unset and empty are kept apart, as qgetenv alone gives an empty array for both. The names are
  // stored as pointers, so they must outlive the object; string literals do.
  explicit Environment(std::vector<const char*> names) {
    for (const char* name : names) {
      saved_.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    }
  }
  // Runs however the test ends, by a failed ASSERT or an exception too. A variable that was set
  // but empty stays set, because constData() of an empty array is "" and not null.
  ~Environment() {
    for (const auto& [name, value] : saved_) set(name, value ? value->constData() : nullptr);
  }
  // Saves nothing itself: a variable is put back just when its name was given to the constructor.
  // Null unsets it.
  static void set(const char* name, const char* value) {
    if (value) {
      qputenv(name, value);
    } else {
      qunsetenv(name);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// Without a home the files would land in the root directory, where Qt's
// paths fall back to: the programs refuse to start instead.
TEST(DataFiles, WithoutAHomeThereIsNoPlaceForThem) {
  Environment environment({"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"});
  QTemporaryDir home;
  // The cases below keep c_str() pointers into these strings, so the strings must stay alive and
  // unchanged until the loop ends.
  const std::string h = home.path().toStdString();
  const std::string data_home = h + "/d";
  const std::string config_home = h + "/c";
  struct Case {
    const char* what;
    const char* home;
    const char* data_home;
    const char* config_home;
    bool usable;
    std::string config_file;  // the per-user settings file; empty for none
  };
  // A relative path counts as no path at all, both in HOME and in the XDG variables. The data home
  // alone is enough to be usable, but leaves no place for a settings file, hence the empty
  // config_file in a usable case.
  const Case cases[] = {
      {"nothing set", nullptr, nullptr, nullptr, false, ""},
      {"an empty HOME", "", nullptr, nullptr, false, ""},
      {"a relative HOME", "home/me", nullptr, nullptr, false, ""},
      {"a relative data home and no HOME", nullptr, "data", "config", false, ""},
      {"HOME", h.c_str(), nullptr, nullptr, true, h + "/.config/TrialPilot/site.conf"},
      {"both XDG directories, no HOME", nullptr, data_home.c_str(), config_home.c_str(), true,
       h + "/c/TrialPilot/site.conf"},
      {"the data home alone", nullptr, data_home.c_str(), nullptr, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Environment::set("HOME", c.home);
    Environment::set("XDG_DATA_HOME", c.data_home);
    Environment::set("XDG_CONFIG_HOME", c.config_home);
    const std::optional<std::string> problem = data_files_problem();
    EXPECT_EQ(!problem.has_value(), c.usable) << problem.value_or("");
    if (problem) {
      EXPECT_NE(problem->find("HOME"), std::string::npos) << *problem;
      EXPECT_EQ(problem->find('\n'), std::string::npos) << *problem;
      // A caller that skips data_files_problem() gets an exception rather than a path in the wrong
      // place.
      EXPECT_THROW(data_directory(), std::runtime_error);
    } else {
      const QString dir = data_directory();
      // The added slash makes this a folder inside the home, not a neighbour whose name merely
      // begins the same way.
      EXPECT_TRUE(dir.startsWith(home.path() + QLatin1Char('/'))) << dir.toStdString();
      // The temporary home starts out empty, so a folder found here was made by data_directory().
      EXPECT_TRUE(QFileInfo(dir).isDir());
    }
    EXPECT_EQ(default_site_config_path().toStdString(), c.config_file);
  }
}

}  // namespace
}  // namespace tp::shell
