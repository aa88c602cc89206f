#include "transport/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "transport/cookie_store.h"
#include "transport/name_lookup.h"
#include "transport/redirect_policy.h"
#include "transport/transfer_failure.h"

namespace tp::platform {
namespace {

constexpr int kMaxRedirects = 20;
constexpr long kPollMilliseconds = 1000;

// The member's own authorities, besides the system's. libcurl's default
// directory of system authorities stays in force when a file is named; a
// libcurl without one gets the system bundle and the file as one blob.
struct Trust {
  std::string ca_file;
  std::string blob;
};

std::mutex trust_mutex;
std::shared_ptr<const Trust> trust = std::make_shared<const Trust>();

std::shared_ptr<const Trust> current_trust() {
  std::lock_guard lock(trust_mutex);
  return trust;
}

std::string file_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- libcurl handles -------------------------------------------------------

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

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
  ~ThreadHandles() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

ThreadHandles& thread_handles() {
  thread_local ThreadHandles handles;
  return handles;
}

// What one hop received.
struct Received {
  std::string block;  // the latest header block, normalised to CR LF
  bool block_complete = false;
  std::string body;
  bool too_large = false;
};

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
  r->block += line;
  r->block += "\r\n";
  if (line.empty()) r->block_complete = true;
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<Received*>(user);
  const std::size_t n = size * count;
  if (r->body.size() + n > max_answer_bytes) {
    r->too_large = true;
    return 0;  // ends the transfer
  }
  r->body.append(data, n);
  return n;
}

struct UploadBody {
  std::string_view data;
  std::size_t read = 0;
};

std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<UploadBody*>(user);
  const std::size_t n = std::min(size * count, body->data.size() - body->read);
  std::memcpy(buffer, body->data.data() + body->read, n);
  body->read += n;
  return n;
}

// Only to the start, and only while nothing has been read: a body that went
// out, even in part, is not sent again.
int on_upload_seek(void* user, curl_off_t offset, int origin) {
  const auto* body = static_cast<UploadBody*>(user);
  return offset == 0 && origin == SEEK_SET && body->read == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

struct Hop {
  std::string verb;
  bool has_body = false;
  std::string header_text;
  Target target;
  // Off once a hop left https for http: no cookie follows it there.
  bool send_stored_cookies = true;
};

enum class HopEnd { completed, failed, stopped };

struct HopResult {
  HopEnd end = HopEnd::failed;
  long status = 0;
  TransferEnd transfer;
};

class CurlTransport : public HttpTransport {
 public:
  CurlTransport() { curl_global_init(CURL_GLOBAL_DEFAULT); }

  HttpResponse perform(const HttpRequest& request) override;

 private:
  HopResult run_hop(ThreadHandles& handles, const HttpRequest& request, const Hop& hop, CookieStore* store,
                    const std::atomic<bool>& stopped, std::chrono::steady_clock::time_point deadline,
                    Received& received);
};

HopResult CurlTransport::run_hop(ThreadHandles& handles, const HttpRequest& request, const Hop& hop,
                                 CookieStore* store, const std::atomic<bool>& stopped,
                                 std::chrono::steady_clock::time_point deadline, Received& received) {
  const Target& t = hop.target;
  HopResult result;
  result.transfer.host = t.port == (t.secure ? 443 : 80) ? t.host : t.authority();
  const std::string stored =
      store && hop.send_stored_cookies ? store->cookies_for_url(t.url, true) : std::string();
  std::optional<Slist> headers = header_list(hop.header_text, stored);
  if (!headers) return result;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) {
    result.transfer.code = CURLE_OPERATION_TIMEDOUT;
    return result;
  }
  const std::shared_ptr<const Trust> trusted = current_trust();

  const std::string connect_url = t.scheme() + "://" + t.host + ":" + std::to_string(t.port) + "/";

  Slist resolved;
  std::string entry;
  switch (resolve(t.host, t.port, request.stop, entry)) {
    case Resolved::stopped:
      result.end = HopEnd::stopped;
      return result;
    case Resolved::failed:
      result.transfer.code = CURLE_COULDNT_RESOLVE_HOST;
      return result;
    case Resolved::found:
      if (!append(resolved, entry)) return result;
      break;
    case Resolved::not_needed:
      break;
  }

  CURL* e = handles.easy;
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
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, connect_seconds);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, silence_seconds);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  // Always verified, the host name included; there is no way to turn it off.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_blob blob{};
  if (!trusted->blob.empty()) {
    blob = {const_cast<char*>(trusted->blob.data()), trusted->blob.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
  } else if (!trusted->ca_file.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, trusted->ca_file.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &received);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &received);
  // The body is read out once. A kept connection that ends without an
  // answer makes libcurl send the request again on a new one, rewinding the
  // body first; the rewind is refused once any of it went out, so an
  // application that may have reached the site never goes out twice.
  UploadBody upload{request.body};
  if (hop.has_body) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, on_upload);
    curl_easy_setopt(e, CURLOPT_READDATA, &upload);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, on_upload_seek);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, &upload);
  }

  if (curl_multi_add_handle(handles.multi, e) != CURLM_OK) return result;
  HopEnd end = HopEnd::stopped;
  while (!stopped.load()) {
    int running = 0;
    if (curl_multi_perform(handles.multi, &running) != CURLM_OK) {
      end = HopEnd::failed;
      break;
    }
    if (running == 0) {
      end = HopEnd::failed;
      int messages = 0;
      while (CURLMsg* msg = curl_multi_info_read(handles.multi, &messages)) {
        if (msg->msg != CURLMSG_DONE || msg->easy_handle != e) continue;
        result.transfer.code = msg->data.result;
        if (msg->data.result == CURLE_OK) end = HopEnd::completed;
      }
      break;
    }
    // Returns on socket activity, a libcurl timer, or the wakeup of a stop.
    if (curl_multi_poll(handles.multi, nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK) {
      end = HopEnd::failed;
      break;
    }
  }
  result.end = end;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_getinfo(e, CURLINFO_SSL_VERIFYRESULT, &result.transfer.verify_result);
  result.transfer.error = error;
  result.transfer.body_bytes = received.body.size();
  result.transfer.too_large = received.too_large;
  // Removing a transfer in flight closes its connection.
  curl_multi_remove_handle(handles.multi, e);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
  return result;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}


HttpResponse CurlTransport::perform(const HttpRequest& request) {
  Hop hop{request.verb, request.has_body, request.header_text,
          Target{request.secure, request.host, request.port, request.path, request.url}};
  if (hop.target.port == 0) hop.target.port = request.secure ? 443 : 80;
  if (!usable_host(hop.target.host) || hop.target.port < 0 || hop.target.port > 65535 ||
      !usable_path(hop.target.path)) {
    return {};
  }
  ThreadHandles& handles = thread_handles();
  if (!handles.multi || !handles.easy) return {};

  std::atomic<bool> stopped{false};
  std::stop_callback on_stop(request.stop, [&] {
    stopped.store(true);
    curl_multi_wakeup(handles.multi);
  });
  CookieStore* store = request.use_cookie_store ? system_cookie_store() : nullptr;
  const Target first = hop.target;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(max_exchange_seconds);
  bool been_secure = first.secure;

  HttpResponse response;
  response.opened = true;
  Received received;
  for (int redirects = 0;; ++redirects) {
    if (stopped.load()) return {};
    received = Received{};
    const HopResult hop_result = run_hop(handles, request, hop, store, stopped, deadline, received);
    if (hop_result.end == HopEnd::stopped) return {};
    if (!received.block_complete) received.block.clear();
    if (store) {
      const std::vector<std::string> set_cookies = header_values(received.block, "Set-Cookie");
      if (!set_cookies.empty()) store->store_from_response(hop.target.url, set_cookies);
    }
    if (hop_result.end != HopEnd::completed) {
      // A cut answer is no answer: nothing of it goes to the caller.
      const TransferFailure failure = transfer_failure(hop_result.transfer);
      if (failure.untrusted) report_trust_failure(failure.why);
      response.failure = failure.why;
      response.final_url = hop.target.url;
      return response;
    }
    const long status = hop_result.status;
    if (redirects == kMaxRedirects || !is_redirect(status)) break;
    const std::vector<std::string> location = header_values(received.block, "Location");
    if (location.empty() || location.front().empty()) break;
    std::optional<Target> next = resolve_location(hop.target, location.front());
    if (!next || !usable_host(next->host) || !usable_path(next->path)) break;
    if (hop.verb == "POST" && !post_follows(status, hop.target, *next)) break;
    // A 303 asks for a GET without body.
    if (status == 303) {
      hop.verb = "GET";
      hop.has_body = false;
    }
    hop.header_text = header_text_for(request.header_text, first, *next);
    if (been_secure && !next->secure) {
      hop.header_text = without_cookies(hop.header_text);
      hop.send_stored_cookies = false;
    }
    been_secure = been_secure || next->secure;
    hop.target = std::move(*next);
  }

  response.headers = std::move(received.block);
  response.body = std::move(received.body);
  response.final_url = hop.target.url;
  return response;
}

}  // namespace

HttpTransport& curl_transport() {
  static CurlTransport transport;
  return transport;
}

void install_curl_transport() { set_http_transport(&curl_transport()); }

void set_trusted_authorities(const std::string& ca_file) {
  auto next = std::make_shared<Trust>();
  next->ca_file = ca_file;
  if (!ca_file.empty()) {
    CURL* probe = curl_easy_init();
    char* capath = nullptr;
    char* cainfo = nullptr;
    if (probe) {
      curl_easy_getinfo(probe, CURLINFO_CAPATH, &capath);
      curl_easy_getinfo(probe, CURLINFO_CAINFO, &cainfo);
    }
    if (!capath && cainfo) next->blob = file_text(cainfo) + "\n" + file_text(ca_file.c_str());
    if (probe) curl_easy_cleanup(probe);
  }
  std::lock_guard lock(trust_mutex);
  trust = std::move(next);
}

const char* libcurl_version() { return curl_version_info(CURLVERSION_NOW)->version; }

}  // namespace tp::platform
