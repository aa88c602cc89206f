#include "trialsim/request_log.h"

namespace trialsim {

RequestLog::RequestLog() : start_(std::chrono::steady_clock::now()) {}

RequestLog::~RequestLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool RequestLog::open_file(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "wb");
  path_ = file_ != nullptr ? path : std::string{};
  return file_ != nullptr;
}

std::string RequestLog::frame(const Entry& e) {
  // Starts from a string, not a literal: GCC 12 at -O3 warns falsely
  // (-Wrestrict) on a literal put in front of a temporary string.
  std::string out = std::string("#") + std::to_string(e.seq) + " t=" + std::to_string(e.ms) +
                    " conn=" + std::to_string(e.conn);
  // Marked only over TLS, so that logs of plain runs stay as they were.
  if (e.tls) out += " tls=1";
  out += " bytes=";
  out += std::to_string(e.raw.size());
  out += "\n";
  out += e.raw;
  out += "\n";
  return out;
}

void RequestLog::turn_off() {
  std::lock_guard lock(mutex_);
  off_ = true;
  entries_.clear();
}

void RequestLog::append(long conn_id, bool tls, std::string_view raw) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start_)
                .count();
  std::lock_guard lock(mutex_);
  if (off_) return;
  entries_.push_back(Entry{next_seq_++, static_cast<long>(ms), conn_id, tls, std::string(raw)});
  if (entries_.size() > kMaxEntries) entries_.pop_front();
  if (file_ != nullptr) {
    std::string framed = frame(entries_.back());
    std::fwrite(framed.data(), 1, framed.size(), file_);
    std::fflush(file_);
  }
}

std::string RequestLog::dump(long since) const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const Entry& e : entries_) {
    if (e.seq > since) out += frame(e);
  }
  return out;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  // The file follows the log, so both always show the same entries.
  if (file_ != nullptr) file_ = std::freopen(path_.c_str(), "wb", file_);
}

}  // namespace trialsim
