// No positions: UTF-8 to GBK in one pass through a table of every BMP code
// point, byte for byte what the way through UTF-16 (codepage.h) gives.
#pragma once

#include <string>
#include <string_view>

namespace tp::codepage {

std::string utf8_to_gbk(std::string_view text);

}  // namespace tp::codepage
