/*
 * Checks signed-file verification against a throwaway PKI that is built once per suite in a
 * temporary folder. Signed writes the content to a side file and signs it into the named file.
 * Trust pairs the publisher certificate's fingerprint with the test CA. One test accepts the
 * publisher's file under two spellings of that fingerprint. The other expects SignatureError for
 * damaged, foreign, expired or wrongly-used signatures and for an unknown root.
 */
#include <gtest/gtest.h>

#include "platform/FileUtil.h"
#include "selfupdate/SignatureCheck.h"
#include "tests/support/CodeSigningPki.h"
#include "tests/support/TempDir.h"

namespace {

using namespace selfupdate;
using testsupport::TempDir;

class SignatureTest : public ::testing::Test {
 protected:
  // Runs once before the suite's tests; the PKI is created inside the folder, so both stay alive
  // for every test.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    pki_ = new testsupport::CodeSigningPki(dir_->path());
  }
  // The PKI is deleted before the folder that holds its files.
  static void TearDownTestSuite() {
    delete pki_;
    delete dir_;
  }
  TTrust Trust() { return {CertificateFingerprint(pki_->signerCert), pki_->caCert}; }
  std::string Signed(const std::string& name, const std::string& content, const std::string& cert, const std::string& key) {
    std::string in = dir_->Write(name + ".in", content);
    SignFile(in, *dir_ / name, cert, key);
    return *dir_ / name;
  }
  static TempDir* dir_;
  static testsupport::CodeSigningPki* pki_;
};
TempDir* SignatureTest::dir_ = nullptr;
testsupport::CodeSigningPki* SignatureTest::pki_ = nullptr;

TEST_F(SignatureTest, ATrustedPublishersFileIsAccepted) {
  std::string f = Signed("good", std::string(100000, 'L'), pki_->signerCert, pki_->signerKey);
  EXPECT_NO_THROW(VerifySignedFile(f, Trust()));
  // The fingerprint setting is read without regard to letter case and ":" separators.
  std::string fp = CertificateFingerprint(pki_->signerCert);
  std::string colons;
  // Puts a colon before every pair after the first, so a fingerprint starting "ab12cd" becomes
  // "ab:12:cd", and the next loop turns it into "AB:12:CD".
  for (size_t i = 0; i < fp.size(); i += 2) colons += (i ? ":" : "") + fp.substr(i, 2);
  for (auto& c : colons) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NO_THROW(VerifySignedFile(f, {colons, pki_->caCert}));
  // The signature is appended to the data: splitting the file gives back the 100000 bytes
  // unchanged.
  EXPECT_EQ(SplitSignedFile(*platform::ReadWholeFile(f)).Content, std::string(100000, 'L'));
}

TEST_F(SignatureTest, EveryOtherFileIsRefused) {
  std::string good = *platform::ReadWholeFile(Signed("base", "launcher bytes", pki_->signerCert, pki_->signerKey));
  std::string flipped = good;
  // Flipping the low bit of the fourth byte alters the signed content without changing the file's
  // length.
  flipped[3] ^= 1;
  std::string absurd = good;
  const size_t magic = std::string(kSignatureMagic).size();
  // Overwrites the 8 bytes just before the trailing magic; the zero-length case below shows the
  // length field sits there.
  for (size_t i = 0; i < 8; ++i) absurd[absurd.size() - magic - 8 + i] = '\x7f';
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"unsigned", dir_->Write("unsigned", "launcher bytes")},
      {"an HTML error page", dir_->Write("html", "<html><body>500 Internal Server Error</body></html>")},
      {"another certificate", Signed("other", "launcher bytes", pki_->otherCert, pki_->otherKey)},
      {"one byte changed", dir_->Write("flipped", flipped)},
      {"truncated", dir_->Write("truncated", good.substr(0, good.size() - 5))},
      {"an absurd length", dir_->Write("absurd", absurd)},
      {"a zero length", dir_->Write("zero", "launcher bytes" + std::string(8, '\0') + kSignatureMagic)},
      {"an expired signer", Signed("expired", "launcher bytes", pki_->expiredCert, pki_->expiredKey)},
      {"no code-signing usage", Signed("nocode", "launcher bytes", pki_->noCodeSignCert, pki_->noCodeSignKey)},
  };
  for (const auto& c : cases) {
    TTrust trust = Trust();
    // For the signers that are not the publisher, trust their certificate by fingerprint, so the
    // other checks (expiry, usage) are what refuses them.
    if (std::string(c.name) == "an expired signer") trust.SignerFingerprint = CertificateFingerprint(pki_->expiredCert);
    if (std::string(c.name) == "no code-signing usage") trust.SignerFingerprint = CertificateFingerprint(pki_->noCodeSignCert);
    // The case name is streamed so that a failure names the file that was wrongly accepted.
    EXPECT_THROW(VerifySignedFile(c.path, trust), SignatureError) << c.name;
  }
  // A stranger's CA is not trusted even when its certificate's fingerprint is named.
  std::string stranger = Signed("stranger", "launcher bytes", pki_->strangerCert, pki_->strangerKey);
  EXPECT_THROW(VerifySignedFile(stranger, {CertificateFingerprint(pki_->strangerCert), pki_->caCert}), SignatureError);
  // And the system store does not know our test CA.
  std::string good2 = Signed("good2", "launcher bytes", pki_->signerCert, pki_->signerKey);
  EXPECT_THROW(VerifySignedFile(good2, {CertificateFingerprint(pki_->signerCert), ""}), SignatureError);
}

}  // namespace
