// Certificates for tests that talk TLS to trialsim: a test authority, a
// server certificate it signed for the site's names, and the bad ones a
// verifying client must refuse. Made with OpenSSL's library into a
// directory the test gives (a temporary one), as PEM files.
//
//   auto pki = trialsim::testing::make_test_pki(dir);
//   SimProcess sim({"--tls", pki.good.cert, pki.good.key});
//   ... a client that trusts pki.ca only ...
#pragma once

#include <string>

namespace trialsim::testing {

// A certificate and its private key, each a PEM file.
struct CertFiles {
  std::string cert;
  std::string key;
};

struct TestPki {
  std::string ca;  // the test authority's certificate: the clients' CA file
  // trial.localhost, *.trial.localhost and IP 127.0.0.1, by the test authority
  CertFiles good;
  CertFiles expired;        // as good, but valid only until yesterday
  CertFiles not_yet_valid;  // as good, but valid only from tomorrow
  CertFiles other_name;     // *.other.localhost, by the test authority
  // as good, but by a second authority that no client is given
  CertFiles unknown_authority;
};

// Writes the files into dir, which must exist; EC P-256 keys, SHA-256
// signatures, three keys per call. Throws std::runtime_error with OpenSSL's
// reason when a step fails.
TestPki make_test_pki(const std::string& dir);

}  // namespace trialsim::testing
