// The site's plain answers: a body of a type with the headers every answer
// carries, and the page for what is not there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "trialsim/http_message.h"

namespace trialsim {

inline constexpr std::string_view kHtml = "text/html; charset=utf-8";
inline constexpr std::string_view kJson = "application/json; charset=utf-8";
inline constexpr std::string_view kText = "text/plain; charset=utf-8";

// Seconds since the epoch, for Date headers and cookie expiries.
std::int64_t now_seconds();

Response answer(int status, std::string body, std::string_view type);
Response not_found(std::string_view what);

}  // namespace trialsim
