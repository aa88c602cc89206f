#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QNetworkCookie>
#include <optional>

namespace tp::platform::qt::handover {

// The program and its login process talk over the login process's standard
// input and output, one message per line:
//   program -> login: the store's cookies as "+" lines and an empty line;
//                     later "close", once the main window is open.
//   login -> program: a "+" or "-" line for every cookie the browser sets or
//                     removes, and "button" when the member presses it.
// A cookie line carries the cookie's fields in base64, so no name or value
// can break the framing.
inline constexpr QByteArrayView button = "button";
inline constexpr QByteArrayView close = "close";

struct CookieChange {
  bool added = true;
  QNetworkCookie cookie;
};

QByteArray cookie_line(bool added, const QNetworkCookie& cookie);  // ends in '\n'
std::optional<CookieChange> read_cookie_line(QByteArrayView line);  // without the '\n'

// Cuts a byte stream into lines. A line that grows past `max_line` bytes is
// dropped whole rather than held.
class LineReader {
 public:
  explicit LineReader(qsizetype max_line = 64 * 1024) : max_line_(max_line) {}

  template <typename Take>
  void feed(QByteArrayView data, Take take) {
    while (!data.isEmpty()) {
      const qsizetype end = data.indexOf('\n');
      const QByteArrayView piece = end < 0 ? data : data.first(end);
      if (!dropping_) {
        if (pending_.size() + piece.size() > max_line_) {
          pending_.clear();
          dropping_ = true;
        } else {
          pending_.append(piece);
        }
      }
      if (end < 0) return;
      if (!dropping_) take(QByteArrayView(pending_));
      pending_.clear();
      dropping_ = false;
      data = data.sliced(end + 1);
    }
  }

 private:
  qsizetype max_line_;
  QByteArray pending_;
  bool dropping_ = false;
};

}  // namespace tp::platform::qt::handover
