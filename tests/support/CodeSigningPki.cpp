/*
 * Generates P-256 certificates into a folder at construction. One self-signed CA signs four
 * leaves, and a second self-signed CA signs one more. MakeCert builds each X.509 v3 certificate
 * with validity given in days relative to now. The ca flag decides basic constraints and key
 * usage, and each certificate also gets an optional extended key usage and a hash subject key
 * identifier. The certificate is signed with the issuer's key, or its own key when there is no
 * issuer. Save writes PEM files, and the members receive the resulting paths.
 */
#include "tests/support/CodeSigningPki.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace testsupport {
namespace {

EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // The issuer and subject in the context let extensions such as the hashed subject key identifier
  // draw on the certificates.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* MakeCert(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long fromDays, long toDays, bool ca,
               const char* eku) {
  // Shared by every certificate made in the process, so each gets its own serial number (1, 2, 3,
  // ...), even across several CodeSigningPki objects.
  static long serial = 1;
  X509* c = X509_new();
  // The value 2 selects X.509 version 3, which the extensions below require.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
  // Days become seconds from now. The expired leaf's -10 and -1 make it valid from ten days ago
  // until one day ago.
  X509_gmtime_adj(X509_getm_notBefore(c), fromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(c), toDays * 86400);
  // The public key is set before the extensions because the subject key identifier is a hash of
  // it.
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
  // With no issuer, the certificate is self-signed: its issuer name is its own subject, and it is
  // its own issuer in the extension context.
  X509* self = issuer ? issuer : c;
  AddExt(c, self, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  AddExt(c, self, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  if (eku) AddExt(c, self, NID_ext_key_usage, eku);
  AddExt(c, self, NID_subject_key_identifier, "hash");
  X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256());
  return c;
}

void Save(const std::string& certPath, X509* cert, const std::string& keyPath, EVP_PKEY* key) {
  FILE* f = std::fopen(certPath.c_str(), "w");
  if (!f) throw std::runtime_error("cannot write " + certPath);
  PEM_write_X509(f, cert);
  std::fclose(f);
  // An empty key path writes only the certificate, as for the CA.
  if (!keyPath.empty()) {
    f = std::fopen(keyPath.c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
  }
}

}  // namespace

CodeSigningPki::CodeSigningPki(const std::string& d) {
  EVP_PKEY* caKey = NewKey();
  X509* ca = MakeCert("Test Launcher CA", caKey, nullptr, nullptr, -1, 30, true, nullptr);
  caCert = d + "/ca.pem";
  Save(caCert, ca, "", nullptr);
  // Each row gives the name, validity, extended key usage, the two members that receive the paths,
  // and the file name stem.
  struct Leaf {
    const char* cn;
    long from, to;
    const char* eku;
    std::string *cert, *key;
    const char* file;
  } leaves[] = {
      {"青禾 Publisher", -1, 30, "codeSigning", &signerCert, &signerKey, "signer"},
      {"Other Publisher", -1, 30, "codeSigning", &otherCert, &otherKey, "other"},
      {"Expired Publisher", -10, -1, "codeSigning", &expiredCert, &expiredKey, "expired"},
      {"No Code Signing", -1, 30, "serverAuth", &noCodeSignCert, &noCodeSignKey, "nocode"},
  };
  for (auto& l : leaves) {
    EVP_PKEY* k = NewKey();
    X509* c = MakeCert(l.cn, k, ca, caKey, l.from, l.to, false, l.eku);
    *l.cert = d + "/" + l.file + ".pem";
    *l.key = d + "/" + l.file + ".key";
    Save(*l.cert, c, *l.key, k);
    X509_free(c);
    EVP_PKEY_free(k);
  }
  // This second CA is never written out, so the stranger certificate chains to a CA absent from
  // caCert.
  EVP_PKEY* otherCaKey = NewKey();
  X509* otherCa = MakeCert("Another CA", otherCaKey, nullptr, nullptr, -1, 30, true, nullptr);
  EVP_PKEY* sk = NewKey();
  X509* sc = MakeCert("Stranger", sk, otherCa, otherCaKey, -1, 30, false, "codeSigning");
  strangerCert = d + "/stranger.pem";
  strangerKey = d + "/stranger.key";
  Save(strangerCert, sc, strangerKey, sk);
  for (X509* c : {ca, otherCa, sc}) X509_free(c);
  for (EVP_PKEY* k : {caKey, otherCaKey, sk}) EVP_PKEY_free(k);
}

}  // namespace testsupport
