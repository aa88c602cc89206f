// No positions: GBK texts of the program's own UTF-8 literals.
#pragma once

#include <string>

namespace tp::codepage {

// GBK text of a UTF-8 source literal, converted once and cached.
const std::string& gbk(const char* utf8_literal);

}  // namespace tp::codepage
