// Account login: signs the member in with a name and password by the site's
// script login, instead of through the browser.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "site/site_settings.h"

namespace tp::site {

std::string login_url(const Settings& settings, std::string_view timestamp);
// The form body; name and password percent-encoded as UTF-8.
std::string login_body(std::string_view name, std::string_view password, const Settings& settings);
// The seven header lines of the login, joined by CR LF.
std::string login_headers(const Settings& settings);
// "登陆成功", "密码错误" or "登陆失败" for the answer's text.
std::string login_outcome(std::string_view answer);

// The exchange: posts name and password with the session cookies, merges the
// answer's cookies into them whatever the outcome, and returns the outcome.
std::string post_login(std::string_view name, std::string_view password, const Settings& settings,
                       std::stop_token stop = {});

}  // namespace tp::site
