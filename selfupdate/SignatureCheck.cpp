/*
 * Signs and verifies files in the appended-CMS layout. SplitSignedFile reads the trailer from the
 * end of the file. VerifySignedFile checks, in order, the CMS signature over the content, the
 * single signer's SHA-256 fingerprint, its code-signing extended key usage and its chain to the CA
 * bundle or system store. SignFile writes the same layout. OpenSSL objects sit in unique_ptr
 * aliases whose Deleter calls the matching free function, so they are released when a throw
 * unwinds, and failures surface as SignatureError with OpenSSL's queued error text where one
 * exists.
 */
#include "selfupdate/SignatureCheck.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "platform/FileUtil.h"

namespace selfupdate {
namespace {

// Binds an OpenSSL free function as a unique_ptr deleter at compile time.
template <typename T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtx = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;

void FreeCertStack(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }
using CertStack = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeCertStack>>;

// Reports the earliest queued OpenSSL error and clears the rest, so one failure's leftovers do not
// leak into the next message.
std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return "unknown reason";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// SHA-256 gives 32 bytes, hence 64 lowercase hex characters without separators, the same form
// NormalizeFingerprint produces.
std::string Fingerprint(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(cert, EVP_sha256(), md, &n);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < n; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  return hex;
}

Cert ReadCert(const std::string& pem) {
  Bio b(BIO_new_file(pem.c_str(), "r"));
  if (!b) throw SignatureError("cannot read the certificate " + pem);
  Cert c(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
  if (!c) throw SignatureError("no certificate in " + pem);
  return c;
}

}  // namespace

std::string NormalizeFingerprint(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ':' && !std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string CertificateFingerprint(const std::string& certPem) { return Fingerprint(ReadCert(certPem).get()); }

TSignedParts SplitSignedFile(const std::string& bytes) {
  const size_t magic = std::strlen(kSignatureMagic);
  // The file must hold at least the magic and the 8 length bytes.
  if (bytes.size() < magic + 8 || bytes.compare(bytes.size() - magic, magic, kSignatureMagic) != 0)
    throw SignatureError("the file carries no signature");
  uint64_t len = 0;
  // The 8 bytes before the magic are read big-endian.
  for (size_t i = 0; i < 8; ++i) len = (len << 8) | static_cast<unsigned char>(bytes[bytes.size() - magic - 8 + i]);
  const uint64_t room = bytes.size() - magic - 8;
  // With the 30-byte magic and a 1000-byte file, room is 962; a length of 400 gives content
  // [0,562) and CMS [562,962).
  if (len == 0 || len > room) throw SignatureError("the signature's length is impossible");
  TSignedParts p;
  p.Content = bytes.substr(0, room - len);
  p.Cms = bytes.substr(room - len, len);
  return p;
}

void VerifySignedFile(const std::string& path, const TTrust& trust) {
  // Clearing first means OpenSslError reports only errors from this call.
  ERR_clear_error();
  auto bytes = platform::ReadWholeFile(path);
  if (!bytes) throw SignatureError("cannot read " + path);
  TSignedParts parts = SplitSignedFile(*bytes);

  const auto* der = reinterpret_cast<const unsigned char*>(parts.Cms.data());
  Cms cms(d2i_CMS_ContentInfo(nullptr, &der, static_cast<long>(parts.Cms.size())));
  // der must have advanced over every byte, so trailing data after the CMS is refused.
  if (!cms || der != reinterpret_cast<const unsigned char*>(parts.Cms.data()) + parts.Cms.size())
    throw SignatureError("the signature is not a CMS structure");
  Bio content(BIO_new_mem_buf(parts.Content.data(), static_cast<int>(parts.Content.size())));
  // The signature over the bytes; the chain is checked below, without OpenSSL's S/MIME purpose,
  // which refuses code-signing certificates.
  if (CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1)
    throw SignatureError("the signature does not match the file: " + OpenSslError());
  CertStack signers(CMS_get0_signers(cms.get()));
  if (!signers || sk_X509_num(signers.get()) != 1) throw SignatureError("the signature must have exactly one signer");
  X509* signer = sk_X509_value(signers.get(), 0);
  X509_up_ref(signer);  // CMS_get0_signers does not take references; the stack frees with pop_free
  for (int i = 1; i < sk_X509_num(signers.get()); ++i) X509_up_ref(sk_X509_value(signers.get(), i));

  const std::string expected = NormalizeFingerprint(trust.SignerFingerprint);
  // An empty trusted fingerprint rejects every file.
  if (expected.empty() || Fingerprint(signer) != expected) throw SignatureError("the signer is not the trusted publisher");
  if (!(X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN))
    throw SignatureError("the signer certificate is not for code signing");

  Store store(X509_STORE_new());
  if (!store) throw SignatureError("out of memory");
  // An empty CaBundle uses OpenSSL's default certificate locations.
  bool loaded = trust.CaBundle.empty() ? X509_STORE_set_default_paths(store.get()) == 1
                                       : X509_STORE_load_file(store.get(), trust.CaBundle.c_str()) == 1;
  if (!loaded) throw SignatureError("cannot load the trusted certificates: " + OpenSslError());
  // Certificates carried in the CMS serve only as untrusted intermediates for building the chain.
  CertStack untrusted(CMS_get1_certs(cms.get()));
  StoreCtx ctx(X509_STORE_CTX_new());
  if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), signer, untrusted.get()) != 1)
    throw SignatureError("cannot check the signer's chain");
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_ANY);
  if (X509_verify_cert(ctx.get()) != 1)
    throw SignatureError(std::string("the signer is not trusted: ") +
                         X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
}

void SignFile(const std::string& in, const std::string& out, const std::string& certPem, const std::string& keyPem) {
  ERR_clear_error();
  auto bytes = platform::ReadWholeFile(in);
  if (!bytes) throw SignatureError("cannot read " + in);
  Cert cert = ReadCert(certPem);
  Bio kb(BIO_new_file(keyPem.c_str(), "r"));
  Key key(kb ? PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) throw SignatureError("cannot read the private key " + keyPem);
  Bio content(BIO_new_mem_buf(bytes->data(), static_cast<int>(bytes->size())));
  // CMS_DETACHED keeps the content out of the CMS, since the bytes already precede it in the file.
  Cms cms(CMS_sign(cert.get(), key.get(), nullptr, content.get(), CMS_DETACHED | CMS_BINARY));
  if (!cms) throw SignatureError("signing failed: " + OpenSslError());
  // The first call only measures; the second fills der.
  int n = i2d_CMS_ContentInfo(cms.get(), nullptr);
  std::string der(static_cast<size_t>(n), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_CMS_ContentInfo(cms.get(), &p);
  std::string signedBytes = *bytes + der;
  // The length goes big-endian, most significant byte first, matching the reading in
  // SplitSignedFile.
  for (int i = 7; i >= 0; --i) signedBytes += static_cast<char>((static_cast<uint64_t>(der.size()) >> (8 * i)) & 0xFF);
  signedBytes += kSignatureMagic;
  if (!platform::WriteFileAtomically(out, signedBytes)) throw SignatureError("cannot write " + out);
}

}  // namespace selfupdate
