#include "site/auto_apply.h"

#include "site/site_address.h"

#include <optional>

#include "web/page_request.h"
#include "web/text/clock_text.h"
#include "codepage/printable_text.h"
#include "web/text/text_ops.h"
#include "web/text/url.h"
#include "web/cookies.h"

namespace tp::site {

namespace {

constexpr char32_t replacement = 0xFFFD;

// Four hex digits at `i` as a number, or -1.
long hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    const char h = s[k];
    int d = -1;
    if (h >= '0' && h <= '9') d = h - '0';
    if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
    if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The next character of a JSON string's body at `i`, escapes decoded;
// false at its closing quote or the end of the answer.
bool next_json_char(std::string_view s, std::size_t& i, char32_t& c) {
  if (i >= s.size() || s[i] == '"') return false;
  if (s[i] != '\\') {
    const codepage::Utf8Char raw = codepage::utf8_char_at(s, i);
    c = raw.code;
    i += raw.length;
    return true;
  }
  if (++i >= s.size()) return false;
  const char e = s[i++];
  switch (e) {
    case '"': c = '"'; return true;
    case '\\': c = '\\'; return true;
    case '/': c = '/'; return true;
    case 'b': c = '\b'; return true;
    case 'f': c = '\f'; return true;
    case 'n': c = '\n'; return true;
    case 'r': c = '\r'; return true;
    case 't': c = '\t'; return true;
    case 'u': break;
    default: c = replacement; return true;
  }
  const long unit = hex4(s, i);
  if (unit < 0) {
    c = replacement;
    return true;
  }
  i += 4;
  c = static_cast<char32_t>(unit);
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    c = replacement;  // a second half without its first
  } else if (unit >= 0xD800 && unit <= 0xDBFF) {
    const long low = i + 1 < s.size() && s[i] == '\\' && s[i + 1] == 'u' ? hex4(s, i + 2) : -1;
    if (low >= 0xDC00 && low <= 0xDFFF) {
      c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
      i += 6;
    } else {
      c = replacement;  // the next escape is read on its own
    }
  }
  return true;
}

void skip_spaces(std::string_view s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
}

// Steps over the JSON string whose opening quote is at `i`, escaped quotes
// and backslashes within it; false when the answer ends inside it.
bool skip_string(std::string_view s, std::size_t& i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      if (++i == s.size()) break;
    } else if (s[i] == '"') {
      ++i;
      return true;
    }
  }
  return false;
}

// Steps over the value at `i`: a string, an object or an array with all it
// holds, or anything else up to the next separator; false when the answer
// ends first.
bool skip_value(std::string_view s, std::size_t& i) {
  if (i >= s.size()) return false;
  if (s[i] == '"') return skip_string(s, i);
  if (s[i] != '{' && s[i] != '[') {
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    return i < s.size();
  }
  std::size_t depth = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      if (!skip_string(s, i)) return false;
      continue;
    }
    ++i;
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return true;
    }
  }
  return false;
}

// Whether the JSON string at `i` (its opening quote) says `name`, its
// escapes decoded; steps over it either way. False too when it is not closed.
bool string_is(std::string_view s, std::size_t& i, std::string_view name) {
  ++i;
  std::size_t length = 0;
  bool same = true;
  char32_t c = 0;
  while (next_json_char(s, i, c)) {
    same = same && length < name.size() && c == static_cast<unsigned char>(name[length]);
    ++length;
  }
  if (i >= s.size() || s[i] != '"') return false;
  ++i;
  return same && length == name.size();
}

// Where the string value of the member `name` of the answer's object starts
// (past its quote): the answer's first object, after a callback's name, and
// only its own members, not those of the objects and arrays it holds, nor
// text within a string. npos when it has none, or is broken before it.
std::size_t member_string(std::string_view s, std::string_view name) {
  std::size_t i = s.find('{');
  if (i == std::string_view::npos) return i;
  ++i;
  for (;;) {
    skip_spaces(s, i);
    if (i >= s.size() || s[i] != '"') return std::string_view::npos;
    const bool wanted = string_is(s, i, name);
    skip_spaces(s, i);
    if (i >= s.size() || s[i] != ':') return std::string_view::npos;
    skip_spaces(s, ++i);
    if (wanted && i < s.size() && s[i] == '"') return i + 1;
    if (!skip_value(s, i)) return std::string_view::npos;
    skip_spaces(s, i);
    if (i >= s.size() || s[i] != ',') return std::string_view::npos;
    ++i;
  }
}

}  // namespace

std::string apply_url(const Settings& settings, std::string_view item_id, std::string_view timestamp) {
  std::string path = "/detail/apply/";
  path += item_id;
  path += "/?callback=jQuery1102039009670963786924_";
  path += timestamp;
  return site_url(settings, settings.platinum_host, path);
}

namespace {
constexpr char cache_key_field[] = "id='cache_key' value=\"";
}  // namespace

std::string cache_key_of(std::string_view page) { return web::text_between(page, cache_key_field, "\""); }

bool has_cache_key_field(std::string_view page) { return web::text_find(page, cache_key_field) != -1; }

std::string refusal_code(std::string_view answer) {
  // The code is the site's text: only the characters a code is made of.
  std::string code;
  for (const char c : web::text_between(answer, "\"code\":\"", "\"")) {
    if (code.size() == 40) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') code += c;
  }
  return code;
}

bool session_unknown(std::string_view item_page, bool session_sent, std::string_view code) {
  if (!code.empty()) return code == not_logged_in_code;
  return session_sent && has_cache_key_field(item_page) && cache_key_of(item_page).empty();
}

bool apply_succeeded(std::string_view answer) { return web::text_find(answer, "success\":true") != -1; }

bool apply_answer_known(std::string_view answer) {
  return apply_succeeded(answer) || web::text_find(answer, "success\":false") != -1;
}

std::string refusal_reason(std::string_view answer, int status, bool page_had_key) {
  if (apply_succeeded(answer)) return {};
  if (status == 0) return "no answer";
  if (std::string code = refusal_code(answer); !code.empty()) return code;
  if (status < 200 || status > 299) return "HTTP " + std::to_string(status);
  if (!page_had_key) return "no cache key on the item page";
  // With a message but no code, the message says why.
  if (apply_answer_known(answer)) return refusal_message(answer).empty() ? "refused without a reason" : "refused";
  return "an answer that says neither success nor failure";
}

std::string refusal_message(std::string_view answer) {
  if (apply_succeeded(answer)) return {};
  std::size_t i = member_string(answer, "msg");
  if (i == std::string_view::npos) return {};
  codepage::PrintableText text(max_message_chars);
  char32_t c = 0;
  // Stops at the first character past the bound: a long message costs no
  // more than a short one.
  while (next_json_char(answer, i, c) && text.add(c)) {
  }
  std::string out = text.text();
  if (text.cut()) codepage::append_utf8(out, 0x2026);  // an ellipsis says so
  // Spaces at either end say nothing.
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string redirected_application(std::string_view location) {
  if (location.empty()) return "the site redirected the application";
  return "the site redirected the application to " + std::string(location);
}

ApplicationPage fetch_application_page(std::string_view item_address, const Settings& settings,
                                       std::stop_token stop) {
  web::CookieTextRef cookies(&web::session_cookies());
  ApplicationPage page;
  // Read before the page's cookies are merged in: what the request carried.
  page.session_sent = web::has_cookie(cookies.copy_for(web::is_secure_url(item_address)), settings.session_cookie);
  page.response = web::fetch_page(web::get(item_address, cookies), stop);
  page.text = web::text_of_bytes(page.response.body);
  return page;
}

std::string page_failure(const ApplicationPage& page) {
  if (page.arrived()) return {};
  const web::Response& item = page.response;
  if (item.status() != 0) return "the item page answered HTTP " + std::to_string(item.status());
  return "the item page did not come: " + (item.failure.empty() ? std::string("no answer") : item.failure);
}

ApplyResult page_result(const ApplicationPage& page) {
  ApplyResult result;
  result.reason = page_failure(page);
  result.page_arrived = page.arrived();
  result.page_had_key = !cache_key_of(page.text).empty();
  result.session_unknown = session_unknown(page.text, page.session_sent);
  return result;
}

ApplyResult send_application(const ApplicationPage& page, std::string_view item_id, const Settings& settings,
                             std::stop_token stop) {
  web::CookieTextRef cookies(&web::session_cookies());
  const std::string key = cache_key_of(page.text);
  const std::string body = "cache_key=" + key;
  const std::string url = apply_url(settings, item_id, web::timestamp_text(false));
  const web::Response reply = web::fetch_page(web::post(url, body, cookies), stop);
  const std::string answer = web::text_of_bytes(reply.body);

  ApplyResult result;
  result.succeeded = apply_succeeded(answer);
  result.page_had_key = !key.empty();
  result.answer_known = apply_answer_known(answer);
  result.answer_status = reply.status();
  result.page_arrived = page.arrived();
  if (result.succeeded) return result;
  result.session_unknown = session_unknown(page.text, page.session_sent, refusal_code(answer));
  result.reason = refusal_reason(answer, reply.status(), !key.empty());
  result.message = refusal_message(answer);
  if (reply.status() == 0 && !reply.failure.empty()) result.reason = reply.failure;
  // The transport follows no redirect that would change the application.
  const bool redirected = reply.status() >= 300 && reply.status() <= 399;
  if (redirected) result.reason = redirected_application(web::header_value(reply.headers, "Location"));
  // Without its page there was no key to send: whatever the site said of
  // the empty one, that is why. A session the site forgot, or an
  // application sent elsewhere, says more.
  if (!result.page_arrived && !result.session_unknown && !redirected) {
    result.reason = page_failure(page);
    result.message.clear();
  }
  if (reply.status() >= 200 && reply.status() <= 299 && !result.answer_known) {
    result.unread_answer = reply.body;
    result.answer_url = reply.final_url.empty() ? url : reply.final_url;
  }
  return result;
}

ApplyResult apply_item(std::string_view item_id, std::string_view item_address, const Settings& settings,
                       std::stop_token stop) {
  const ApplicationPage page = fetch_application_page(item_address, settings, stop);
  // Abandoned: the application is not made at all.
  if (stop.stop_requested()) return {.reason = "stopped"};
  return send_application(page, item_id, settings, stop);
}

ApplyEnd apply_from_site(ApplyFront& front, platform::Run& run, const Settings& settings, const ApplyPace& pace,
                         const ApplyRules& rules) {
  const int n = front.rows();
  std::optional<RowToApply> next;
  int made = 0;  // applications sent, or held by a dry run
  for (int row = 0; row < n; ++row) {
    if (run.stop_requested()) return ApplyEnd::stopped;
    RowOutcome outcome{.row = row, .rows = n, .item = next ? std::move(*next) : front.row(row)};
    next.reset();
    bool asked = false;  // the site was sent something for the row
    if (outcome.item.ticked) outcome.skipped = left_out_by_row(rules, outcome.item);
    if (outcome.item.ticked && outcome.skipped.empty()) {
      asked = true;
      const ApplicationPage page = fetch_application_page(outcome.item.address, settings, run.token());
      if (run.stop_requested()) return ApplyEnd::stopped;
      outcome.skipped = left_out_by_page(rules, item_kind(outcome.item.address), page.text, page.arrived());
      if (!outcome.skipped.empty() || rules.dry_run) {
        outcome.result = page_result(page);
        // Without its page the application would have failed: a dry run
        // says so rather than that it would apply.
        outcome.would_apply = outcome.skipped.empty() && page.arrived();
        if (!outcome.would_apply && outcome.skipped.empty()) outcome.skipped = outcome.result.reason;
      } else {
        outcome.result = send_application(page, outcome.item.id, settings, run.token());
      }
    }
    if (run.stop_requested()) return ApplyEnd::stopped;
    made += outcome.applied() || outcome.would_apply;
    // Nothing follows the last application the rules allow.
    const bool capped = rules.max_applications && made >= *rules.max_applications;
    const bool pauses = (pace.after == PauseAfter::every_row || asked) && !capped;
    AfterOutcome after = front.outcome(outcome, pauses);
    if (run.stop_requested()) return ApplyEnd::stopped;
    if (capped) return row + 1 < n ? ApplyEnd::max_applications : ApplyEnd::last_row;
    next = std::move(after.next);
    if (pauses && after.pause_ms > 0) {
      const std::chrono::milliseconds interval(after.pause_ms);
      if (!(pace.wait ? pace.wait(run, interval) : run.wait_for(interval))) return ApplyEnd::stopped;
    }
  }
  return ApplyEnd::last_row;
}

}  // namespace tp::site
