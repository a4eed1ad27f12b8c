#pragma once
// Certificates for launcher signatures, made at test time with OpenSSL: a CA, a code-signing
// signer, another signer, an expired one, one without code signing, and one from another CA.
#include <string>

namespace testsupport {

struct CodeSigningPki {
  explicit CodeSigningPki(const std::string& folder);
  std::string caCert;                       // the trusted CA (PEM bundle)
  std::string signerCert, signerKey;        // the trusted publisher
  std::string otherCert, otherKey;          // same CA, another certificate
  std::string expiredCert, expiredKey;      // the publisher's name, expired
  std::string noCodeSignCert, noCodeSignKey;
  std::string strangerCert, strangerKey;    // a code-signing certificate of another CA
};

}  // namespace testsupport
