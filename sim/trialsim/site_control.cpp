// The control host: what tests and tools ask of the simulator itself (its
// request log, faults, applications, a reset). Never logged.
#include <mutex>

#include "trialsim/answers.h"
#include "trialsim/site.h"
#include "trialsim/text.h"

namespace trialsim {

Response Site::control(const Request& request) {
  const std::string& path = request.path;
  auto text = [](std::string body) { return answer(200, std::move(body), kText); };
  auto bad = [](std::string why) { return answer(400, why + "\n", kText); };
  bool get = request.method == "GET" || request.method == "HEAD";
  bool post = request.method == "POST";

  if (path == "/__sim/info" && get) {
    const CatalogConfig& c = catalog_.config();
    std::string body =
        "{\"port\":" + std::to_string(port_) + ",\"domain\":\"" + json_escape(config_.domain) +
        "\",\"seed\":" + std::to_string(c.seed) + ",\"pages\":" + std::to_string(c.pages) +
        ",\"per_page\":" + std::to_string(c.per_page) + ",\"mix\":\"" +
        std::to_string(c.mix.ordinary) + ":" + std::to_string(c.mix.brand) + ":" +
        std::to_string(c.mix.platinum) + "\",\"first_id\":" + std::to_string(catalog_.first_id()) +
        ",\"last_id\":" + std::to_string(catalog_.last_id()) + ",\"hosts\":{" + "\"login\":\"" +
        hosts_.login + "\",\"list\":\"" + hosts_.list + "\",\"detail\":\"" + hosts_.detail +
        "\",\"brand\":\"" + hosts_.brand + "\",\"vip\":\"" + hosts_.vip + "\",\"www\":\"" +
        hosts_.www + "\"},\"tls\":" + (config_.tls ? "true" : "false") +
        ",\"handshakes\":" + std::to_string(handshakes_.load()) +
        ",\"resumed_handshakes\":" + std::to_string(resumed_handshakes_.load()) +
        ",\"failed_handshakes\":" + std::to_string(failed_handshakes_.load()) +
        ",\"handshakes_without_request\":" + std::to_string(unused_sessions_.load()) + "}\n";
    return answer(200, body, kJson);
  }
  if (path == "/__sim/log" && get) {
    auto since = parse_unsigned(find_value(parse_form(request.query), "since").value_or("0"));
    if (!since) return bad("since= wants a sequence number");
    return answer(200, log_.dump(static_cast<long>(*since)), "application/octet-stream");
  }
  if (path == "/__sim/log/clear" && post) {
    log_.clear();
    return text("log cleared\n");
  }
  if (path == "/__sim/faults" && get) return text(faults_.describe());
  if (path == "/__sim/faults" && post) {
    std::string rule = request.query.empty() ? request.body : request.query;
    auto parsed = parse_fault(rule);
    if (auto* error = std::get_if<std::string>(&parsed)) return bad(*error);
    int id = faults_.add(std::get<Fault>(std::move(parsed)));
    return text("fault " + std::to_string(id) + " added\n");
  }
  if (path == "/__sim/faults/clear" && post) {
    faults_.clear();
    return text("faults cleared\n");
  }
  if (path == "/__sim/applications" && get) {
    std::lock_guard lock(mutex_);
    std::string body;
    for (const auto& [user, id] : applications_) body += user + "\t" + std::to_string(id) + "\n";
    return text(body);
  }
  if (path == "/__sim/reset" && post) {
    log_.clear();
    faults_.clear();
    handshakes_ = 0;
    resumed_handshakes_ = 0;
    failed_handshakes_ = 0;
    unused_sessions_ = 0;
    std::lock_guard lock(mutex_);
    sessions_.clear();
    applied_.clear();
    applications_.clear();
    return text("reset\n");
  }
  return not_found("no such control endpoint");
}

}  // namespace trialsim
