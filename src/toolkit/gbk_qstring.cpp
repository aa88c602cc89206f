/*
 * Converts text between GBK bytes and QString, going by way of UTF-8 in both directions.
 */
#include "toolkit/gbk_qstring.h"

#include <QByteArray>

#include "platform/secret.h"
#include "codepage/codepage.h"
#include "codepage/utf8_to_gbk.h"

namespace tp::platform::qt {

QString from_gbk(std::string_view gbk_text) {
  const std::string utf8 = codepage::gbk_to_utf8(gbk_text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string to_gbk(const QString& text) {
  // Held in a named buffer, not a temporary, so its bytes can be overwritten once the conversion
  // has read them.
  QByteArray utf8 = text.toUtf8();
  std::string gbk = codepage::utf8_to_gbk(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  // The text may be the password of a line edit.
  platform::wipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
  return gbk;
}

}  // namespace tp::platform::qt
