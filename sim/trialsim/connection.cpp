#include "trialsim/connection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "trialsim/tls_context.h"

// OpenSSL writes to the socket with write(2), not send(MSG_NOSIGNAL):
// trialsim ignores SIGPIPE (main.cpp), so a peer gone mid-answer costs a
// failed write, not the process.

namespace trialsim {

Connection::~Connection() {
  if (ssl_ == nullptr) return;
  if (!failed_ && !closed_) SSL_shutdown(ssl_);  // our close_notify; the peer's is not awaited
  SSL_free(ssl_);
  ERR_clear_error();
}

bool Connection::start_tls(ssl_ctx_st* ctx, std::string& why) {
  ERR_clear_error();
  ssl_ = SSL_new(ctx);
  if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1) {
    why = take_tls_error("cannot start a TLS session");
    failed_ = true;
    return false;
  }
  errno = 0;
  int rc = SSL_accept(ssl_);
  if (rc == 1) return true;
  // A failed handshake may not be shut down in order.
  failed_ = true;
  int error = SSL_get_error(ssl_, rc);
  if (error == SSL_ERROR_WANT_READ) {
    why = "no handshake within the idle timeout";
  } else if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
    why = errno == 0 ? "peer closed during the handshake" : "connection failed during the handshake";
  } else {
    why = take_tls_error("handshake failed");
  }
  ERR_clear_error();
  return false;
}

bool Connection::resumed() const { return ssl_ != nullptr && SSL_session_reused(ssl_) == 1; }

std::size_t Connection::read(char* buf, std::size_t size) {
  if (ssl_ == nullptr) {
    for (;;) {
      ssize_t n = ::recv(fd_, buf, size, 0);
      if (n > 0) {
        received_ += static_cast<std::size_t>(n);
        return static_cast<std::size_t>(n);
      }
      if (n < 0 && errno == EINTR) continue;
      return 0;  // closed, idle timeout or shutdown
    }
  }
  if (failed_) return 0;
  for (;;) {
    std::size_t got = 0;
    errno = 0;
    if (SSL_read_ex(ssl_, buf, size, &got) == 1) {
      received_ += got;
      return got;
    }
    int error = SSL_get_error(ssl_, 0);
    if (error == SSL_ERROR_WANT_READ && errno == EINTR) continue;
    // A clean close_notify or a timeout leaves a session we may still end
    // in order; anything else does not.
    if (error != SSL_ERROR_ZERO_RETURN && error != SSL_ERROR_WANT_READ) failed_ = true;
    ERR_clear_error();
    return 0;
  }
}

bool Connection::send_all(std::string_view data) {
  if (ssl_ == nullptr) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  if (failed_ || closed_) return false;
  while (!data.empty()) {
    std::size_t sent = 0;
    if (SSL_write_ex(ssl_, data.data(), data.size(), &sent) != 1) {
      failed_ = true;
      ERR_clear_error();
      return false;
    }
    data.remove_prefix(sent);
  }
  return true;
}

int Connection::poll(short events, int timeout_ms) const {
  if (ssl_ != nullptr && (events & POLLIN) != 0 && SSL_pending(ssl_) > 0) return POLLIN;
  pollfd p{fd_, events, 0};
  int n = ::poll(&p, 1, timeout_ms);
  if (n < 0) return errno == EINTR ? 0 : -1;
  return n == 0 ? 0 : p.revents;
}

void Connection::shutdown_write() {
  if (ssl_ != nullptr && !failed_ && !closed_) {
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }
  closed_ = true;
  ::shutdown(fd_, SHUT_WR);
}

void Connection::reset() {
  closed_ = true;
  linger l{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace trialsim
