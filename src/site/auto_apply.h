// Auto-apply: walks the list once and applies for every ticked row.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/controls.h"
#include "platform/run.h"
#include "site/site_settings.h"

namespace tp::site {

// Totals of every run in this process; nothing resets them. They change only
// inside the window operation that also writes the row's outcome.
extern std::atomic<std::int32_t> apply_ok_count;
extern std::atomic<std::int32_t> apply_fail_count;

// The apply address of item `item_id` with the callback stamped `timestamp`.
std::string apply_url(const Settings& settings, std::string_view item_id, std::string_view timestamp);

// The cache key an item page hands out, empty when it has none.
std::string cache_key_of(std::string_view page);
// Whether the page holds the cache key's field, with a key or without.
bool has_cache_key_field(std::string_view page);

// True when the site's answer to an application says it succeeded.
bool apply_succeeded(std::string_view answer);

// The code the site's refusal carries when it no longer knows the session.
inline constexpr const char not_logged_in_code[] = "NOT_LOGIN";

// The code of the site's refusal, only the characters a code is made of, at
// most 40; empty when it gave none.
std::string refusal_code(std::string_view answer);

// Whether the site no longer knows the member's session, the one test the
// run and the check share: a refusal's code decides when there is one
// (not_logged_in_code); without one, an item page fetched with the session
// cookie that holds the cache key's field empty, as the site writes it for a
// visitor it does not know. A page the cookie did not go with says nothing.
bool session_unknown(std::string_view item_page, bool session_sent, std::string_view code = {});

// How one application went, and when it failed, why, in a few words: the
// code the site's refusal carries (such as not_logged_in_code), or the
// program's own: "HTTP 503", "no cache key on the item page", the
// transport's words for an answer that did not come ("no answer" when it
// gave none), and "the item page did not come: …" for a page without which
// no key could be sent.
// What the site said with its refusal is `message` (UTF-8, plain text);
// reason_text() joins the two for a person to read.
struct ApplyResult {
  bool succeeded = false;
  std::string reason;
  // What the exchange showed of the site's pages, whatever the outcome:
  // whether the item page held its cache key, and whether the answer said
  // either success or failure. A run tells a changed site by them.
  bool page_had_key = false;
  bool answer_known = false;
  std::string message = {};
  int answer_status = 0;  // the HTTP status of the answer to the post; 0: none came
  // The item page came (2xx): only then does its key say anything of the site.
  bool page_arrived = false;
  // The site no longer knows the session (session_unknown).
  bool session_unknown = false;
  // An answer that came (2xx) and said neither success nor failure, as
  // received, and the address it came from; empty for any other.
  std::string unread_answer = {};
  std::string answer_url = {};
};

// Whether an answer to an application says it succeeded or that it failed.
bool apply_answer_known(std::string_view answer);

// The reason of an application answered by a redirect, which is not
// followed: a GET in its place would lose it, another host may not get it.
std::string redirected_application(std::string_view location);

// Why the site refused, read from its answer to the post and that answer's
// status; empty for an answer that says it succeeded.
std::string refusal_reason(std::string_view answer, int status, bool page_had_key);

// The message the site's refusal carries: the string member "msg" of the
// answer's object (not one of an object within it), its escapes decoded (a
// broken one, or half a surrogate pair, as U+FFFD), shown as the site's
// texts are (codepage/printable_text.h: breaks one space, controls U+FFFD,
// format characters dropped), at most max_message_chars characters and an
// ellipsis past them, no space at either end. Empty when there is none, and
// for an answer that says it succeeded.
inline constexpr std::size_t max_message_chars = 120;
std::string refusal_message(std::string_view answer);

// "BAD_CACHE_KEY: 页面已过期，请刷新后重试": the reason first, so that the
// code stays the first word; the reason alone without a message.
std::string reason_text(std::string_view reason, std::string_view message);

// One application on the member's account: the item page for its cache key,
// then the post, both with the session cookies. Fails on any failure, also
// when `stop` ends it; a stop after the page leaves the post unsent.
ApplyResult apply_item(std::string_view item_id, std::string_view item_address, const Settings& settings,
                       std::stop_token stop = {});
// The same, told as yes or no.
bool apply_for_item(std::string_view item_id, std::string_view item_address, const Settings& settings,
                    std::stop_token stop = {});

// What a run did with one row, told on the worker's thread once the row is
// done and before the window shows it; never after a stop. Texts are GBK, as
// the list holds them, and empty for a row that was not ticked.
struct RowOutcome {
  int row = 0;
  int rows = 0;  // the list's rows when the run began
  bool applied = false;
  bool succeeded = false;
  std::string item_id;
  std::string name;
  std::string address;
  std::string reason;  // why it failed, as ApplyResult has it
  bool page_had_key = false;  // as ApplyResult has them
  bool answer_known = false;
  std::string message = {};  // UTF-8, as ApplyResult has it
  int answer_status = 0;     // as ApplyResult has it
  // As ApplyResult has them.
  bool page_arrived = false;
  bool session_unknown = false;
  std::string unread_answer = {};
  std::string answer_url = {};
};
using RowOutcomeSink = std::function<void(const RowOutcome&)>;

// How a run spaces its rows. The window pauses after every row, ticked or
// not, as it always has; trialpilot-run only after a row that sent the site
// something, since a pause after a row that sent nothing spares the site
// nothing.
enum class PauseAfter { every_row, each_application };
struct ApplyPace {
  PauseAfter after = PauseAfter::every_row;
  // The pause itself, false when the run was stopped during it; empty: the
  // run's own wait. Tests count the pauses through it.
  std::function<bool(platform::Run&, std::chrono::milliseconds)> wait = {};
};

// A whole run over the list against the site at `settings`.
void apply_from_site(platform::Controls& controls, platform::Run& run, const Settings& settings,
                     const RowOutcomeSink& done = {}, const ApplyPace& pace = {});

}  // namespace tp::site
