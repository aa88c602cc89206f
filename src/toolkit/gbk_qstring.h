// The toolkit speaks UTF-16; the program's texts are GBK. Convert at the edge.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tp::platform::qt {

QString from_gbk(std::string_view gbk_text);
std::string to_gbk(const QString& text);

}  // namespace tp::platform::qt
