/*
 * Turns the words of a command line into a RunOptions, and a RunOptions into the values a run or
 * the history works with. parse_run_options takes the command from the first word, then reads flag
 * after flag and stops at the first problem, which it returns as a message in place of the
 * options. An option left out stays an empty optional, and the small functions after the parser
 * put the start values in its place or pass the emptiness on. The usage text draws its choices
 * from the same word tables the parser matches against, so the two agree on which words exist.
 */
#include "cli/run_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <csignal>
#include <limits>
#include <string_view>

#include "cli/exit_status.h"
#include "platform/ascii.h"
#include "platform/command_line.h"
#include "history/application_history.h"
#include "site/list_schema.h"
#include "site/site_settings.h"
#include "web/text/number_text.h"

namespace tp::cli {
namespace {

// Words for the window's radios and combo items, in the window's order.
constexpr std::array<std::string_view, 2> catalogue_words = {"newest", "recent"};
// A word's position is the number handed on as the choice, so the order must be that of
// site::category_rows: "shoes-bags" is 3. The size comes from that table: a row added there leaves
// an empty word at the end here until one is written, and a row taken away stops the build.
constexpr std::array<std::string_view, std::size(site::category_rows)> category_words = {
    "all", "women", "men", "shoes-bags", "accessories", "food", "digital", "home", "beauty", "general"};
// Tied to site::sort_rows by position and size in the same way: "popularity" is 2.
constexpr std::array<std::string_view, std::size(site::sort_rows)> order_words = {"newest", "price", "popularity",
                                                                               "copies", "remaining"};
// Descending comes first and so is 0, ascending is 1.
constexpr std::array<std::string_view, 2> direction_words = {"desc", "asc"};
constexpr std::array<std::string_view, 3> postage_words = {"all", "free", "paid"};

// The position of `value` in the table, nullopt when it is not there. The match is exact, so
// "Price" does not find "price".
template <std::size_t N>
std::optional<int> word_index(const std::array<std::string_view, N>& words, std::string_view value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == value) return static_cast<int>(i);
  }
  return std::nullopt;
}

// The table's words joined for a message or the usage text, as in "desc, asc".
template <std::size_t N>
std::string word_list(const std::array<std::string_view, N>& words) {
  std::string text;
  for (std::string_view w : words) text += (text.empty() ? "" : ", ") + std::string(w);
  return text;
}

// A whole number from `least` to `most`, small enough for the window's edit.
std::optional<int> number_in(std::string_view value, int least, int most) {
  int n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  // from_chars skips no space and takes no plus sign, so " 5" and "+5" fail. It stops quietly at
  // the first character that is no digit, and comparing `end` is what refuses "12x". A number too
  // large for an int comes back as an error, not as a wrapped value.
  if (error != std::errc() || end != value.data() + value.size() || value.empty() || n < least || n > most) {
    return std::nullopt;
  }
  return n;
}

// Stands for "no upper bound": every int passes the test against it, and the message for a bad
// number leaves the upper end out when it sees this value.
constexpr int no_most = std::numeric_limits<int>::max();

// "  --flag VALUE          text", the text wrapped within 80 columns under
// itself: a word list grows with the window's choices.
std::string option_line(std::string_view flag, std::string_view text) {
  constexpr std::size_t indent = 24;
  constexpr std::size_t width = 80;
  std::string out = "  ";
  out += flag;
  // Pads to the text's column but keeps at least one space after the flag. "--max-applications N"
  // has 20 characters, 22 with the margin, and is padded to 24; a flag of 22 characters or more
  // moves the start of its own first line to the right.
  out.resize(std::max(out.size() + 1, indent), ' ');
  // Columns are counted in bytes, which is the width shown only as long as the text is ASCII.
  std::size_t column = out.size();
  bool first = true;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t space = text.find(' ', at);
    const std::string_view word = text.substr(at, space == std::string_view::npos ? text.npos : space - at);
    at = space == std::string_view::npos ? text.size() : space + 1;
    // The 1 is the space before the word, so a line may fill all 80 columns. The first word never
    // wraps, since that would leave the flag alone on its line, and a word wider than the room is
    // not broken but runs over.
    if (!first && column + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out + "\n";
}

// Pieces filled into lines of at most `width` columns, never broken within
// a piece.
std::string filled(const std::vector<std::string>& pieces, std::size_t width) {
  std::string out;
  std::size_t column = 0;
  for (const std::string& piece : pieces) {
    // A column of 0 means that the line is still empty: its first piece goes in without a space
    // and without a wrap, even when it is wider than the line.
    if (column > 0 && column + 1 + piece.size() > width) {
      out += '\n';
      column = 0;
    } else if (column > 0) {
      out += ' ';
      ++column;
    }
    out += piece;
    column += piece.size();
  }
  return out + "\n";
}

// `text`'s words as pieces, `number` kept beside the first: a status's
// number never ends a line.
void add_words(std::vector<std::string>& pieces, std::string_view number, std::string_view text) {
  // The number is joined to the first word with a plain space inside one piece, where the filling
  // cannot break. "0" with "every marker found," gives the pieces "0 every", "marker" and
  // "found,". An empty text adds nothing, and its number is lost.
  std::string lead = number.empty() ? std::string() : std::string(number) + ' ';
  for (std::size_t at = 0; at < text.size();) {
    // min turns "no space found" into the end of the text, so the last word is taken whole and the
    // next `at` lies past the end, which stops the loop.
    const std::size_t space = std::min(text.find(' ', at), text.size());
    pieces.push_back(lead + std::string(text.substr(at, space - at)));
    lead.clear();
    at = space + 1;
  }
}

// The exit statuses, one after another as the table has them, then those
// of the check.
std::string exit_status_text() {
  namespace status = exit_status;
  // Two lists, filled separately, so that the part that begins with the signal's number starts on
  // a line of its own.
  std::vector<std::string> list;
  add_words(list, "", "Exit status:");
  for (const status::ExitStatus& s : status::table) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely on a string + a literal here.
    std::string words(s.words);
    // The last entry is known by its address, so the loop has to go over references: with copies
    // no address would match and the last one would get a comma too.
    if (&s != &status::table.back()) words.append(1, ',');
    add_words(list, status::shown_number(s), words);
  }
  std::vector<std::string> check;
  std::string ctrl_c(1, '(');
  ctrl_c.append(std::to_string(status::after_signal(SIGINT))).append(" for Ctrl+C). A check:");
  add_words(check, "", ctrl_c);
  add_words(check, status::shown_number(status::done), "every marker found,");
  add_words(check, status::shown_number(status::site_changed), "one missing,");
  add_words(check, status::shown_number(status::no_session), "not logged in,");
  add_words(check, status::shown_number(status::unreachable), "a page did not come.");
  // The width of the lines around them.
  constexpr std::size_t width = 76;
  return filled(list, width) + filled(check, width);
}

// Only the scheme decides, in either case of letters. Anything without one, a host with a path
// included, is handled as a domain.
bool is_address(std::string_view value) {
  return platform::starts_with_nocase(value, "http://") || platform::starts_with_nocase(value, "https://");
}

// What is wrong with `history --site VALUE`: the address as the settings
// would take it, or the domain as a run would.
std::optional<std::string> history_site_problem(const std::string& value) {
  // The result is the message to print, or nullopt when the value will do.
  if (value.empty()) return "--site: the domain is empty";
  if (is_address(value)) {
    const std::string problem = site::setting_problem("cookie_site_url", value);
    if (!problem.empty()) return "--site " + value + " " + problem;
    return std::nullopt;
  }
  // A domain is judged by the settings made from it: each goes through the same check as a setting
  // typed by hand, in the order of setting_keys, and the first that fails is named in the message.
  const site::Settings settings = site::Settings::for_domain(value);
  for (const site::SettingKey& key : site::setting_keys) {
    const std::string problem = site::setting_problem(key.key, settings.*key.member);
    if (!problem.empty()) return "--site " + value + ": its " + std::string(key.key) + " " + problem;
  }
  return std::nullopt;
}

}  // namespace

// Returns the options, or the message for the first thing wrong. The command is looked for only in
// the first word; without one it stays a run, so "run --json" and "--json" mean the same. A flag
// that does not belong to the command gets the same answer as one that does not exist, because its
// branch is not entered and the chain ends in reader.unknown().
std::variant<RunOptions, std::string> parse_run_options(const std::vector<std::string>& args) {
  RunOptions options;
  std::size_t first = 0;
  if (!args.empty() && args[0] == "history") {
    options.command = Command::history;
    first = 1;
  } else if (!args.empty() && args[0] == "check") {
    options.command = Command::check;
    first = 1;
  } else if (!args.empty() && args[0] == "run") {
    first = 1;
  }
  platform::OptionReader reader(args, first);
  while (reader.next()) {
    const std::string& flag = reader.flag();
    // New for each flag, so it cannot tell that a flag came before. The two helpers below
    // therefore look at the option itself to refuse a repeat.
    std::optional<std::string> raw;
    auto word = [&](std::optional<int>& into, const auto& words) -> std::optional<std::string> {
      if (into) return flag + " is given twice";
      if (auto problem = reader.take(raw)) return problem;
      // A word that is not in the table leaves the option empty, which is what the next line
      // tests.
      into = word_index(words, *raw);
      if (!into) return flag + " is one of " + word_list(words) + ", not '" + *raw + "'";
      return std::nullopt;
    };
    // The window holds its edits to the same bounds; a number typed here
    // is refused rather than changed behind the member's back.
    auto number = [&](std::optional<int>& into, int least, int most = no_most) -> std::optional<std::string> {
      if (into) return flag + " is given twice";
      if (auto problem = reader.take(raw)) return problem;
      into = number_in(*raw, least, most);
      if (into) return std::nullopt;
      // With the bounds 1 and 999, "--pages 0" is answered by "--pages needs a whole number from 1
      // to 999, not '0'"; without an upper bound the range reads " of 0 or more".
      std::string range = most == no_most ? " of " + std::to_string(least) + " or more"
                                          : " from " + std::to_string(least) + " to " + std::to_string(most);
      return flag + " needs a whole number" + range + ", not '" + *raw + "'";
    };
    const bool for_run = options.command == Command::run;
    // The check talks to a site as a run does, with the window's start choices.
    const bool at_site = options.command != Command::history;
    std::optional<std::string> error;
    if (flag == "--help" || flag == "-h") {
      error = reader.set(options.help);
    } else if (flag == "--version") {
      error = reader.set(options.version);
    } else if (flag == "--json") {
      error = reader.set(options.json);
    } else if (for_run && flag == "--again") {
      error = reader.set(options.again);
    } else if (for_run && (flag == "--notify" || flag == "--no-notify")) {
      // The later one wins, so an override can append --no-notify.
      bool given = false;
      // The flag is marked on a throwaway bool, new each time, so that an earlier --notify or
      // --no-notify leaves no trace for set() to find.
      error = reader.set(given);
      options.notify = flag == "--notify";
    } else if (!at_site && flag == "--failed") {
      error = reader.set(options.failed_only);
    } else if (flag == "--site") {
      error = reader.take(options.site);
      // Only the history has its site judged while parsing. history_site later builds a key from
      // this value without looking at it again, so it relies on this check.
      if (!error && !at_site) error = history_site_problem(*options.site);
    } else if (at_site && flag == "--config") {
      error = reader.take(options.config);
    } else if (for_run && flag == "--catalogue") {
      error = word(options.catalogue, catalogue_words);
    } else if (for_run && flag == "--category") {
      error = word(options.category, category_words);
    } else if (for_run && flag == "--order") {
      error = word(options.order, order_words);
    } else if (for_run && flag == "--direction") {
      error = word(options.direction, direction_words);
    } else if (for_run && flag == "--postage") {
      error = word(options.postage, postage_words);
    } else if (for_run && flag == "--pages") {
      error = number(options.pages, site::min_page_limit, site::max_page_limit);
    } else if (for_run && flag == "--min-copies") {
      error = number(options.min_copies, 0);
    } else if (for_run && flag == "--max-applicants") {
      error = number(options.max_applicants, 0);
    } else if (for_run && flag == "--interval") {
      error = number(options.interval_ms, site::min_interval_ms);
    } else if (for_run && flag == "--dry-run") {
      // The rule flags are looked up last, in their own table. For the other commands the lookup
      // is skipped and the null pointer leads on to the unknown flag. `raw` is empty at each one,
      // so whether a rule may be given again is left to take_rule_flag.
      error = reader.set(options.dry_run);
    } else if (const RuleKey* rule = for_run ? find_rule_flag(flag) : nullptr) {
      error = reader.take(raw);
      if (!error) error = take_rule_flag(*rule, *raw, options.rules);
    } else {
      error = reader.unknown();
    }
    // The first error ends the parse and the options read so far are dropped. --help does not cut
    // it short: "--help" followed by an unknown flag is still an error.
    if (error) return *error;
  }
  return options;
}

// The key by which the history is narrowed to one site, nullopt for all sites. An address is used
// as given; a domain first becomes the cookie_site_url that its settings would have. Both then go
// through site_key, so that different spellings of the input are compared in one form.
std::optional<std::string> history_site(const RunOptions& options) {
  if (!options.site) return std::nullopt;
  const std::string& site = *options.site;
  // A domain names the site a run at --site DOMAIN records under.
  return tp::history::site_key(is_address(site) ? site : site::Settings::for_domain(site).cookie_site_url);
}

// Only the choices given are written over; the others keep what a new QueryChoices holds. The
// numbers are positions in the word tables above and go over unchanged, which is why the order of
// those tables matters.
site::QueryChoices query_choices(const RunOptions& options) {
  site::QueryChoices q;
  if (options.catalogue) q.catalogue = *options.catalogue;
  if (options.category) q.category = *options.category;
  if (options.order) q.order = *options.order;
  if (options.direction) q.direction = *options.direction;
  if (options.postage) q.postage = *options.postage;
  return q;
}

site::ListFilters list_filters(const RunOptions& options) {
  // Both bounds are exclusive: --min-copies 5 becomes copies_above 5, so an item needs at least 6.
  // An option not given goes over as an empty optional, not as 0.
  return {.copies_above = options.min_copies, .applicants_below = options.max_applicants};
}

int interval_ms(const RunOptions& options) {
  // The start value is kept as text in the site's settings, so it is turned into a number here.
  return options.interval_ms.value_or(web::text_to_int(site::start_interval_ms));
}

// The word lists follow the tables, but the numbers in the literals (1 to 999, 500, 100) are typed
// by hand and must be changed together with the site constants the parser uses. Neighbouring
// literals join by themselves; a plus sign is needed on both sides of each call, and a literal
// placed right after a call without one does not compile.
std::string run_usage_text() {
  return "Usage: trialpilot-run [run] [OPTION...]\n"
         "       trialpilot-run history [--site DOMAIN|ADDRESS] [--failed] [--json]\n"
         "       trialpilot-run check [--site DOMAIN] [--config FILE] [--json]\n"
         "Collects trials as the main window would and applies for every one collected\n"
         "that the member's rules let through, without a window. The member logs in\n"
         "once with trialpilot; this program uses that session.\n"
         "\n"
         "The collection (each as the window's control of the same name; left out, as\n"
         "the window starts):\n"
         + option_line("--catalogue WORD", word_list(catalogue_words))
         + option_line("--category WORD", word_list(category_words))
         + option_line("--order WORD", word_list(order_words))
         + option_line("--direction WORD", word_list(direction_words) + " (of the chosen order)")
         + option_line("--postage WORD", word_list(postage_words)) +
         "  --pages N             only the first N pages (1 to 999)\n"
         "  --min-copies N        only items with more than N copies\n"
         "  --max-applicants N    only items with fewer than N applicants\n"
         "The applications:\n"
         "  --interval MS         pause after each item applied for (default 500, at\n"
         "                        least 100); an item applied for before costs none\n"
         "  --again               apply also for items applied for with success before\n"
         "The rules, what the run may apply for (each also a key of the [run] section\n"
         "of the settings file, in brackets, words there between commas; the command\n"
         "line over the file):\n"
         + option_line("--max-advance YUAN", "skip an item whose advance payment is above YUAN, or cannot be read; "
                                             "0 leaves only items that ask for none [max_advance]")
         + option_line("--kinds LIST", "only items of these kinds, between commas: " + site::kinds_text({}, ", ") + " [kinds]")
         + option_line("--name-has WORD", "only items whose name holds WORD (ASCII letters in either case); given "
                                          "again, every one [name_has]")
         + option_line("--name-lacks WORD", "skip an item whose name holds WORD; given again, any one [name_lacks]")
         + option_line("--max-applications N", "end the run after N applications [max_applications]") +
         "  --dry-run             all but the applications: the collection, the item pages\n"
         "                        and the rules; prints what would be applied for and\n"
         "                        what skipped, and why; records nothing, no notice;\n"
         "                        ends 0, or 1 when an item page did not come\n"
         "The site, output and the rest:\n"
         "  --site DOMAIN         the site at DOMAIN, as for trialpilot; https://DOMAIN\n"
         "                        for a site served over https\n"
         "  --config FILE         the site settings from FILE, as for trialpilot\n"
         "  --json                one JSON object per line instead of text\n"
         "  --notify              a notice on the desktop when the run ends\n"
         "  --no-notify           none (the later of the two counts)\n"
         "  --help, --version\n"
         "The history, oldest first, with each application's site:\n"
         "  --site DOMAIN         only the applications made at the site at DOMAIN\n"
         "  --site ADDRESS        the same for the domain of ADDRESS, http or https\n"
         "  --failed              only the applications that failed\n"
         "  --json                one JSON object per line instead of a table; on a\n"
         "                        terminal the table fits its width, else every field\n"
         "                        is whole\n"
         "The check: whether the site's pages still hold what this program reads. It\n"
         "fetches list page 1 (as the window starts), one item page of each kind listed\n"
         "there, its data record and picture, and prints one line per marker, found or\n"
         "missing. It applies for nothing and records nothing. A page missing a marker\n"
         "is saved in $XDG_CACHE_HOME/TrialPilot/check/ (the newest 10 are kept).\n"
         "  --site DOMAIN, --config FILE   the site, as for a run\n"
         "  --json                one JSON object instead of text\n"
         "\n"
         + exit_status_text() +
         "\n"
         "The package's daily timer runs this with --notify, once enabled:\n"
         "  systemctl --user enable --now trialpilot-run.timer\n"
         "A run that could not reach the site is tried again ten minutes later, at most\n"
         "three times. Its options: systemctl --user edit trialpilot-run.service; what\n"
         "it printed: journalctl --user -u trialpilot-run.service; to run while logged\n"
         "out: loginctl enable-linger. Before removing the package, turn it off:\n"
         "  systemctl --user disable --now trialpilot-run.timer\n"
         "See trialpilot-run(1).\n";
}

}  // namespace tp::cli
