#include "shell/trust_notices.h"

#include "transport/http_transport.h"

namespace tp::shell {

TrustNotices& trust_notices() {
  // Never destroyed: the program ends by _exit, and a late report must not
  // meet a destroyed object.
  static TrustNotices* notices = new TrustNotices;
  return *notices;
}

void install_trust_notices() {
  TrustNotices& notices = trust_notices();
  platform::set_trust_failure_listener(
      [&notices](const std::string& why) { emit notices.refused(QString::fromStdString(why)); });
}

}  // namespace tp::shell
