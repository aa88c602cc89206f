// Why an exchange brought no whole answer, in words a member can act on.
// Decided from what libcurl reported, without the network.
#pragma once

#include <cstddef>
#include <string>

namespace tp::platform {

struct TransferEnd {
  int code = 0;             // libcurl's CURLcode
  long verify_result = 0;   // the certificate check's result (X509_V_*), 0 when it passed
  std::string error;        // libcurl's error text
  std::string host;         // the host of the hop that failed
  std::size_t body_bytes = 0;  // of the body, when the transfer broke
  bool too_large = false;   // the answer passed max_answer_bytes
};

struct TransferFailure {
  std::string why;
  // A certificate was refused: nothing was asked of that host.
  bool untrusted = false;
};

TransferFailure transfer_failure(const TransferEnd& end);

}  // namespace tp::platform
