#include "site/account_login.h"

#include "site/site_address.h"

#include "platform/secret.h"
#include "site/list_schema.h"
#include "web/page_request.h"
#include "web/text/clock_text.h"
#include "codepage/gbk_literal.h"
#include "web/text/text_ops.h"
#include "web/text/url.h"

namespace tp::site {

using platform::Secret;
using codepage::gbk;

namespace {

std::string encode(std::string_view text) { return web::url_encode(text, true, true); }

}  // namespace

std::string login_url(const Settings& settings, std::string_view timestamp) {
  std::string path = "/check/?_";
  path += timestamp;
  return site_url(settings, settings.login_host, path);
}

std::string login_body(std::string_view name, std::string_view password, const Settings& settings) {
  // Values are encoded before they are joined, so an & or = typed into a password cannot split the
  // form into other fields.
  const Secret encoded_password(encode(password));
  const std::string encoded_name = encode(name);
  const std::string to = encode(settings.site_home_url);
  static constexpr std::string_view name_key = "username=", password_key = "&password=",
                                    rest = "&vcode=&remember=1&to=";
  // Sized once, so no growth leaves a copy of the password behind.
  std::string body;
  body.reserve(name_key.size() + encoded_name.size() + password_key.size() + encoded_password.get().size() +
               rest.size() + to.size());
  body.append(name_key).append(encoded_name).append(password_key).append(encoded_password.get());
  body.append(rest).append(to);
  return body;
}

std::string login_headers(const Settings& settings) {
  return "Host: " + settings.login_host +
         "\r\nConnection: keep-alive"
         "\r\nAccept: */*"
         "\r\nOrigin: " +
         site_origin(settings, settings.login_host) +
         "\r\nX-Requested-With: XMLHttpRequest"
         "\r\nContent-Type: application/x-www-form-urlencoded; charset=UTF-8"
         "\r\nReferer: " +
         site_url(settings, settings.login_host, "/");
}

// Matches plain text rather than parsing JSON: a space after the colon would miss the success
// test. Success is tested first and wins; an empty or unrecognised answer counts as failed.
std::string login_outcome(std::string_view answer) {
  if (web::text_find(answer, "success\":true") != -1) return gbk(texts::login_ok);
  if (web::text_find(answer, "WRONG_PASSWORD") != -1) return gbk(texts::login_wrong_password);
  return gbk(texts::login_failed);
}

std::string post_login(std::string_view name, std::string_view password, const Settings& settings,
                       std::stop_token stop) {
  const Secret body(login_body(name, password, settings));
  const std::string url = login_url(settings, web::timestamp_text(false));
  const std::string answer = web::text_of_bytes(
      web::fetch_page(web::post(url, body.get(), &web::session_cookies(), login_headers(settings)), std::move(stop))
          .body);
  return login_outcome(answer);
}

}  // namespace tp::site
