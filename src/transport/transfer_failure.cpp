/*
 * Turns the end of a failed transfer into one sentence and a flag for trust problems.
 * transfer_failure looks at the size limit first, then at libcurl's code, and passes a refused
 * certificate to certificate_problem for the wording. Where one code covers several causes,
 * libcurl's error text tells them apart, so those branches depend on its wording. Codes without a
 * case of their own end in a general sentence.
 */
#include "transport/transfer_failure.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include "transport/http_transport.h"

namespace tp::platform {
namespace {

// The certificate check's result as the end of "the certificate of HOST …".
std::string certificate_problem(long verify_result, const std::string& error) {
  // libcurl matches the host name itself, after the chain passed.
  if (error.find("subject name") != std::string::npos || error.find("host name") != std::string::npos) {
    // Tested ahead of the code: when the chain itself passed, verify_result can be 0, and the
    // switch would then fall to the vague default.
    return "is another host's";
  }
  switch (verify_result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "is not yet valid (is this computer's clock right?)";
    case X509_V_ERR_HOSTNAME_MISMATCH:
      return "is another host's";
    // In these cases no chain to a trusted authority could be built, so they share the one hint
    // that adding an authority may help.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return "is from an unknown authority (a company's own authority can be added with ca_file)";
    case X509_V_ERR_CERT_REVOKED:
      return "has been revoked";
    default:
      break;
  }
  // The number appears only when libcurl left no text: an empty error with result 7 gives "could
  // not be verified (code 7)".
  return "could not be verified (" + (error.empty() ? "code " + std::to_string(verify_result) : error) + ")";
}

}  // namespace

TransferFailure transfer_failure(const TransferEnd& end) {
  const std::string& host = end.host;
  // Comes before the switch so that the size is named as the cause whatever code the transfer
  // ended with.
  if (end.too_large) {
    // Shifting by 20 turns bytes into whole MiB, rounded down: 67108864 becomes 64.
    return {"the answer from " + host + " was larger than " + std::to_string(max_answer_bytes >> 20) +
            " MiB, more than any page of the site"};
  }
  switch (end.code) {
    case CURLE_PEER_FAILED_VERIFICATION:
      return {"the certificate of " + host + " " + certificate_problem(end.verify_result, end.error) +
                  "; nothing was sent to it",
              true};
    // A local problem, not the host's, so the host is left out; it still counts as untrusted
    // because no certificate could be checked.
    case CURLE_SSL_CACERT_BADFILE:
      return {"the authorities to trust could not be read (" + end.error + "); check ca_file", true};
    case CURLE_SSL_CONNECT_ERROR:
      return {"no secure connection could be made with " + host + " (" + end.error + ")", true};
    case CURLE_COULDNT_RESOLVE_HOST:
      return {"no answer from " + host + ": its name could not be found"};
    case CURLE_COULDNT_CONNECT:
      return {"no answer from " + host + ": the connection was refused or could not be made"};
    case CURLE_OPERATION_TIMEDOUT:
      // libcurl uses this one code for a stalled transfer, a slow connect and the overall limit.
      // Only its text says which limit ran out, and each has its own constant.
      if (end.error.find("too slow") != std::string::npos) {
        return {"no answer from " + host + ": it sent nothing for " + std::to_string(silence_seconds) + " s"};
      }
      // The first letter is left off so that both "Connection" and "connect" match.
      if (end.error.find("onnect") != std::string::npos) {
        return {"no answer from " + host + ": no connection within " + std::to_string(connect_seconds) + " s"};
      }
      return {"no whole answer from " + host + " within " + std::to_string(max_exchange_seconds) + " s"};
    case CURLE_GOT_NOTHING:
      return {"no answer from " + host + ": it closed the connection without one"};
    // libcurl gives this code when it would have to send the body again but can't rewind it.
    case CURLE_SEND_FAIL_REWIND:
      return {"the connection to " + host + " ended without an answer; the request was not sent again"};
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return {"the connection to " + host + " broke after " + std::to_string(end.body_bytes) + " bytes"};
    default:
      break;
  }
  // The error text may be empty; libcurl's general description of the code then fills the
  // brackets.
  return {"the request to " + host + " failed (" +
          (end.error.empty() ? std::string(curl_easy_strerror(static_cast<CURLcode>(end.code))) : end.error) + ")"};
}

}  // namespace tp::platform
