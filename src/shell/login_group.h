// The window's side of the account login: the login group's button.
#pragma once

#include <functional>

#include "controls/controls.h"
#include "platform/run.h"
#include "site/site_settings.h"

namespace tp::shell {

// The click on the login button, on the window thread: shows that the login
// runs, reads name and password, and returns the task that posts them and
// shows the outcome. Every copy of the password this program makes is
// overwritten before it is freed: the text read from the control (and the
// UTF-8 form a window's line edit hands over), its UTF-8 and percent-encoded
// forms, the form body, the request's body. Beyond reach: the line edit's
// own text, libcurl's send buffer and the kernel's.
std::function<void(platform::Controls&, platform::Run&)> account_login(platform::Controls& controls,
                                                                       const site::Settings& settings);

}  // namespace tp::shell
