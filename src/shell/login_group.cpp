#include "shell/login_group.h"

#include <memory>

#include "codepage/gbk_literal.h"
#include "platform/secret.h"
#include "site/account_login.h"
#include "site/list_schema.h"

namespace tp::shell {

namespace names = site::names;
namespace texts = site::texts;
using codepage::gbk;
using platform::Secret;

std::function<void(platform::Controls&, platform::Run&)> account_login(platform::Controls& controls,
                                                                       const site::Settings& settings) {
  std::string name;
  auto password = std::make_shared<std::string>();
  controls.atomically([&](platform::Controls& c) {
    c.set_text(names::login_state_label, gbk(texts::logging_in.data()));
    name = c.text(names::user_edit);
    *password = c.text(names::password_edit);
  });
  // Shared by every copy of the task and wiped when the last one goes.
  std::shared_ptr<Secret> secret(new Secret(std::move(*password)));
  platform::wipe(*password);
  return [name = std::move(name), secret, settings](platform::Controls& c, platform::Run& run) {
    const std::string outcome = site::post_login(name, secret->get(), settings, run.token());
    if (run.stop_requested()) return;
    c.set_text(names::login_state_label, gbk(texts::login_state_prefix) + outcome);
  };
}

}  // namespace tp::shell
