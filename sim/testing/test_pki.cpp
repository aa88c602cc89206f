/*
 * Builds a small certificate tree in memory with OpenSSL and writes the parts that tests need as
 * PEM files. make_test_pki creates the keys, lets two authorities sign themselves through
 * make_cert, then runs a table of server certificates through the same function, each with its own
 * names, validity and signer. The order matters: an issuer must be complete before it signs,
 * because make_cert copies its name and key identifier into the new certificate. OpenSSL failures
 * end in fail, which turns the thread's error queue into an exception, while the unique_ptr
 * aliases release what was already made.
 */
#include "testing/test_pki.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace trialsim::testing {

namespace {

// Validity is given in seconds from now; the longest span, 3650 * kDay = 315360000, still fits a
// 32-bit long.
constexpr long kDay = 24 * 3600;

// The free function is a template argument, so the deleter has no state and each OpenSSL type gets
// its own unique_ptr type.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// Reports the oldest queued error, usually the root cause, and then drops the rest so that they
// cannot be blamed for a later failure.
[[noreturn]] void fail(const std::string& what) {
  char reason[256] = "no reason given";
  if (unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, reason, sizeof reason);
  ERR_clear_error();
  throw std::runtime_error("test certificates: " + what + ": " + reason);
}

// Fits only calls that return exactly 1 on success; 0 and negative results both count as failure.
void check(int ok, const std::string& what) {
  if (ok != 1) fail(what);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("EC key");
  return key;
}

// What one certificate says: whose it is, for which names, for how long
// (seconds from now), and whether it signs others.
struct Profile {
  std::string common_name;
  std::string names;  // subjectAltName value; empty for an authority
  long not_before;
  long not_after;
  bool authority = false;
};

// X509_add_ext stores a copy, so ext stays ours. It is freed before the result is checked, because
// check may throw.
void add_extension(X509* cert, X509V3_CTX& ctx, int nid, const std::string& value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) fail("extension " + value);
  int ok = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  check(ok, "extension " + value);
}

// Signed by issuer with issuer_key; an authority without issuer signs itself.
Cert make_cert(const Profile& p, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  if (!cert) fail("certificate");
  check(X509_set_version(cert.get(), X509_VERSION_3), "version");
  // Random serials: a client that caches what it saw never mixes two runs up.
  Number serial(BN_new());
  if (!serial) fail("serial");
  // At most 63 bits, so the serial fits eight bytes with the sign bit clear.
  check(BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "serial");
  if (BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr) fail("serial");
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), p.not_before) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), p.not_after) == nullptr) {
    fail("validity");
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("trialsim tests"), -1, -1,
                                   0),
        "subject");
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(p.common_name.c_str()),
                                   -1, -1, 0),
        "subject");
  X509* signer = issuer != nullptr ? issuer : cert.get();
  // The subject must be filled in by now: for a self-signed certificate, signer is this very
  // certificate and its subject becomes its issuer.
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)), "issuer");
  check(X509_set_pubkey(cert.get(), key), "public key");

  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, signer, cert.get(), nullptr, nullptr, 0);
  // "hash" is computed from the subject's public key, so X509_set_pubkey has to come first.
  add_extension(cert.get(), ctx, NID_subject_key_identifier, "hash");
  if (p.authority) {
    add_extension(cert.get(), ctx, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Copied from the signer's subject key identifier, which exists because make_cert gave the
    // authority one earlier.
    add_extension(cert.get(), ctx, NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), ctx, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), ctx, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), ctx, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), ctx, NID_subject_alt_name, p.names);
  }
  // Signing comes last because the signature covers all fields and extensions set above. X509_sign
  // returns the signature's length, not 1, so check would not fit.
  if (X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) <= 0) {
    fail("signature");
  }
  return cert;
}

void write_cert(const std::string& path, X509* cert) {
  Bio out(BIO_new_file(path.c_str(), "w"));
  if (!out) fail("cannot write " + path);
  check(PEM_write_bio_X509(out.get(), cert), "cannot write " + path);
}

void write_key(const std::string& path, EVP_PKEY* key) {
  Bio out(BIO_new_file(path.c_str(), "w"));
  if (!out) fail("cannot write " + path);
  check(PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
        "cannot write " + path);
}

}  // namespace

TestPki make_test_pki(const std::string& dir) {
  // Errors left by earlier OpenSSL calls on this thread would otherwise be reported as the reason
  // for a failure here.
  ERR_clear_error();
  // "/tmp/x" and "/tmp/x/" both give "/tmp/x/ca.pem"; an empty dir gives paths relative to the
  // working directory.
  const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  const std::string site_names = "DNS:trial.localhost,DNS:*.trial.localhost,IP:127.0.0.1";
  Key authority_key = new_key();
  Key stranger_key = new_key();
  Key server_key = new_key();  // one for every server certificate: keys are the slow part

  // Starting 60 days back covers the earliest server certificate, which starts 30 days back, so an
  // authority's own dates are never the reason for a refusal.
  Cert authority = make_cert({"trialsim test authority", "", -60 * kDay, 3650 * kDay, true},
                             authority_key.get(), nullptr, nullptr);
  Cert stranger = make_cert({"trialsim unknown authority", "", -60 * kDay, 3650 * kDay, true},
                            stranger_key.get(), nullptr, nullptr);

  TestPki pki;
  pki.ca = base + "ca.pem";
  write_cert(pki.ca, authority.get());

  // One row per server certificate: the TestPki member to fill, the file stem, the contents and
  // the signer. The issuer pointers are borrowed from the owners above, which outlive the table.
  struct Leaf {
    CertFiles TestPki::*files;
    const char* file;
    Profile profile;
    X509* issuer;
    EVP_PKEY* issuer_key;
  };
  const Leaf leaves[] = {
      {&TestPki::good, "good", {"trial.localhost", site_names, -kDay, 365 * kDay},
       authority.get(), authority_key.get()},
      {&TestPki::expired, "expired", {"trial.localhost", site_names, -30 * kDay, -kDay},
       authority.get(), authority_key.get()},
      {&TestPki::not_yet_valid, "not_yet_valid", {"trial.localhost", site_names, kDay, 30 * kDay},
       authority.get(), authority_key.get()},
      {&TestPki::other_name, "other_name",
       {"other.localhost", "DNS:*.other.localhost", -kDay, 365 * kDay}, authority.get(),
       authority_key.get()},
      {&TestPki::unknown_authority, "unknown_authority",
       {"trial.localhost", site_names, -kDay, 365 * kDay}, stranger.get(), stranger_key.get()},
  };
  for (const Leaf& leaf : leaves) {
    Cert cert = make_cert(leaf.profile, server_key.get(), leaf.issuer, leaf.issuer_key);
    // The member pointer picks the field, so the row for "good" fills pki.good with good.pem and
    // good.key.
    CertFiles& files = pki.*leaf.files;
    files.cert = base + leaf.file + ".pem";
    files.key = base + leaf.file + ".key";
    write_cert(files.cert, cert.get());
    write_key(files.key, server_key.get());
  }
  return pki;
}

}  // namespace trialsim::testing
