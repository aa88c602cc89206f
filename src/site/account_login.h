// Account login: signs the member in with a name and password by the site's
// script login, instead of through the browser.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/controls.h"
#include "platform/run.h"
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

// The click on the login button, on the window thread: shows that the login
// runs, reads name and password, and returns the task that posts them and
// shows the outcome. Every copy of the password this program makes is
// overwritten before it is freed: the text read from the control (and the
// UTF-8 form a window's line edit hands over), its UTF-8 and percent-encoded
// forms, the form body, the request's body. Beyond reach: the line edit's
// own text, libcurl's send buffer and the kernel's.
std::function<void(platform::Controls&, platform::Run&)> account_login(
    platform::Controls& controls, const Settings& settings);

}  // namespace tp::site
