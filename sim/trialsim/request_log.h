// Every site request exactly as received, kept in memory and, when asked,
// appended to a file. Each entry is framed by one header line:
//   #<seq> t=<ms since start> conn=<connection> bytes=<n>\n
// (with " tls=1" before " bytes" for a request that came over TLS)
// followed by exactly n raw bytes and one "\n".
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace trialsim {

class RequestLog {
 public:
  // Memory keeps the newest entries only; the file keeps every one.
  static constexpr std::size_t kMaxEntries = 200'000;

  RequestLog();
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // Opens (truncates) the file that mirrors the log; false when it cannot.
  bool open_file(const std::string& path);
  // From here on requests are not kept anywhere: for a demo in which a
  // member may type a real password.
  void turn_off();
  void append(long conn_id, bool tls, std::string_view raw);
  // Entries with a sequence number above since, framed as above.
  std::string dump(long since = 0) const;
  void clear();

 private:
  struct Entry {
    long seq;
    long ms;
    long conn;
    bool tls;
    std::string raw;
  };
  static std::string frame(const Entry& e);

  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
  long next_seq_ = 1;
  std::chrono::steady_clock::time_point start_;
  std::FILE* file_ = nullptr;
  bool off_ = false;
  std::string path_;
};

}  // namespace trialsim
