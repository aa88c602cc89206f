// One accepted connection's reads and writes, over the bare socket or over a
// TLS session on it, so that every answer and every fault takes the same
// path either way. The server owns the socket and closes it; this owns the
// TLS session on it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct ssl_st;
struct ssl_ctx_st;

namespace trialsim {

class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  // Ends a TLS session with close_notify, unless it failed or was reset.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The server's side of a TLS handshake. False, with why, when the peer
  // refused the certificate, spoke no TLS, went silent past the socket's
  // receive timeout or closed.
  bool start_tls(ssl_ctx_st* ctx, std::string& why);
  bool tls() const { return ssl_ != nullptr; }
  // The handshake took up a session of an earlier connection.
  bool resumed() const;

  // Reads what is there, up to size bytes; 0 when the peer closed, the
  // receive timeout passed or the connection failed.
  std::size_t read(char* buf, std::size_t size);
  // Bytes read so far (over TLS, the decrypted ones).
  std::size_t received() const { return received_; }
  bool send_all(std::string_view data);
  // poll(2) on the socket; bytes TLS has decrypted but not handed out count
  // as POLLIN. The revents, 0 on timeout, -1 on error.
  int poll(short events, int timeout_ms) const;
  // Sends nothing more; over TLS, close_notify goes first.
  void shutdown_write();
  // The socket's close will be a TCP reset; over TLS, without close_notify.
  void reset();

 private:
  int fd_;
  ssl_st* ssl_ = nullptr;
  bool failed_ = false;  // the session is broken: no more reads, writes or close_notify
  bool closed_ = false;  // close_notify sent, or the close is a reset
  std::size_t received_ = 0;
};

}  // namespace trialsim
