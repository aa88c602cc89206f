// Auto-apply: walks the list once and applies for every ticked row.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/run.h"
#include "web/page_request.h"
#include "site/apply_front.h"
#include "site/apply_rules.h"
#include "site/apply_result.h"
#include "site/site_settings.h"

namespace tp::site {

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

// The item page an application begins with, fetched with the session
// cookies for its cache key.
struct ApplicationPage {
  web::Response response;
  std::string text;  // as received, up to a NUL
  // The request carried the session cookie.
  bool session_sent = false;
  bool arrived() const { return response.status() >= 200 && response.status() <= 299; }
};
ApplicationPage fetch_application_page(std::string_view item_address, const Settings& settings,
                                       std::stop_token stop = {});

// Why the page gave no key to send ("the item page answered HTTP 503", "the
// item page did not come: …"); empty when it came.
std::string page_failure(const ApplicationPage& page);

// What the page alone shows of the site, for a row whose application is
// not sent: whether the page came and held its key, and whether the site
// still knows the session; when it did not come, why, as the reason.
ApplyResult page_result(const ApplicationPage& page);

// The post with the page's cache key and the session cookies. Fails on any
// failure, also when `stop` ends it.
ApplyResult send_application(const ApplicationPage& page, std::string_view item_id, const Settings& settings,
                             std::stop_token stop = {});

// One application on the member's account: the item page for its cache key,
// then the post. A stop after the page leaves the post unsent.
ApplyResult apply_item(std::string_view item_id, std::string_view item_address, const Settings& settings,
                       std::stop_token stop = {});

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

// How a run ended: past its last row, by a stop, or once it had made as
// many applications as the rules allow (a dry run counts those it would
// make) with rows still to go.
enum class ApplyEnd { last_row, stopped, max_applications };

// A whole run over the front's list against the site at `settings`: every
// ticked row the rules let through applied for, each outcome handed to the
// front. A row the rules leave out by itself costs no request and no pause;
// one left out by its item page (or held by a dry run) costs the page and
// the pause, and no post.
ApplyEnd apply_from_site(ApplyFront& front, platform::Run& run, const Settings& settings, const ApplyPace& pace = {},
                         const ApplyRules& rules = {});

}  // namespace tp::site
