/*
 * Turns a rule written like a query string into a Fault, and keeps the active faults in a list
 * that each request is matched against. Parsing finds the kind first, because the kind sets the
 * defaults and decides which other parameters are allowed; bad input comes back as an error text
 * in the variant. FaultSet numbers the parsed faults, and take() hands copies of the matching ones
 * to the caller. One mutex guards the list and the id counter, so matching, counting a use and
 * dropping a spent fault happen as one step even when requests run in parallel.
 */
#include "trialsim/faults.h"

#include <algorithm>

#include "trialsim/text.h"

namespace trialsim {

namespace {

struct KindName {
  FaultKind kind;
  std::string_view name;
};

// Read in both directions, by parse_fault() and by kind_name(). A kind without a row here cannot
// be requested, and its name comes out as "?".
constexpr KindName kKinds[] = {
    {FaultKind::delay, "delay"},
    {FaultKind::reset, "reset"},
    {FaultKind::status, "status"},
    {FaultKind::big_headers, "big-headers"},
    {FaultKind::cookie_case, "cookie-case"},
    {FaultKind::cookies, "cookies"},
    {FaultKind::empty, "empty"},
    {FaultKind::redirect, "redirect"},
    {FaultKind::hang, "hang"},
    {FaultKind::drop, "drop"},
    {FaultKind::big_body, "big-body"},
    {FaultKind::picture_size, "picture-size"},
    {FaultKind::markup, "markup"},
    {FaultKind::to_https, "to_https"},
};

struct ChangeName {
  MarkupChange change;
  std::string_view name;
};

// The error texts for change= in parse_fault() list these names by hand, so a new row has to be
// added there too.
constexpr ChangeName kChanges[] = {
    {MarkupChange::block, "block"},
    {MarkupChange::count, "count"},
    {MarkupChange::cache_key, "cache_key"},
    {MarkupChange::advance, "advance"},
    {MarkupChange::answer, "answer"},
};

constexpr std::string_view kHostLabels[] = {"login", "list", "detail", "brand", "vip", "www"};

// Built on the first call and shared afterwards; callers copy it. The three values differ in their
// attributes on purpose: a fixed expiry, HttpOnly, and Max-Age with SameSite.
const std::vector<std::string>& default_cookies() {
  static const std::vector<std::string> cookies = {
      "trial_a=1; Path=/; Expires=Wed, 01 Jan 2031 00:00:00 GMT",
      "trial_b=two; Path=/; HttpOnly",
      "trial_c=3; Max-Age=3600; Path=/; SameSite=Lax",
  };
  return cookies;
}

// Both bounds are inclusive, and out is written only on success. With 400 to 599, "599" passes and
// "600" returns false.
bool number_param(std::string_view value, long low, long high, long& out) {
  auto n = parse_unsigned(value);
  if (!n || static_cast<long>(*n) < low || static_cast<long>(*n) > high) return false;
  out = static_cast<long>(*n);
  return true;
}

}  // namespace

// A kind not listed here counts as altering the answer. reset is such a kind, since part of the
// body is still sent.
bool Fault::replaces_answer() const {
  return kind == FaultKind::status || kind == FaultKind::redirect || kind == FaultKind::hang ||
         kind == FaultKind::drop || kind == FaultKind::to_https;
}

std::string_view kind_name(FaultKind kind) {
  for (const KindName& k : kKinds) {
    if (k.kind == kind) return k.name;
  }
  return "?";
}

std::variant<Fault, std::string> parse_fault(std::string_view rule) {
  Fault f;
  f.rule = rule;
  Pairs pairs = parse_form(rule);
  // Looked up ahead of the loop so that the order of parameters does not matter:
  // "ms=300&kind=delay" equals "kind=delay&ms=300".
  auto kind = find_value(pairs, "kind");
  if (!kind) return std::string("a fault needs kind=");
  auto found = std::find_if(std::begin(kKinds), std::end(kKinds),
                            [&](const KindName& k) { return k.name == *kind; });
  if (found == std::end(kKinds)) return "unknown fault kind '" + *kind + "'";
  f.kind = found->kind;
  f.code = f.kind == FaultKind::redirect ? 302 : 500;
  // 10u << 20 is 10485760 bytes. Set before the loop, so a bytes= parameter still overrides it.
  if (f.kind == FaultKind::big_body) f.bytes = 10u << 20;

  // Fault::change already defaults to block, so its value cannot tell whether change= was given;
  // this flag can.
  bool changed = false;
  // A repeated parameter overwrites the earlier value, except cookie=, which adds one more cookie
  // each time.
  for (const auto& [key, value] : pairs) {
    long n = 0;
    if (key == "kind") {
      continue;
    } else if (key == "host") {
      bool known = value == "*" || std::find(std::begin(kHostLabels), std::end(kHostLabels),
                                             value) != std::end(kHostLabels);
      if (!known) return "unknown host label '" + value + "'";
      // take() reads an empty host as every host, so "*" is stored that way.
      f.host = value == "*" ? "" : value;
    } else if (key == "path") {
      f.path = value;
    } else if (key == "method") {
      f.method = value;
    } else if (key == "times") {
      if (!number_param(value, 0, 1'000'000, n)) return std::string("times= wants a count");
      f.times = static_cast<int>(n);
    } else if (key == "ms" && f.kind == FaultKind::delay) {
      if (!number_param(value, 0, 600'000, n)) return std::string("ms= wants 0 to 600000");
      f.ms = static_cast<int>(n);
    } else if (key == "after" && f.kind == FaultKind::reset) {
      if (!number_param(value, 0, 100'000'000, n)) return std::string("after= wants a byte count");
      f.after = n;
    } else if (key == "code" && f.kind == FaultKind::status) {
      if (!number_param(value, 400, 599, n)) return std::string("code= wants 400 to 599");
      f.code = static_cast<int>(n);
    } else if (key == "code" && f.kind == FaultKind::redirect) {
      // The range alone would let through 300, 304, 305 and 306, which are not the plain redirects
      // wanted here.
      if (!number_param(value, 300, 308, n) || n == 300 || n == 304 || n == 305 || n == 306) {
        return std::string("code= wants 301, 302, 303, 307 or 308");
      }
      f.code = static_cast<int>(n);
    } else if (key == "bytes" && f.kind == FaultKind::big_headers) {
      if (!number_param(value, 1, 1'000'000, n)) return std::string("bytes= wants 1 to 1000000");
      f.bytes = static_cast<std::size_t>(n);
    } else if (key == "bytes" && f.kind == FaultKind::big_body) {
      if (!number_param(value, 1, 64L << 20, n)) return std::string("bytes= wants 1 to 67108864");
      f.bytes = static_cast<std::size_t>(n);
    } else if ((key == "width" || key == "height") && f.kind == FaultKind::picture_size) {
      if (!number_param(value, 0, 2'000'000'000, n)) return key + "= wants 0 to 2000000000";
      (key == "width" ? f.width : f.height) = static_cast<std::uint32_t>(n);
    } else if (key == "name" && f.kind == FaultKind::cookie_case) {
      // Only the letter case may vary: "SET-cookie" is accepted, "Cookie" is not.
      if (!iequals(value, "Set-Cookie")) return std::string("name= must spell Set-Cookie");
      f.name = value;
    } else if (key == "location" && f.kind == FaultKind::redirect) {
      // A line break inside the value would end the header line early and start another one in the
      // answer.
      if (value.empty() || has_line_break(value)) return std::string("bad location=");
      f.location = value;
    } else if (key == "cookie" && (f.kind == FaultKind::cookies || f.kind == FaultKind::redirect ||
                                   f.kind == FaultKind::cookie_case)) {
      if (value.empty() || has_line_break(value)) return std::string("bad cookie=");
      f.cookies.push_back(value);
    } else if (key == "change" && f.kind == FaultKind::markup) {
      auto change = std::find_if(std::begin(kChanges), std::end(kChanges),
                                 [&](const ChangeName& c) { return c.name == value; });
      if (change == std::end(kChanges)) return std::string("change= wants block, count, cache_key, advance or answer");
      f.change = change->change;
      changed = true;
    } else {
      // Most branches test the kind as well as the key, so a known parameter on the wrong kind
      // also ends here, such as ms=300 with kind=status.
      return "parameter '" + key + "' does not fit kind=" + *kind;
    }
  }
  if (f.kind == FaultKind::markup && !changed) {
    return std::string("kind=markup needs change=block, count, cache_key, advance or answer");
  }
  // Filled in after the loop, since cookies given in the rule would otherwise be appended to the
  // defaults. The other kinds that take cookie= keep an empty list.
  if (f.kind == FaultKind::cookies && f.cookies.empty()) f.cookies = default_cookies();
  return f;
}

// Ids keep rising after clear(), so an id is not handed out twice by the same set.
int FaultSet::add(Fault fault) {
  std::lock_guard lock(mutex_);
  fault.id = next_id_++;
  faults_.push_back(std::move(fault));
  return faults_.back().id;
}

void FaultSet::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::string FaultSet::describe() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const Fault& f : faults_) {
    out += std::to_string(f.id) + " " + f.rule + " used=" + std::to_string(f.used) + "\n";
  }
  return out;
}

// Every condition must hold for a hit, and an empty host, method or path places no condition. One
// request can hit several faults.
std::vector<Fault> FaultSet::take(std::string_view host_label, std::string_view method,
                                  std::string_view target, bool tls) {
  std::lock_guard lock(mutex_);
  std::vector<Fault> hits;
  for (Fault& f : faults_) {
    // Skipped before the use is counted, so requests that already came over TLS do not spend the
    // fault.
    if (tls && f.kind == FaultKind::to_https) continue;
    if (!f.host.empty() && f.host != host_label) continue;
    if (!f.method.empty() && f.method != method) continue;
    // A plain prefix test: "/list" matches "/list?p=2" and also "/listing". A target shorter than
    // the path never matches.
    if (target.substr(0, f.path.size()) != f.path) continue;
    ++f.used;
    // A copy, because the original may be erased below; its used count already includes this
    // request.
    hits.push_back(f);
  }
  // Done after the loop, as erasing inside it would invalidate the iteration. With times=2 the
  // first hit leaves used=1 and the fault stays; the second makes it 2 and removes it. times=0 is
  // never spent.
  std::erase_if(faults_, [](const Fault& f) { return f.times > 0 && f.used >= f.times; });
  return hits;
}

}  // namespace trialsim
