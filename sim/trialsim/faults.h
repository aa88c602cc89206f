// Faults the simulator can be told to show, from a flag or the control host.
// A fault is written like a query string, e.g. "kind=delay&ms=300&host=list".
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trialsim {

enum class FaultKind {
  delay,        // wait ms before answering
  reset,        // send part of the body, then reset the connection
  status,       // an error page with status code instead of the answer
  big_headers,  // pad the answer's header block beyond bytes
  cookie_case,  // write the Set-Cookie header name as name
  cookies,      // add several Set-Cookie lines with attributes
  empty,        // the answer with an empty body
  redirect,     // a redirect to location, optionally setting cookies
  hang,         // read the request, never answer
  drop,         // close the connection without answering
  big_body,     // add bytes of filler to the body
  picture_size, // a picture whose header declares width x height
  markup,       // the page written as a changed site would: a marker renamed
  to_https,     // plain HTTP only: 301 to the same address over https
};

// What a markup fault changes.
enum class MarkupChange {
  block,      // list pages: the item blocks' start marker renamed
  count,      // list pages: the pager's page count worded otherwise
  cache_key,  // item pages: the cache key's field renamed
  advance,    // item pages: the advance payment's field renamed
  answer,     // apply answers: neither "success":true nor "success":false
};

struct Fault {
  int id = 0;
  FaultKind kind = FaultKind::delay;
  std::string host;    // site host label (login, list, ...); empty: every site host
  std::string path;    // prefix of the request target; empty: every target
  std::string method;  // empty: every method
  int times = 0;       // how many requests it hits; 0: until cleared
  int used = 0;
  int ms = 1000;
  int code = 0;
  std::size_t bytes = 9000;  // big-headers; big-body defaults to 10 MiB
  std::uint32_t width = 40000;   // picture-size
  std::uint32_t height = 40000;
  long after = -1;       // body bytes before a reset; -1: half of the body
  std::string location;  // empty: the home page
  std::string name = "set-COOKIE";
  std::vector<std::string> cookies;  // Set-Cookie values
  MarkupChange change = MarkupChange::block;
  std::string rule;                  // as given

  // Faults that replace the answer instead of altering it.
  bool replaces_answer() const;
};

std::string_view kind_name(FaultKind kind);

// A fault from its query-string text, or an error message.
std::variant<Fault, std::string> parse_fault(std::string_view rule);

class FaultSet {
 public:
  int add(Fault fault);
  void clear();
  // One line per active fault: "<id> <rule> used=<n>".
  std::string describe() const;
  // The faults that hit this request, in the order they were added; each
  // counts one use, and a fault whose uses are spent is dropped. A request
  // over TLS is not hit by to_https.
  std::vector<Fault> take(std::string_view host_label, std::string_view method,
                          std::string_view target, bool tls = false);

 private:
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  int next_id_ = 1;
};

}  // namespace trialsim
