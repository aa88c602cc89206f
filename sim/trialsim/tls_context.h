// The server's certificate and key, loaded once from PEM files and shared by
// every TLS connection the server accepts.
#pragma once

#include <memory>
#include <string>
#include <variant>

struct ssl_ctx_st;

namespace trialsim {

class TlsContext {
 public:
  // The context, or why the files do not make a server (unreadable, not PEM,
  // a key that is not the certificate's).
  static std::variant<std::shared_ptr<const TlsContext>, std::string> load(
      const std::string& cert_file, const std::string& key_file);

  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  ssl_ctx_st* get() const { return ctx_; }

 private:
  explicit TlsContext(ssl_ctx_st* ctx) : ctx_(ctx) {}
  ssl_ctx_st* ctx_;
};

// The reason of OpenSSL's oldest queued error, and the queue emptied; or
// fallback when nothing is queued.
std::string take_tls_error(const std::string& fallback);

}  // namespace trialsim
