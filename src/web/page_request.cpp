#include "web/page_request.h"

#include "transport/http_transport.h"
#include "platform/secret.h"
#include "web/text/text_ops.h"
#include "web/text/url.h"

namespace tp::web {
namespace {

// A header value as sent: CR, LF and NUL dropped. The cookie text and the
// address come from the site, and one line break in them would let it add
// lines of its own to the request.
void append_header_value(std::string& out, std::string_view value) {
  for (const char c : value) {
    if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
  }
}

// The lines of a raw header block, in order, until `take` returns true. The
// block is the server's bytes, not GBK text: lines end at every CR or LF
// byte, so no byte before a line end can swallow it and a bare CR cannot
// carry the rest of its line into a header.
template <class Take>
void for_each_line(std::string_view header_block, Take take) {
  std::size_t pos = 0;
  while (pos < header_block.size()) {
    std::size_t end = header_block.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = header_block.size();
    if (take(header_block.substr(pos, end - pos))) return;
    pos = end + 1;
  }
}

constexpr std::string_view set_cookie = "Set-Cookie:";

}  // namespace

std::string CookieTextRef::copy_for(bool secure) const {
  if (shared_) return shared_->copy_for(secure);
  return text_ ? *text_ : std::string();
}

std::string CookieTextRef::merge(std::string update, const SecureNames& secure) const {
  if (shared_) return shared_->merge(std::move(update), secure);
  if (text_) return merge_cookies(*text_, update);
  return {};
}

// --- request building ------------------------------------------------------

std::string user_agent_of(std::string_view extra_headers) {
  constexpr std::string_view name = "User-Agent:";
  const int at = text_find(extra_headers, name, 1, true);
  if (at == -1) return default_user_agent;
  const std::string_view rest = extra_headers.substr(static_cast<std::size_t>(at - 1) + name.size());
  const int end = text_find(rest, "\r\n");
  return text_trim(end == -1 ? rest : rest.substr(0, static_cast<std::size_t>(end - 1)));
}

std::string request_header_text(std::string_view extra_headers, std::string_view url,
                                std::string_view cookies) {
  // The presence tests respect case on purpose: 'accept: x' still gets the
  // default Accept line, as the site has always seen it.
  std::string text(extra_headers);
  if (text.empty()) {
    text = "Accept: */*";
  } else if (text_find(text, "Accept:") == -1) {
    text += "\r\nAccept: */*";
  }
  if (text_find(text, "Referer:") == -1) {
    text += "\r\nReferer: ";
    append_header_value(text, url);
  }
  if (text_find(text, "Accept-Language:") == -1) text += "\r\nAccept-Language: zh-cn";
  if (text_find(text, "Content-Type:") == -1) text += "\r\nContent-Type: application/x-www-form-urlencoded";
  if (!cookies.empty()) {
    text += "\r\nCookie: ";
    append_header_value(text, cookies);
  }
  return text;
}

std::string harvest_cookies(std::string_view header_block) {
  std::string cookies;
  for_each_line(header_block, [&](std::string_view line) {
    // Only a Set-Cookie header, not a line that merely mentions one.
    if (line.substr(0, set_cookie.size()) != set_cookie) return false;
    if (text_find(line, ";") == -1) {
      cookies += text_trim(text_replace(line, set_cookie, "", false));
    } else {
      // Name and value only: attributes such as path and expiry are dropped.
      cookies += text_trim(text_between(line, set_cookie, ";"));
    }
    cookies += "; ";
    return false;
  });
  if (!cookies.empty()) cookies.resize(cookies.size() - 2);
  return cookies;
}

SecureNames harvest_secure_names(std::string_view header_block) {
  SecureNames names;
  for_each_line(header_block, [&](std::string_view line) {
    if (line.substr(0, set_cookie.size()) != set_cookie) return false;
    const std::string_view value = line.substr(set_cookie.size());
    const std::size_t semicolon = value.find(';');
    if (semicolon == std::string_view::npos) return false;
    for (const std::string& attribute : text_split(value.substr(semicolon + 1), ";")) {
      if (text_lower(text_trim(attribute)) == "secure") {
        names.insert(cookie_name(value.substr(0, semicolon)));
        break;
      }
    }
    return false;
  });
  return names;
}

std::string header_value(std::string_view header_block, std::string_view name) {
  constexpr std::size_t longest = 300;
  std::string value;
  for_each_line(header_block, [&](std::string_view line) {
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        text_lower(line.substr(0, name.size())) != text_lower(name)) {
      return false;
    }
    for (const char c : text_trim(line.substr(name.size() + 1))) {
      if (value.size() == longest) break;
      if (c > 0x20 && c < 0x7f) value += c;
    }
    return true;
  });
  return value;
}

int status_code(std::string_view header_block) {
  if (header_block.substr(0, 5) != "HTTP/") return 0;
  const std::size_t space = header_block.find(' ');
  if (space == std::string_view::npos || header_block.size() < space + 4) return 0;
  int code = 0;
  for (const char c : header_block.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  // Three digits and then the end of the code.
  if (header_block.size() > space + 4 && header_block[space + 4] != ' ' && header_block[space + 4] != '\r') return 0;
  return code;
}

// --- the exchange ----------------------------------------------------------

int Response::status() const { return status_code(headers); }

Response fetch_page(const Request& r, std::stop_token stop) {
  platform::HttpTransport* transport = platform::http_transport();
  if (!transport) return {};

  platform::HttpRequest request;
  request.verb = r.method == Method::post ? "POST" : "GET";
  request.secure = is_secure_url(r.url);
  request.host = url_host(r.url, false);
  request.port = url_port(r.url);
  request.path = url_path(r.url);
  request.url = std::string(r.url);
  request.user_agent = user_agent_of(r.extra_headers);
  // A present cookie text, even an empty one, keeps the system store out.
  request.use_cookie_store = !r.cookies;
  request.header_text =
      request_header_text(r.extra_headers, r.url, r.cookies ? r.cookies.copy_for(request.secure) : std::string());
  if (r.method == Method::post) {
    request.body = std::string(r.body);
    request.has_body = true;
  }
  request.stop = std::move(stop);

  platform::HttpResponse answer = transport->perform(request);
  // A login's body holds the password.
  platform::wipe(request.body);
  if (!answer.opened) return {};

  Response response;
  // One spelling of the header name, however the server wrote it. The whole
  // block is kept whatever its size, so a long answer keeps its cookies.
  response.headers = text_replace(answer.headers, "Set-Cookie", "Set-Cookie", false);
  // Also when the answer set none, so the text comes back in normal form.
  if (r.cookies) r.cookies.merge(harvest_cookies(response.headers), harvest_secure_names(response.headers));
  response.body = std::move(answer.body);
  response.failure = std::move(answer.failure);
  response.final_url = std::move(answer.final_url);
  return response;
}

}  // namespace tp::web
