// The trial site: every host of one domain behind one handler, plus the
// control host that reads the request log and sets faults.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trialsim/catalog.h"
#include "trialsim/faults.h"
#include "trialsim/http_server.h"
#include "trialsim/pages.h"
#include "trialsim/pictures.h"
#include "trialsim/request_log.h"

namespace trialsim {

struct Account {
  std::string name;  // UTF-8
  std::string password;
};

struct SiteConfig {
  CatalogConfig catalog;
  std::string domain = "trial.localhost";
  std::vector<Account> accounts = {{"demo", "demo"}};
  bool tls = false;  // the port serves TLS besides plain HTTP
};

inline constexpr std::string_view kSessionCookie = "trial_sid";  // HttpOnly; Secure over TLS
inline constexpr std::string_view kUserCookie = "trial_user";
inline constexpr std::string_view kKeyCookie = "trial_ck";
inline constexpr long kCookieMaxAge = 7 * 24 * 3600;

class Site {
 public:
  Site(SiteConfig config, int port);

  Response handle(Request& request);
  // Requests the server refused as malformed still go into the log.
  void refused(long conn_id, bool tls, std::string_view raw);
  // What became of a TLS connection, counted for the control host.
  void tls_event(TlsEvent event);

  RequestLog& log() { return log_; }
  FaultSet& faults() { return faults_; }
  const SiteHosts& hosts() const { return hosts_; }  // as plain pages write them
  // "login", "list", "detail", "brand", "vip", "www" or "" for other hosts.
  std::string label_of(std::string_view host_name) const;

 private:
  struct Session {
    std::string user;
    std::set<long> viewed;
  };

  Response route(const std::string& label, const Request& request);
  Response control(const Request& request);
  Response replacement(const Fault& fault, const Request& request) const;
  void alter(const Fault& fault, Response& response) const;

  Response home(const Request& request);
  Response login_form(const Request& request);
  Response login_check(const Request& request);
  Response logout(const Request& request);
  Response list_page(const Request& request);
  Response item_page(const std::string& label, const Request& request, long id);
  Response data_record(const std::string& label, long id);
  Response picture(const std::string& label, long id, std::string_view extension);
  Response apply(const Request& request, long id);

  // The hosts as the answer to this request writes them: https over TLS.
  const SiteHosts& hosts_for(const Request& request) const {
    return request.tls ? tls_hosts_ : hosts_;
  }
  // The session id the request's cookies carry, when it names a session.
  std::string session_of(const Request& request) const;
  std::string user_of(const Request& request) const;
  std::string open_session(const std::string& user);
  std::string cache_key(const std::string& sid, long id) const;
  std::vector<std::string> login_cookies(const std::string& sid, const std::string& user,
                                         bool persistent, bool secure) const;
  const Account* find_account(std::string_view name) const;

  SiteConfig config_;
  int port_;
  SiteHosts hosts_;
  SiteHosts tls_hosts_;
  Catalog catalog_;
  Pictures pictures_;
  RequestLog log_;
  FaultSet faults_;
  std::uint64_t secret_;
  std::atomic<long> handshakes_{0};
  std::atomic<long> resumed_handshakes_{0};
  std::atomic<long> failed_handshakes_{0};
  std::atomic<long> unused_sessions_{0};

  mutable std::mutex mutex_;
  std::map<std::string, Session> sessions_;
  std::uint64_t session_counter_ = 0;
  std::set<std::pair<std::string, long>> applied_;
  std::vector<std::pair<std::string, long>> applications_;
};

}  // namespace trialsim
