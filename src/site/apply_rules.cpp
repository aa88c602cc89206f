#include "site/apply_rules.h"

#include <algorithm>

#include "codepage/utf8_to_gbk.h"
#include "platform/ascii.h"

namespace tp::site {

std::string kinds_text(const std::vector<ItemKind>& kinds, std::string_view separator) {
  std::string text;
  const auto add = [&](ItemKind k) {
    if (!text.empty()) text += separator;
    text += kind_name(k);
  };
  if (kinds.empty()) {
    for (std::size_t k = 0; k < std::size(kind_names); ++k) add(static_cast<ItemKind>(k));
  }
  for (const ItemKind k : kinds) add(k);
  return text;
}

bool name_holds(std::string_view name, std::string_view word) {
  // Bytes of a multi-byte UTF-8 character are never ASCII, so folding bytes
  // one by one folds letters only.
  const auto same = [](char a, char b) { return platform::ascii_lower(a) == platform::ascii_lower(b); };
  return std::search(name.begin(), name.end(), word.begin(), word.end(), same) != name.end() || word.empty();
}

std::string left_out_by_row(const ApplyRules& rules, const RowToApply& item) {
  if (!rules.kinds.empty()) {
    const ItemKind kind = item_kind(item.address);
    if (std::ranges::find(rules.kinds, kind) == rules.kinds.end()) {
      return "kind " + std::string(kind_name(kind)) + " not among " + kinds_text(rules.kinds, ",");
    }
  }
  for (const std::string& word : rules.name_has) {
    if (!name_holds(item.name, word)) return "name without \"" + word + "\"";
  }
  for (const std::string& word : rules.name_lacks) {
    if (name_holds(item.name, word)) return "name with \"" + word + "\"";
  }
  return {};
}

std::string left_out_by_page(const ApplyRules& rules, ItemKind kind, std::string_view page, bool arrived) {
  if (!rules.max_advance) return {};
  const std::string limit = limit_text(*rules.max_advance);
  if (!arrived) return "advance unknown, max " + limit + ": the item page did not come";
  const std::optional<Fen> advance = amount_of(read_item_page_fields(codepage::utf8_to_gbk(page), kind).advance);
  if (!advance) return "advance unknown, max " + limit;
  if (*advance > *rules.max_advance) return "advance " + amount_text(*advance) + " over " + limit;
  return {};
}

}  // namespace tp::site
