// What a run may apply for, beyond the rows it is handed: the member's own
// rules for a run nobody watches. The window has none; it applies for what
// the member ticked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "site/apply_front.h"
#include "site/item_detail.h"
#include "site/money_amount.h"

namespace tp::site {

struct ApplyRules {
  // Above it, or unreadable, an item's advance payment leaves it out.
  std::optional<Fen> max_advance = {};
  std::vector<ItemKind> kinds = {};  // empty: every kind
  // Words (UTF-8) the name must hold, each of them, and words it must not
  // hold, any of them; ASCII letters case-blind.
  std::vector<std::string> name_has = {};
  std::vector<std::string> name_lacks = {};
  // The run ends after so many applications.
  std::optional<int> max_applications = {};
  // Everything but the application itself: each row the rules let through
  // is held once its item page has come.
  bool dry_run = false;

  // A rule that may leave a row out.
  bool leave_out_any() const { return max_advance || !kinds.empty() || !name_has.empty() || !name_lacks.empty(); }
};

// Why the rules leave a ticked row out by what the list gave of it, its
// address and its name, before anything is asked of the site; empty when
// they do not.
std::string left_out_by_row(const ApplyRules& rules, const RowToApply& item);

// Why the rules leave it out by its item page (UTF-8, as received; `arrived`
// false when it did not come), the advance payment read as the detail panel
// reads it; empty when they do not.
std::string left_out_by_page(const ApplyRules& rules, ItemKind kind, std::string_view page, bool arrived);

// The kinds by name between separators; every kind when there are none.
std::string kinds_text(const std::vector<ItemKind>& kinds, std::string_view separator);

// Whether the UTF-8 `name` holds `word`, ASCII letters case-blind.
bool name_holds(std::string_view name, std::string_view word);

}  // namespace tp::site
