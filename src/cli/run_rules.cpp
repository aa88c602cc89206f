#include "cli/run_rules.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "codepage/printable_text.h"
#include "platform/ascii.h"

namespace tp::cli {

namespace {

using site::ItemKind;

std::string trimmed(std::string_view text) { return std::string(platform::ascii_trim(text)); }

std::vector<std::string> comma_list(std::string_view text) {
  std::vector<std::string> items;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    items.push_back(trimmed(text.substr(at, comma - at)));
    at = comma + 1;
  }
  return items;
}

// What is wrong with a rule's value, as "needs …"; empty when it was taken.
// A repeated rule's value is one word from the command line, or a list
// from the file.
std::string take(const RuleKey& rule, std::string_view value, bool from_file, GivenRules& into) {
  const std::string_view key = rule.key;
  if (key == "max_advance") {
    // A sign is no amount: amount_of refuses it.
    const std::optional<site::Fen> amount = site::amount_of(trimmed(value));
    if (!amount) return "needs an amount in yuan, such as 0, 50 or 12.50";
    into.max_advance = amount;
  } else if (key == "kinds") {
    std::vector<ItemKind> kinds;
    for (const std::string& word : comma_list(value)) {
      const auto* found = std::ranges::find_if(site::kind_names, [&](const char* n) { return word == n; });
      if (found == std::end(site::kind_names)) return "needs kinds among " + site::kinds_text({}, ", ") + ", between commas";
      const auto kind = static_cast<ItemKind>(found - std::begin(site::kind_names));
      if (std::ranges::find(kinds, kind) == kinds.end()) kinds.push_back(kind);
    }
    into.kinds = kinds;
  } else if (key == "name_has" || key == "name_lacks") {
    auto& words = key == "name_has" ? into.name_has : into.name_lacks;
    if (!words) words.emplace();
    const std::vector<std::string> given = from_file ? comma_list(value) : std::vector<std::string>{std::string(value)};
    for (const std::string& word : given) {
      if (trimmed(word).empty()) return from_file ? "needs words between commas, none empty" : "needs a word";
      words->push_back(word);
    }
  } else if (key == "max_applications") {
    int n = 0;
    const std::string text = trimmed(value);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || n < 1) {
      return "needs a whole number of 1 or more";
    }
    into.max_applications = n;
  }
  return {};
}

}  // namespace

const RuleKey* find_rule_flag(std::string_view flag) {
  const auto* found = std::ranges::find(rule_keys, flag, &RuleKey::flag);
  return found == std::end(rule_keys) ? nullptr : found;
}

std::optional<std::string> take_rule_flag(const RuleKey& rule, std::string_view value, GivenRules& into) {
  const bool given = rule.key == "max_advance"       ? into.max_advance.has_value()
                     : rule.key == "kinds"            ? into.kinds.has_value()
                     : rule.key == "max_applications" ? into.max_applications.has_value()
                                                      : false;
  if (given) return std::string(rule.flag) + " is given twice";
  const std::string problem = take(rule, value, false, into);
  if (problem.empty()) return std::nullopt;
  return std::string(rule.flag) + " " + problem + ", not '" + std::string(value) + "'";
}

std::variant<GivenRules, std::string> file_rules(const std::vector<std::pair<std::string, std::string>>& section,
                                                 const std::string& origin) {
  GivenRules rules;
  for (const auto& [key, value] : section) {
    const auto* rule = std::ranges::find(rule_keys, std::string_view(key), &RuleKey::key);
    if (rule == std::end(rule_keys)) {
      std::string known;
      for (const RuleKey& r : rule_keys) {
        if (!known.empty()) known += ", ";
        known += r.key;
      }
      return origin + ": unknown key " + codepage::quoted_text(key) + " (known: " + known + ")";
    }
    const std::string problem = take(*rule, value, true, rules);
    if (!problem.empty()) return key + " " + codepage::quoted_text(value) + " from " + origin + " " + problem;
  }
  return rules;
}

site::ApplyRules rules_of(const GivenRules& file, const GivenRules& command_line, bool dry_run) {
  const auto pick = [](const auto& line, const auto& in_file) { return line ? line : in_file; };
  site::ApplyRules rules;
  rules.max_advance = pick(command_line.max_advance, file.max_advance);
  rules.kinds = pick(command_line.kinds, file.kinds).value_or(std::vector<ItemKind>{});
  rules.name_has = pick(command_line.name_has, file.name_has).value_or(std::vector<std::string>{});
  rules.name_lacks = pick(command_line.name_lacks, file.name_lacks).value_or(std::vector<std::string>{});
  rules.max_applications = pick(command_line.max_applications, file.max_applications);
  rules.dry_run = dry_run;
  return rules;
}

}  // namespace tp::cli
