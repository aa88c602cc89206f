#include "trialsim/site.h"

#include <chrono>
#include <ctime>
#include <random>

#include "trialsim/answers.h"
#include "trialsim/text.h"

namespace trialsim {

namespace {

// GET and HEAD share a handler; anything else is told what is allowed.
bool method_is(const Request& r, std::string_view allowed, Response& refusal) {
  // Only "GET" stands for two methods. The refusal is written only on a mismatch, so callers may
  // return it only after false.
  bool ok = allowed == "GET" ? (r.method == "GET" || r.method == "HEAD") : r.method == allowed;
  if (!ok) {
    refusal = answer(405, "405 Method Not Allowed\n", kText);
    refusal.add("Allow", allowed == "GET" ? "GET, HEAD" : std::string(allowed));
  }
  return ok;
}

// "/<prefix><digits><suffix>" gives the number, else -1.
long number_between(std::string_view path, std::string_view prefix, std::string_view suffix) {
  // Using <= demands at least one character between prefix and suffix, and keeps the lengths
  // subtracted below from wrapping. "/list-12.html" leaves "12", while "/list-.html" gives -1.
  if (path.size() <= prefix.size() + suffix.size()) return -1;
  if (path.substr(0, prefix.size()) != prefix) return -1;
  if (path.substr(path.size() - suffix.size()) != suffix) return -1;
  std::string_view digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  // Nine digits give at most 999999999, which fits a long even where that has 32 bits.
  if (digits.size() > 9) return -1;
  auto n = parse_unsigned(digits);
  return n ? static_cast<long>(*n) : -1;
}

bool is_form(const Request& r) {
  // Only the start is compared, so a type followed by "; charset=UTF-8" still counts as a form.
  const std::string* type = r.header("Content-Type");
  return type != nullptr && istarts_with(*type, "application/x-www-form-urlencoded");
}

// A body of another type reads as a form with no fields, so handlers report a missing field or key
// instead of failing on the type.
Pairs form_of(const Request& r) { return is_form(r) ? parse_form(r.body) : Pairs{}; }

// jQuery<digits>_<13 digits>, the shape the site's own pages generate.
bool valid_callback(std::string_view cb) {
  // apply writes this name unescaped in front of its JSON, so the whole text must fit the shape.
  // In "jQuery17_1234567890123" the underscore is at 8, "17" precedes it, and 22 - 8 - 1 = 13
  // digits follow.
  if (cb.substr(0, 6) != "jQuery") return false;
  std::size_t underscore = cb.find('_');
  if (underscore == std::string_view::npos || underscore == 6) return false;
  return all_digits(cb.substr(6, underscore - 6)) && cb.size() - underscore - 1 == 13 &&
         all_digits(cb.substr(underscore + 1));
}

// Only the message is escaped; code goes in as it is and must hold nothing that needs escaping. An
// empty code leaves the member out.
std::string json_answer(bool success, std::string_view code, std::string_view message) {
  std::string out = success ? "{\"success\":true" : "{\"success\":false";
  if (!code.empty()) out += ",\"code\":\"" + std::string(code) + "\"";
  out += ",\"msg\":\"" + json_escape(message) + "\"}";
  return out;
}

// Cookies the site sets over TLS are for TLS only, as a site served over
// https marks them; over plain HTTP they stay as they always were.
std::string_view secure_mark(const Request& r) { return r.tls ? "; Secure" : ""; }

// These words equal the host labels that label_of returns. The item handlers compare the two,
// which ties an item to the host of its kind.
std::string_view kind_label(Kind kind) {
  switch (kind) {
    case Kind::ordinary:
      return "detail";
    case Kind::brand:
      return "brand";
    case Kind::platinum:
      return "vip";
  }
  return "";
}

}  // namespace

Site::Site(SiteConfig config, int port)
    : config_(std::move(config)),
      port_(port),
      hosts_(SiteHosts::make(config_.domain, port)),
      tls_hosts_(SiteHosts::make(config_.domain, port, "https")),
      catalog_(config_.catalog),
      pictures_(config_.catalog.seed),
      secret_((static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}()) {
}

std::string Site::label_of(std::string_view host) const {
  if (host == config_.domain) return "www";
  for (std::string_view label : {"login", "list", "detail", "brand", "vip", "www"}) {
    // The length test comes first so that indexing at label.size() stays inside the host. For
    // "vip.trial.localhost" it is 3 + 1 + 15 = 19.
    if (host.size() == label.size() + 1 + config_.domain.size() &&
        host.substr(0, label.size()) == label && host[label.size()] == '.' &&
        host.substr(label.size() + 1) == config_.domain) {
      return std::string(label);
    }
  }
  return {};
}

void Site::refused(long conn_id, bool tls, std::string_view raw) { log_.append(conn_id, tls, raw); }

void Site::tls_event(TlsEvent event) {
  switch (event) {
    case TlsEvent::handshake:
      ++handshakes_;
      break;
    case TlsEvent::resumed:
      ++handshakes_;
      ++resumed_handshakes_;
      break;
    case TlsEvent::failed_handshake:
      ++failed_handshakes_;
      break;
    case TlsEvent::unused:
      ++unused_sessions_;
      break;
  }
}

Response Site::handle(Request& request) {
  std::string host = request.host_name();
  if (host.rfind("control.", 0) == 0) return control(request);
  log_.append(request.conn_id, request.tls, request.raw);
  std::string label = label_of(host);
  if (label.empty()) return not_found("unknown host '" + host + "'");

  std::vector<Fault> hits = faults_.take(label, request.method, request.target, request.tls);
  const Fault* replacing = nullptr;
  for (const Fault& f : hits) {
    if (f.replaces_answer()) {
      replacing = &f;
      break;
    }
  }
  Response response =
      replacing != nullptr ? replacement(*replacing, request) : route(label, request);
  for (const Fault& f : hits) {
    if (!f.replaces_answer()) alter(f, response);
  }
  return response;
}

Response Site::route(const std::string& label, const Request& request) {
  const std::string& path = request.path;
  Response refusal;
  if (label == "www") {
    if (path != "/" && path != "/index.html") return not_found("no such page");
    return method_is(request, "GET", refusal) ? home(request) : refusal;
  }
  if (label == "login") {
    if (path == "/" || path == "/login/") {
      if (path == "/login/" && request.method == "POST") return login_form(request);
      return method_is(request, "GET", refusal) ? login_form(request) : refusal;
    }
    if (path == "/check/")
      return method_is(request, "POST", refusal) ? login_check(request) : refusal;
    if (path == "/logout/") return method_is(request, "GET", refusal) ? logout(request) : refusal;
    return not_found("no such page");
  }
  if (label == "list") {
    if (path == "/") {
      std::string first = list_url(hosts_for(request), {"1", "0", "0", "0", "desc", ""}, 1);
      Response r = answer(302, render_moved(first), kHtml);
      r.add("Location", first);
      return r;
    }
    if (number_between(path, "/list-", ".html") < 0) return not_found("no such page");
    return method_is(request, "GET", refusal) ? list_page(request) : refusal;
  }
  // detail, brand and vip
  if (long id = number_between(path, "/", ".html"); id >= 0) {
    return method_is(request, "GET", refusal) ? item_page(label, request, id) : refusal;
  }
  if (long id = number_between(path, "/data/", "/"); id >= 0) {
    return method_is(request, "GET", refusal) ? data_record(label, id) : refusal;
  }
  if (path.rfind("/pic/", 0) == 0) {
    std::size_t dot = path.rfind('.');
    long id = dot == std::string::npos ? -1 : number_between(path.substr(0, dot), "/pic/", "");
    if (id < 0) return not_found("no such picture");
    return method_is(request, "GET", refusal) ? picture(label, id, path.substr(dot + 1)) : refusal;
  }
  if (label == "vip") {
    if (long id = number_between(path, "/detail/apply/", "/"); id >= 0) {
      return method_is(request, "POST", refusal) ? apply(request, id) : refusal;
    }
  }
  return not_found("no such page");
}

// ---- sessions -------------------------------------------------------------

std::string Site::session_of(const Request& request) const {
  for (const Header& h : request.headers) {
    if (!iequals(h.name, "Cookie")) continue;
    for (const auto& [name, value] : parse_cookie_header(h.value)) {
      // The first cookie of this name decides; if it names no live session, later ones are not
      // tried.
      if (name != kSessionCookie) continue;
      std::lock_guard lock(mutex_);
      return sessions_.count(value) != 0 ? value : std::string{};
    }
  }
  return {};
}

std::string Site::user_of(const Request& request) const {
  // This has to finish before the lock below, because session_of takes the same non-recursive
  // mutex. If the session ends in between, the lookup fails and the user is empty.
  std::string sid = session_of(request);
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(sid);
  return it == sessions_.end() ? std::string{} : it->second.user;
}

std::string Site::open_session(const std::string& user) {
  std::lock_guard lock(mutex_);
  // The counter gives each login its own input to the id. A control reset does not set it back, so
  // ids from before the reset are not derived again.
  ++session_counter_;
  std::string sid = hex_string(mix64(secret_ + session_counter_),
                               mix64(secret_ ^ (session_counter_ * 0x9E3779B97F4A7C15ULL)));
  sessions_[sid] = Session{user, {}};
  return sid;
}

// The key depends only on the secret, the session id and the item id. Nothing is stored: item_page
// and apply compute it separately and must agree. It takes no lock, so it may be called with
// mutex_ held.
std::string Site::cache_key(const std::string& sid, long id) const {
  std::uint64_t h = secret_;
  // Without the cast, a platform with signed char would spread the sign bit of a negative
  // character over the whole hash.
  for (char c : sid) h = mix64(h ^ static_cast<unsigned char>(c));
  std::uint64_t a = mix64(h ^ (static_cast<std::uint64_t>(id) * 0xD1B54A32D192ED03ULL));
  return hex_string(a, mix64(a ^ secret_));
}

std::vector<std::string> Site::login_cookies(const std::string& sid, const std::string& user,
                                             bool persistent, bool secure) const {
  std::string lifetime;
  if (persistent) {
    lifetime = "; Expires=" + http_date(now_seconds() + kCookieMaxAge) +
               "; Max-Age=" + std::to_string(kCookieMaxAge);
  }
  std::string scope = "; Domain=" + config_.domain + "; Path=/";
  std::string_view only_tls = secure ? "; Secure" : "";
  return {std::string(kSessionCookie) + "=" + sid + lifetime + scope + "; HttpOnly" +
              std::string(only_tls),
          std::string(kUserCookie) + "=" + percent_encode(user) + lifetime + scope +
              std::string(only_tls)};
}

// The pointer refers into config_.accounts and holds only while that vector is unchanged. Of two
// accounts with the same name, the first is found.
const Account* Site::find_account(std::string_view name) const {
  for (const Account& a : config_.accounts) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// ---- pages ----------------------------------------------------------------

Response Site::home(const Request& request) {
  return answer(200, render_home(hosts_for(request), user_of(request)), kHtml);
}

Response Site::login_form(const Request& request) {
  const SiteHosts& hosts = hosts_for(request);
  if (request.method != "POST") return answer(200, render_login(hosts, "", ""), kHtml);
  Pairs form = form_of(request);
  std::string user = find_value(form, "username").value_or("");
  std::string password = find_value(form, "password").value_or("");
  const Account* account = find_account(user);
  if (account == nullptr || account->password != password) {
    return answer(200, render_login(hosts, "用户名或密码错误，请重新输入", user), kHtml);
  }
  bool persistent = find_value(form, "remember").value_or("") == "1";
  std::string home = hosts.origin(hosts.www) + "/";
  Response r = answer(302, render_moved(home), kHtml);
  for (std::string& c : login_cookies(open_session(user), user, persistent, request.tls)) {
    r.add("Set-Cookie", std::move(c));
  }
  r.add("Location", home);
  return r;
}

Response Site::login_check(const Request& request) {
  // The login script appends "?_" and a 13-digit timestamp.
  if (request.query.size() != 14 || request.query[0] != '_' ||
      !all_digits(std::string_view(request.query).substr(1))) {
    return answer(400, json_answer(false, "BAD_REQUEST", "请求格式错误"), kJson);
  }
  Pairs form = form_of(request);
  for (std::string_view field : {"username", "password", "vcode", "remember", "to"}) {
    if (!find_value(form, field)) {
      return answer(200, json_answer(false, "BAD_REQUEST", "缺少参数 " + std::string(field)),
                    kJson);
    }
  }
  std::string user = *find_value(form, "username");
  const Account* account = find_account(user);
  if (account == nullptr) {
    return answer(200, json_answer(false, "NO_SUCH_USER", "用户不存在"), kJson);
  }
  if (account->password != *find_value(form, "password")) {
    return answer(200, json_answer(false, "WRONG_PASSWORD", "用户名或密码错误"), kJson);
  }
  bool persistent = *find_value(form, "remember") == "1";
  const SiteHosts& hosts = hosts_for(request);
  std::string body = "{\"success\":true,\"msg\":\"登录成功\",\"url\":\"" +
                     hosts.origin(hosts.www) + "/\"}";
  Response r = answer(200, body, kJson);
  for (std::string& c : login_cookies(open_session(user), user, persistent, request.tls)) {
    r.add("Set-Cookie", std::move(c));
  }
  return r;
}

Response Site::logout(const Request& request) {
  std::string sid = session_of(request);
  if (!sid.empty()) {
    std::lock_guard lock(mutex_);
    sessions_.erase(sid);
  }
  const SiteHosts& hosts = hosts_for(request);
  std::string home = hosts.origin(hosts.www) + "/";
  Response r = answer(302, render_moved(home), kHtml);
  std::string gone =
      "=deleted; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Max-Age=0; Domain=" + config_.domain +
      "; Path=/";
  std::string only_tls(secure_mark(request));
  r.add("Set-Cookie", std::string(kSessionCookie) + gone + "; HttpOnly" + only_tls);
  r.add("Set-Cookie", std::string(kUserCookie) + gone + only_tls);
  r.add("Location", home);
  return r;
}

Response Site::list_page(const Request& request) {
  long page = number_between(request.path, "/list-", ".html");
  Pairs q = parse_form(request.query);
  ListQuery query{find_value(q, "type").value_or(""),      find_value(q, "posfree").value_or(""),
                  find_value(q, "try_order").value_or(""), find_value(q, "cate").value_or(""),
                  find_value(q, "sort").value_or(""),      find_value(q, "keyword").value_or("")};
  ListPage list = catalog_.page(query, page);
  return answer(200, render_list(hosts_for(request), query, page, list), kHtml);
}

Response Site::item_page(const std::string& label, const Request& request, long id) {
  auto item = catalog_.item(id);
  if (!item || kind_label(item->kind) != label) {
    return not_found("no such item");
  }
  std::string sid = session_of(request);
  std::string key;
  std::string user;
  {
    std::lock_guard lock(mutex_);
    // A logout between the two looks may have ended the session.
    if (auto it = sessions_.find(sid); it != sessions_.end()) {
      it->second.viewed.insert(id);
      user = it->second.user;
      key = cache_key(sid, id);
    }
  }
  Response r = answer(200, render_item(hosts_for(request), *item, key, user), kHtml);
  if (!key.empty()) {
    r.add("Set-Cookie", std::string(kKeyCookie) + "=" + key + "; Domain=" + config_.domain +
                            "; Path=/" + std::string(secure_mark(request)));
  }
  return r;
}

Response Site::data_record(const std::string& label, long id) {
  auto item = catalog_.item(id);
  if (!item || kind_label(item->kind) != label) {
    return answer(404, json_answer(false, "NO_SUCH_ITEM", "试用不存在"), kJson);
  }
  return answer(200, render_data(*item), kJson);
}

Response Site::picture(const std::string& label, long id, std::string_view extension) {
  auto item = catalog_.item(id);
  // The extension must be that of the item's own format; asking for the same picture in another
  // format is a 404.
  if (!item || kind_label(item->kind) != label ||
      extension != picture_extension(item->picture_format)) {
    return not_found("no such picture");
  }
  Response r = answer(200, pictures_.bytes(item->picture_format, item->picture_variant),
                      picture_content_type(item->picture_format));
  for (Header& h : r.headers) {
    if (h.name == "Cache-Control") h.value = "max-age=86400";
  }
  return r;
}

Response Site::apply(const Request& request, long id) {
  // The checks run in a fixed order: callback, login, item, form key and view, key cookie,
  // duplicate. The first to fail names the code. Once the callback is valid, refusals are also
  // status 200, with the error inside the wrapped JSON.
  std::string callback = find_value(parse_form(request.query), "callback").value_or("");
  if (!valid_callback(callback)) {
    return answer(400, json_answer(false, "BAD_CALLBACK", "请求格式错误"), kJson);
  }
  auto jsonp = [&](bool success, std::string_view code, std::string_view message) {
    return answer(200, callback + "(" + json_answer(success, code, message) + ")",
                  "application/javascript; charset=utf-8");
  };
  std::string sid = session_of(request);
  if (sid.empty()) return jsonp(false, "NOT_LOGIN", "请先登录");
  if (!catalog_.item(id)) return jsonp(false, "NO_SUCH_ITEM", "试用不存在");

  std::string expected = cache_key(sid, id);
  auto sent = find_value(form_of(request), "cache_key");
  std::string cookie_key;
  for (const Header& h : request.headers) {
    if (!iequals(h.name, "Cookie")) continue;
    for (const auto& [name, value] : parse_cookie_header(h.value)) {
      if (name == kKeyCookie && cookie_key.empty()) cookie_key = value;
    }
  }
  // Locked only now, since session_of locks for itself. The session is looked up again because a
  // logout may have ended it meanwhile.
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(sid);
  if (found == sessions_.end()) return jsonp(false, "NOT_LOGIN", "请先登录");
  Session& session = found->second;
  if (!sent || *sent != expected || session.viewed.count(id) == 0) {
    return jsonp(false, "BAD_CACHE_KEY", "页面已过期，请刷新后重试");
  }
  if (cookie_key != expected) return jsonp(false, "BAD_KEY_COOKIE", "页面已过期，请刷新后重试");
  // The pair is keyed by user, not by session, so logging in again does not allow a second
  // application. emplace reports false for a pair already there.
  if (!applied_.emplace(session.user, id).second) {
    return jsonp(false, "ALREADY_APPLIED", "您已申请过该试用");
  }
  // applied_ only answers whether a pair exists; this list keeps the order of acceptance for the
  // control host.
  applications_.emplace_back(session.user, id);
  return jsonp(true, "", "申请成功，请等待审核");
}

}  // namespace trialsim
