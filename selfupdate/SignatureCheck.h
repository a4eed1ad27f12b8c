#pragma once
// Launcher files carry a detached CMS signature appended to them: the signed bytes, the DER CMS
// (detached, binary, signer certificate included), its length as 8 bytes big-endian, then the
// magic text. A file is accepted only when the signature verifies, the signer's chain is trusted,
// the signer certificate allows code signing and its SHA-256 fingerprint is the trusted one.
#include <stdexcept>
#include <string>

namespace selfupdate {

inline constexpr const char kSignatureMagic[] = "~Launcher signature appended~\n";

class SignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TTrust {
  std::string SignerFingerprint;  // SHA-256 of the signer certificate, hex; case and ":" ignored
  std::string CaBundle;           // PEM file of trusted CAs; empty: the system trust store
};

// The parts of a signed file; throws SignatureError when the trailer is missing or absurd.
struct TSignedParts {
  std::string Content;
  std::string Cms;
};
TSignedParts SplitSignedFile(const std::string& bytes);

// Throws SignatureError with the reason when the file is not acceptable.
void VerifySignedFile(const std::string& path, const TTrust& trust);

// Appends a signature made with the PEM certificate and key: IN's bytes + signature -> OUT.
void SignFile(const std::string& in, const std::string& out, const std::string& certPem, const std::string& keyPem);

// "AB:CD:…" or "abcd…" -> "abcd…".
std::string NormalizeFingerprint(const std::string& text);
std::string CertificateFingerprint(const std::string& certPem);

}  // namespace selfupdate
