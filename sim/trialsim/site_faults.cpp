// How a fault in force replaces or changes the site's answer.
#include <algorithm>

#include "trialsim/answers.h"
#include "trialsim/pages.h"
#include "trialsim/pictures.h"
#include "trialsim/site.h"
#include "trialsim/text.h"

namespace trialsim {

namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as that matches at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The page as a site would write it after a change of its templates: the
// marker renamed, everything else as it was.
void change_markup(MarkupChange change, std::string& body) {
  switch (change) {
    case MarkupChange::block:
      replace_all(body, "<dd class=\"item\">", "<dd class=\"goods-item\">");
      break;
    case MarkupChange::count:
      replace_all(body, "共", "合计");
      break;
    case MarkupChange::cache_key:
      replace_all(body, "id='cache_key'", "id='form_token'");
      break;
    case MarkupChange::advance:
      // The whole attribute: the total deposit's allTryGuaranteeMoney stays.
      replace_all(body, "单品试用担保金", "单品试用押金");
      replace_all(body, "class=\"tryGuaranteeMoney\"", "class=\"tryAdvanceMoney\"");
      break;
    case MarkupChange::answer:
      replace_all(body, "\"success\":true", "\"result\":\"ok\"");
      replace_all(body, "\"success\":false", "\"result\":\"fail\"");
      break;
  }
}

}  // namespace

Response Site::replacement(const Fault& fault, const Request& request) const {
  Response r;
  switch (fault.kind) {
    case FaultKind::status:
      r = answer(fault.code, render_error_page(fault.code), kHtml);
      break;
    case FaultKind::redirect: {
      const SiteHosts& hosts = hosts_for(request);
      std::string location =
          fault.location.empty() ? hosts.origin(hosts.www) + "/" : fault.location;
      r = answer(fault.code, render_moved(location), kHtml);
      for (const std::string& c : fault.cookies) r.add("Set-Cookie", c);
      r.add("Location", location);
      break;
    }
    case FaultKind::to_https: {
      // The host and port asked for, which serve TLS too; a site host was
      // named, so there is one. The parser refuses line breaks in it.
      const std::string* host = request.header("Host");
      std::string location = "https://";
      if (!request.authority.empty()) {
        location += request.authority;
        location += request.path;
        if (request.target.find('?') != std::string::npos) {
          location += '?';
          location += request.query;
        }
      } else {
        location += host != nullptr ? *host : std::string{};
        location += request.target;
      }
      r = answer(301, "", kHtml);
      r.add("Location", location);
      break;
    }
    case FaultKind::hang:
      r.delivery = Delivery::hang;
      break;
    default:
      r.delivery = Delivery::drop;
      break;
  }
  return r;
}

void Site::alter(const Fault& fault, Response& r) const {
  switch (fault.kind) {
    case FaultKind::delay:
      // Delays add up: faults of 200 and 300 ms hold the answer back 500 ms.
      r.delay_ms += fault.ms;
      break;
    case FaultKind::reset:
      r.delivery = Delivery::reset_mid_body;
      // A negative setting means half the body, so 1000 bytes break off after 500. The minimum of
      // 1 covers bodies of 0 or 1 byte, where half would be 0.
      r.reset_after = fault.after >= 0 ? static_cast<std::size_t>(fault.after)
                                       : std::max<std::size_t>(1, r.body.size() / 2);
      break;
    case FaultKind::big_headers: {
      std::size_t n = 1;
      // The head is serialized anew each round to measure its real size. The loop stops once it is
      // over the limit, so a head already larger gets no padding, and the excess is at most one
      // padding header.
      while (serialize_head(r, true, false).size() <= fault.bytes) {
        r.add("X-Trial-Padding-" + std::to_string(n++), std::string(200, 'p'));
      }
      break;
    }
    case FaultKind::cookie_case: {
      bool any = false;
      for (const Header& h : r.headers) any = any || iequals(h.name, "Set-Cookie");
      // The fault tests the spelling of the header name, so there must be a cookie to carry it:
      // the fault's own, or a fixed one when it brings none.
      if (!any) {
        std::vector<std::string> cookies = fault.cookies;
        if (cookies.empty()) cookies.push_back("trial_case=1; Path=/");
        for (const std::string& c : cookies) r.add("Set-Cookie", c);
      }
      for (Header& h : r.headers) {
        // Only headers present now are renamed; a cookie added by a later fault keeps its usual
        // spelling.
        if (iequals(h.name, "Set-Cookie")) h.name = fault.name;
      }
      break;
    }
    case FaultKind::cookies:
      for (const std::string& c : fault.cookies) r.add("Set-Cookie", c);
      break;
    case FaultKind::empty:
      // Status and headers stay as they were; only the content goes.
      r.body.clear();
      break;
    case FaultKind::big_body: {
      // Blank lines: they hold no marker the program looks for.
      const std::string_view filler = "                              \r\n";
      // The last piece is cut to what is left, so the padding is exactly fault.bytes long, and it
      // goes behind the existing body.
      std::string pad;
      pad.reserve(fault.bytes);
      while (pad.size() < fault.bytes) pad.append(filler.substr(0, fault.bytes - pad.size()));
      r.body += pad;
      break;
    }
    case FaultKind::picture_size:
      // The result is not checked: a body in none of the four picture formats only returns false
      // here.
      declare_picture_size(r.body, fault.width, fault.height);
      break;
    case FaultKind::markup:
      change_markup(fault.change, r.body);
      break;
    default:
      break;
  }
}

}  // namespace trialsim
