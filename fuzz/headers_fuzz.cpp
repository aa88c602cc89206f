// The answer's header block and the next request built from it: whatever the
// server sends, no line it sends can be added to a request, and the address
// splitters stay inside the address.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "web/cookies.h"
#include "web/page_request.h"
#include "web/text/text_ops.h"
#include "web/text/url.h"

namespace {

using namespace tp::web;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

// The lines of a header text: separated by CR LF, none holding CR, LF or NUL.
void check_lines(std::string_view text, std::size_t lines_from_caller) {
  std::size_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      require(i + 1 < text.size() && text[i + 1] == '\n');
      ++lines;
      ++i;
    } else {
      require(c != '\n' && c != '\0');
    }
  }
  // The caller's lines, at most four defaults and the cookie line.
  require(lines <= lines_from_caller + 5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string url = in.ConsumeRandomLengthString(300);
  const std::string block = in.ConsumeRemainingBytesAsString();

  // As fetch_page reads an answer.
  const std::string headers = text_replace(block, "Set-Cookie", "Set-Cookie", false);
  std::string cookies = harvest_cookies(headers);
  std::string session = "sid=1; a=2";
  merge_cookies(session, cookies);

  check_lines(request_header_text("Host: h", url, session), 1);
  check_lines(request_header_text("", url, cookies), 1);
  check_lines(request_header_text("", block, block), 1);

  const std::string host = url_host(url, true);
  require(text_lower(host) == host);
  require(host.size() <= url.size() + 8);
  const int port = url_port(url);
  (void)port;
  const std::string path = url_path(url);
  require(path == "/" || url.find(path) != std::string::npos);
  (void)user_agent_of(block);
  (void)is_secure_url(url);
  return 0;
}
