// How one application went, as a value the run hands its front.
#pragma once

#include <string>
#include <string_view>

namespace tp::site {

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
  std::string reason = {};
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

// "BAD_CACHE_KEY: 页面已过期，请刷新后重试": the reason first, so that the
// code stays the first word; the reason alone without a message.
std::string reason_text(std::string_view reason, std::string_view message);

// Why an application failed, as a person reads it (reason_text) and as
// every front shows or keeps it: well-formed UTF-8 whatever the site sent.
// Empty for a success.
std::string failure_text(const ApplyResult& result);

}  // namespace tp::site
