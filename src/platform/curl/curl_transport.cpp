/*
 * Carries out a request as a chain of hops on libcurl handles that belong to the calling thread.
 * perform() checks the target and then loops: run_hop() builds the header list, resolves the name
 * and drives one transfer, whose callbacks fill a Received. After each hop perform() stores the
 * cookies, then either ends the chain or derives the next Hop from the Location value. A stop sets
 * an atomic flag and wakes the multi handle, so a hop waiting on the network notices it at once.
 */
#include "platform/curl/curl_transport.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "platform/cookie_store.h"
#include "platform/curl/name_lookup.h"
#include "platform/curl/redirect_policy.h"

namespace tp::platform {
namespace {

// Counted from 0, so up to 21 requests go out; a redirect in the last answer is returned, not
// followed.
constexpr int kMaxRedirects = 20;
constexpr long kConnectTimeoutSeconds = 60;
// A transfer that receives nothing for this long ends: a silent server must
// not hold a thread forever.
constexpr long kSilenceSeconds = 60;
// The longest single wait between two looks at the stop flag, should no wakeup arrive.
constexpr long kPollMilliseconds = 1000;

// --- libcurl handles -------------------------------------------------------

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// On failure the list is unchanged and still owned. On success the old pointer has to be released
// before the reset: the head usually stays the same, and reset() would free the list it had just
// been given.
bool append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (!grown) return false;
  (void)list.release();
  list.reset(grown);
  return true;
}

// The caller's lines in their order, byte for byte, then entries that keep
// libcurl from adding lines of its own.
std::optional<Slist> header_list(std::string_view header_text, std::string_view stored_cookies) {
  Slist list;
  bool cookie_sent = false;
  for (std::string_view line : lines_of(header_text)) {
    if (line.empty()) continue;
    std::string entry(line);
    // Stored cookies join the caller's first Cookie line, so that one line carries both: "Cookie:
    // a=1" with "b=2" stored becomes "Cookie: a=1; b=2".
    if (!stored_cookies.empty() && !cookie_sent && starts_with_nocase(line, "Cookie:")) {
      entry += "; ";
      entry += stored_cookies;
      cookie_sent = true;
    }
    const std::size_t colon = entry.find(':');
    if (colon != std::string::npos && ascii_trim(std::string_view(entry).substr(colon + 1)).empty()) {
      // libcurl drops "Name:" as a removal; "Name;" sends it as "Name:".
      entry.resize(colon);
      entry += ';';
    }
    if (!append(list, entry)) return std::nullopt;
  }
  if (!stored_cookies.empty() && !cookie_sent && !append(list, "Cookie: " + std::string(stored_cookies))) {
    return std::nullopt;
  }
  // A name with nothing after the colon suppresses only libcurl's own default line; a line of the
  // same name from the caller is still sent.
  for (const char* removal : {"Accept:", "Expect:", "Content-Type:"}) {
    if (!append(list, removal)) return std::nullopt;
  }
  return list;
}

// The multi handle owns the connection cache: kept for the thread's life, it
// keeps connections open between requests.
struct ThreadHandles {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  // run_hop() has detached the easy handle by now; the multi handle goes last and takes the open
  // connections with it.
  ~ThreadHandles() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

// Built at a thread's first request and closed when the thread ends. Transfers need no lock, as no
// two threads share a handle.
ThreadHandles& thread_handles() {
  thread_local ThreadHandles handles;
  return handles;
}

// What one hop received.
struct Received {
  std::string block;  // the latest header block, normalised to CR LF
  // Set by the blank line that ends a block; perform() discards a block that never got that far.
  bool block_complete = false;
  std::string body;
};

// libcurl passes one header line per call, with its line end and without a terminating NUL.
// Returning anything but n would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<Received*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const bool status_line = line.substr(0, 5) == "HTTP/";
  if (status_line) {
    // A 1xx answer's block is replaced by the one that follows it.
    r->block.clear();
    r->block_complete = false;
  } else if (r->block_complete) {
    return n;  // trailers after the body are no part of the header block
  }
  // A line that came with a bare LF is stored with CR LF too, the only separator lines_of() splits
  // on.
  r->block += line;
  r->block += "\r\n";
  if (line.empty()) r->block_complete = true;
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<Received*>(user)->body.append(data, size * count);
  return size * count;
}

// What can differ from hop to hop; the body bytes and the user agent are read from the HttpRequest
// throughout.
struct Hop {
  std::string verb;
  bool has_body = false;
  std::string header_text;
  Target target;
};

// completed means libcurl finished the transfer, whatever the HTTP status. After failed, perform()
// still returns what had arrived; after stopped, it returns a default response.
enum class HopEnd { completed, failed, stopped };

class CurlTransport : public HttpTransport {
 public:
  // Runs once, while curl_transport() builds its static object, and so before perform() can create
  // a handle.
  CurlTransport() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  HttpResponse perform(const HttpRequest& request) override;

 private:
  HopEnd run_hop(ThreadHandles& handles, const HttpRequest& request, const Hop& hop, CookieStore* store,
                 const std::atomic<bool>& stopped, Received& received, long& status);
};

HopEnd CurlTransport::run_hop(ThreadHandles& handles, const HttpRequest& request, const Hop& hop,
                              CookieStore* store, const std::atomic<bool>& stopped, Received& received,
                              long& status) {
  const Target& t = hop.target;
  // Asked anew for each hop, so cookies set by a redirect answer already go out with the next
  // request.
  const std::string stored = store ? store->cookies_for_url(t.url, true) : std::string();
  std::optional<Slist> headers = header_list(hop.header_text, stored);
  if (!headers) return HopEnd::failed;

  // The URL names only the server. The path travels separately as the request target, because
  // libcurl tidies paths in URLs: "/a/../b" would go out as "/b".
  const std::string connect_url = t.scheme() + "://" + t.host + ":" + std::to_string(t.port) + "/";

  Slist resolved;
  std::string entry;
  // Resolved before the transfer starts, while a stop can still end the wait.
  switch (resolve(t.host, t.port, request.stop, entry)) {
    case Resolved::stopped:
      return HopEnd::stopped;
    case Resolved::failed:
      return HopEnd::failed;
    case Resolved::found:
      if (!append(resolved, entry)) return HopEnd::failed;
      break;
    case Resolved::not_needed:
      break;
  }

  CURL* e = handles.easy;
  // libcurl does not copy the header list, the resolve list or the body, so the handle still
  // points at the previous hop's freed lists until this reset. Open connections survive it.
  curl_easy_reset(e);
  if (resolved) curl_easy_setopt(e, CURLOPT_RESOLVE, resolved.get());
  curl_easy_setopt(e, CURLOPT_URL, connect_url.c_str());
  curl_easy_setopt(e, CURLOPT_REQUEST_TARGET, t.path.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers->get());
  // libcurl leaves this out when the header text has a User-Agent line.
  curl_easy_setopt(e, CURLOPT_USERAGENT, request.user_agent.c_str());
  // Direct, whatever the environment says.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kSilenceSeconds);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &received);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &received);
  if (hop.has_body) {
    // The explicit size lets a body contain NUL bytes. Only the pointer is kept, so request.body
    // has to stay unchanged until the hop ends.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
  }

  if (curl_multi_add_handle(handles.multi, e) != CURLM_OK) return HopEnd::failed;
  // Holds only if the loop ends through its condition; each break sets another value first.
  HopEnd end = HopEnd::stopped;
  while (!stopped.load()) {
    int running = 0;
    if (curl_multi_perform(handles.multi, &running) != CURLM_OK) {
      end = HopEnd::failed;
      break;
    }
    // Nothing running means the transfer is over, well or badly. Only a DONE message for this
    // handle with CURLE_OK counts as completed; no message at all counts as failed.
    if (running == 0) {
      end = HopEnd::failed;
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(handles.multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == e && msg->data.result == CURLE_OK) {
          end = HopEnd::completed;
        }
      }
      break;
    }
    // Returns on socket activity, a libcurl timer, or the wakeup of a stop.
    if (curl_multi_poll(handles.multi, nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK) {
      end = HopEnd::failed;
      break;
    }
  }
  // Stays 0 when no status line arrived, which perform() treats as no redirect.
  status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // Removing a transfer in flight closes its connection.
  curl_multi_remove_handle(handles.multi, e);
  return end;
}

HttpResponse CurlTransport::perform(const HttpRequest& request) {
  Hop hop{request.verb, request.has_body, request.header_text,
          Target{request.secure, request.host, request.port, request.path, request.url}};
  // Port 0 asks for the scheme's default. The port must be filled in before the copy in `first`,
  // which later hops are compared with.
  if (hop.target.port == 0) hop.target.port = request.secure ? 443 : 80;
  if (!usable_host(hop.target.host) || hop.target.port < 0 || hop.target.port > 65535 ||
      !usable_path(hop.target.path)) {
    return {};
  }
  ThreadHandles& handles = thread_handles();
  if (!handles.multi || !handles.easy) return {};

  std::atomic<bool> stopped{false};
  // Runs at once if the stop was already requested, otherwise on the thread requesting it. The
  // flag is set before the wakeup so that the woken loop sees it. Declared after `stopped`, the
  // callback is destroyed first, and its destructor waits for a call in progress.
  std::stop_callback on_stop(request.stop, [&] {
    stopped.store(true);
    curl_multi_wakeup(handles.multi);
  });
  // Null switches off both sending and learning cookies for the whole chain.
  CookieStore* store = request.use_cookie_store ? system_cookie_store() : nullptr;
  const Target first = hop.target;

  Received received;
  for (int redirects = 0;; ++redirects) {
    if (stopped.load()) return {};
    // Fresh for each hop, so the response holds the last hop's headers and body only.
    received = Received{};
    long status = 0;
    const HopEnd end = run_hop(handles, request, hop, store, stopped, received, status);
    if (end == HopEnd::stopped) return {};
    if (!received.block_complete) received.block.clear();
    // Comes before the checks that may end the chain, so cookies are learned from the final answer
    // and from a failed hop with a complete header block too.
    if (store) {
      const std::vector<std::string> set_cookies = header_values(received.block, "Set-Cookie");
      if (!set_cookies.empty()) store->store_from_response(hop.target.url, set_cookies);
    }
    if (end != HopEnd::completed || redirects == kMaxRedirects) break;
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) break;
    const std::vector<std::string> location = header_values(received.block, "Location");
    if (location.empty() || location.front().empty()) break;
    std::optional<Target> next = resolve_location(hop.target, location.front());
    // With an unfit target the chain ends and the caller gets the redirect answer itself.
    if (!next || !usable_host(next->host) || !usable_path(next->path)) break;

    // As browsers do: 301/302 turn a POST into a GET, 303 asks for a GET
    // without body, 307/308 keep verb and body.
    if (status == 303 || ((status == 301 || status == 302) && hop.verb == "POST")) {
      hop.verb = "GET";
      hop.has_body = false;
    }
    // Derived from the original text, not the previous hop's, so lines withheld from another
    // server return if the chain comes back to the first. It must precede the move out of *next.
    hop.header_text = header_text_for(request.header_text, first, *next);
    hop.target = std::move(*next);
  }

  HttpResponse response;
  response.opened = true;
  response.headers = std::move(received.block);
  response.body = std::move(received.body);
  return response;
}

}  // namespace

HttpTransport& curl_transport() {
  static CurlTransport transport;
  return transport;
}

void install_curl_transport() { set_http_transport(&curl_transport()); }

const char* libcurl_version() { return curl_version_info(CURLVERSION_NOW)->version; }

}  // namespace tp::platform
