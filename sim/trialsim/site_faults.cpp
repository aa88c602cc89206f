// How a fault in force replaces or changes the site's answer.
#include <algorithm>

#include "trialsim/answers.h"
#include "trialsim/pages.h"
#include "trialsim/pictures.h"
#include "trialsim/site.h"
#include "trialsim/text.h"

namespace trialsim {

Response Site::replacement(const Fault& fault) const {
  Response r;
  switch (fault.kind) {
    case FaultKind::status:
      r = answer(fault.code, render_error_page(fault.code), kHtml);
      break;
    case FaultKind::redirect: {
      std::string location = fault.location.empty() ? "http://" + hosts_.www + "/" : fault.location;
      r = answer(fault.code, render_moved(location), kHtml);
      for (const std::string& c : fault.cookies) r.add("Set-Cookie", c);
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
      r.delay_ms += fault.ms;
      break;
    case FaultKind::reset:
      r.delivery = Delivery::reset_mid_body;
      r.reset_after = fault.after >= 0 ? static_cast<std::size_t>(fault.after)
                                       : std::max<std::size_t>(1, r.body.size() / 2);
      break;
    case FaultKind::big_headers: {
      std::size_t n = 1;
      while (serialize_head(r, true, false).size() <= fault.bytes) {
        r.add("X-Trial-Padding-" + std::to_string(n++), std::string(200, 'p'));
      }
      break;
    }
    case FaultKind::cookie_case: {
      bool any = false;
      for (const Header& h : r.headers) any = any || iequals(h.name, "Set-Cookie");
      if (!any) {
        std::vector<std::string> cookies = fault.cookies;
        if (cookies.empty()) cookies.push_back("trial_case=1; Path=/");
        for (const std::string& c : cookies) r.add("Set-Cookie", c);
      }
      for (Header& h : r.headers) {
        if (iequals(h.name, "Set-Cookie")) h.name = fault.name;
      }
      break;
    }
    case FaultKind::cookies:
      for (const std::string& c : fault.cookies) r.add("Set-Cookie", c);
      break;
    case FaultKind::empty:
      r.body.clear();
      break;
    case FaultKind::big_body: {
      // Blank lines: they hold no marker the program looks for.
      const std::string_view filler = "                              \r\n";
      std::string pad;
      pad.reserve(fault.bytes);
      while (pad.size() < fault.bytes) pad.append(filler.substr(0, fault.bytes - pad.size()));
      r.body += pad;
      break;
    }
    case FaultKind::picture_size:
      declare_picture_size(r.body, fault.width, fault.height);
      break;
    default:
      break;
  }
}

}  // namespace trialsim
