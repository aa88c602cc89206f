// Amounts of money as the site's item pages write them, and as a member
// gives a limit: yuan, to the fen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tp::site {

using Fen = long long;  // a hundredth of a yuan

// The amount a value text holds (GBK, as the item page's reader gives it;
// ASCII is the same in both): spaces of both widths anywhere are dropped, as
// the detail panel drops them from the deposit, then whole yuan, with or
// without thousands groups by commas, and at most two decimals after a
// point. Nullopt for anything else: empty, a sign, a word, a misplaced
// comma, or more than a trillion yuan.
std::optional<Fen> amount_of(std::string_view text);

// "120.00": the amount as a page writes it, two decimals, no groups.
std::string amount_text(Fen amount);

// "50", or "50.50" when it has fen: a limit as a member would write it.
std::string limit_text(Fen amount);

}  // namespace tp::site
