// The member's rules for what trialpilot-run may apply for: from the
// settings file's [run] section and from the command line, the command line
// over the file, as for the site's settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "site/apply_rules.h"

namespace tp::cli {

// The rules as one place gives them, each unset where it says nothing.
struct GivenRules {
  std::optional<site::Fen> max_advance = {};
  std::optional<std::vector<site::ItemKind>> kinds = {};
  std::optional<std::vector<std::string>> name_has = {};
  std::optional<std::vector<std::string>> name_lacks = {};
  std::optional<int> max_applications = {};
};

// A rule by its key in the file and its flag on the command line.
struct RuleKey {
  std::string_view key;
  std::string_view flag;
  std::string_view value;  // the flag's value as --help names it
  // Whether the flag may be given again, adding to the rule; in the file its
  // value is then a list, one word between commas.
  bool repeats;
};
inline constexpr RuleKey rule_keys[] = {
    {"max_advance", "--max-advance", "YUAN", false},
    {"kinds", "--kinds", "LIST", false},
    {"name_has", "--name-has", "WORD", true},
    {"name_lacks", "--name-lacks", "WORD", true},
    {"max_applications", "--max-applications", "N", false},
};
const RuleKey* find_rule_flag(std::string_view flag);

// Takes one flag's value into `into`; what is wrong with it, naming the
// flag, when it cannot. A flag that does not repeat may be given once.
std::optional<std::string> take_rule_flag(const RuleKey& rule, std::string_view value, GivenRules& into);

// The [run] section's keys as written; what is wrong, naming the key, its
// value and `origin` (the file and section, as a message names them).
std::variant<GivenRules, std::string> file_rules(const std::vector<std::pair<std::string, std::string>>& section,
                                                 const std::string& origin);

// Each rule from the command line when it gives one, else from the file.
site::ApplyRules rules_of(const GivenRules& file, const GivenRules& command_line, bool dry_run);

}  // namespace tp::cli
