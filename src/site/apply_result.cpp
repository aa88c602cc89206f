#include "site/apply_result.h"

#include "codepage/printable_text.h"

namespace tp::site {

std::string reason_text(std::string_view reason, std::string_view message) {
  std::string text(reason);
  if (!message.empty()) {
    text += ": ";
    text += message;
  }
  return text;
}

std::string failure_text(const ApplyResult& result) {
  if (result.succeeded) return {};
  return codepage::well_formed_utf8(reason_text(result.reason, result.message));
}

}  // namespace tp::site
