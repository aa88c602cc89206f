// The Set-Cookie header's value as cookies.
#pragma once

#include <QList>
#include <QNetworkCookie>
#include <string>

namespace tp::platform::qt {

// Qt's parse of one Set-Cookie value, the same cookie, with a quick way for
// the usual form (a plain name and value, Domain, Path, Secure, HttpOnly, an
// expiry as whole seconds or in the fixed date form servers send, "Sun, 06
// Nov 1994 08:49:37 GMT"): Qt's general parse, its date parse above all,
// costs more than the rest of an answer's handling. Anything else goes to Qt.
QList<QNetworkCookie> parse_set_cookie(const std::string& value);

}  // namespace tp::platform::qt
