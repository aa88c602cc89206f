/*
 * Builds complete replies from a status, a body and its type, stamping each with the current time;
 * not_found goes through answer, so an error carries the same headers as a page.
 */
#include "trialsim/answers.h"

#include <chrono>
#include <cstdint>

#include "trialsim/text.h"

namespace trialsim {

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Content-Length is not among the headers added here.
Response answer(int status, std::string body, std::string_view type) {
  Response r;
  r.status = status;
  r.add("Date", http_date(now_seconds()));
  r.add("Server", "trialsim");
  r.add("Content-Type", std::string(type));
  r.add("Cache-Control", "no-cache");
  r.body = std::move(body);
  return r;
}

Response not_found(std::string_view what) {
  return answer(404, "404 Not Found: " + std::string(what) + "\n", kText);
}

}  // namespace trialsim
