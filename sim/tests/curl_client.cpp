/*
 * Runs HTTP requests through libcurl and gathers status, headers, body and error text into one
 * CurlReply. Both entry points go through perform: CurlSession passes the handle it keeps, so
 * connections and cookies carry over, while curl_fetch passes a new one and discards it. Since a
 * kept handle remembers its options, perform sets them again for each request.
 */
#include "curl_client.h"

namespace trialsim::test {

namespace {

// libcurl treats a return value other than size * count as a write error and aborts the transfer.
// The data is not null-terminated, so the length is needed.
std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

CurlReply perform(CURL* h, const CurlRequest& request) {
  CurlReply reply;
  curl_slist* headers = nullptr;
  for (const std::string& line : request.headers)
    headers = curl_slist_append(headers, line.c_str());
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // libcurl keeps only the pointer, so the list must live until the transfer ends and is detached
  // before it is freed.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.timeout_ms);
  // Keeps libcurl from using signals for timeouts, which would be unsafe in tests with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, append);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &reply.head);
  curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.empty() ? nullptr : request.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, request.verify ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, request.verify ? 2L : 0L);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, request.fresh_connect ? 1L : 0L);
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    // An explicit size lets a body with zero bytes go out whole.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  reply.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &reply.redirects);
  curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &reply.verify_result);
  reply.error = error;
  char* url = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url);
  // The string belongs to the handle, so it is copied.
  if (url != nullptr) reply.effective_url = url;
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  // The buffer is local to this call, but a session's handle lives on.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);
  return reply;
}

}  // namespace

CurlSession::CurlSession() : handle_(curl_easy_init()) {
  curl_easy_setopt(handle_, CURLOPT_COOKIEFILE, "");
}

CurlSession::~CurlSession() { curl_easy_cleanup(handle_); }

CurlReply CurlSession::fetch(const CurlRequest& request) { return perform(handle_, request); }

std::vector<std::string> CurlSession::cookies() {
  std::vector<std::string> out;
  curl_slist* list = nullptr;
  curl_easy_getinfo(handle_, CURLINFO_COOKIELIST, &list);
  for (curl_slist* p = list; p != nullptr; p = p->next) out.emplace_back(p->data);
  curl_slist_free_all(list);
  return out;
}

CurlReply curl_fetch(const CurlRequest& request) {
  CURL* h = curl_easy_init();
  CurlReply reply = perform(h, request);
  curl_easy_cleanup(h);
  return reply;
}

}  // namespace trialsim::test
