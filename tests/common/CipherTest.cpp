/*
 * Checks the AES-256-CBC text cipher: fixed answers, Base64 lengths and CR LF breaks, round trips
 * across UTF-8 lengths, key rules, decryption failures and how padding is removed. It also checks
 * that the streaming encryptor and decryptor match the one-shot calls. A raw OpenSSL helper builds
 * cipher texts from chosen plain bytes, so the padding rules can be driven directly.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "common/uAESCommon.h"

namespace {

using common::DecryptError;
using common::DecryptText;
using common::EncryptText;

const std::string kKey = "0123456789abcdef0123456789abcdef";
// A fixed IV of bytes 0 to 15 and a 32-character default key, so every result is repeatable.
common::TCipherSettings Settings() {
  common::TCipherSettings s;
  for (int i = 0; i < 16; ++i) s.InitVector[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  s.DefaultKey = "ZYXWVUTSRQPONMLKJIHGFEDCBA987654";
  return s;
}

// Raw AES-256-CBC without padding, to build cipher texts whose plain bytes we choose.
std::string RawEncryptBase64(const std::string& plain16n, const std::string& key) {
  auto s = Settings();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(plain16n.size(), '\0');
  int n = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     s.InitVector.data());
  // With padding off, the plain text must be a whole number of 16-byte blocks. Its last bytes
  // reach DecryptText unchanged, as whatever padding value the test picks.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                    reinterpret_cast<const unsigned char*>(plain16n.data()), static_cast<int>(plain16n.size()));
  EVP_CIPHER_CTX_free(ctx);
  // Room for the Base64 text plus the terminator EVP_EncodeBlock writes. For 16 bytes that is 4 *
  // 6 + 1 = 25, of which 24 are characters, hence the resize to the returned length.
  std::string b64(4 * ((out.size() + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                            reinterpret_cast<const unsigned char*>(out.data()), static_cast<int>(out.size()));
  b64.resize(static_cast<size_t>(len));
  return b64;
}

TEST(Cipher, KnownAnswersAgreeWithOpenSslCommandLine) {
  // printf TEXT | openssl enc -aes-256-cbc -K <hex of kKey> -iv 000102..0f -a
  EXPECT_EQ(EncryptText("hello", kKey, Settings()), "MYNSl5uYV6V9tOH5RSXtDA==");
  EXPECT_EQ(EncryptText("青禾云商账", kKey, Settings()), "9M0oAfIJpW5RPT1+ev/NIw==");
  EXPECT_EQ(DecryptText("MYNSl5uYV6V9tOH5RSXtDA==", kKey, Settings()), "hello");
}

TEST(Cipher, LengthsAndLineBreaks) {
  struct Case {
    size_t bytes, base64Chars;
    const char* ending;
  } cases[] = {{15, 24, "=="}, {16, 44, "="}, {47, 64, ""}, {48, 88, "=="}, {896, 1216, "\r\n"}, {911, 1216, "\r\n"}};
  for (const auto& c : cases) {
    std::string text(c.bytes, 'x');
    std::string enc = EncryptText(text, kKey, Settings());
    std::string flat;
    // Strips each CR LF and checks that it came right after a multiple of 76 characters.
    for (size_t i = 0; i < enc.size(); ++i) {
      if (enc[i] == '\r') {
        ASSERT_EQ(enc[i + 1], '\n');
        EXPECT_EQ(flat.size() % 76, 0u) << "break not after a 76th character, " << c.bytes << " bytes";
        ++i;
        continue;
      }
      flat += enc[i];
    }
    EXPECT_EQ(flat.size(), c.base64Chars) << c.bytes;
    EXPECT_TRUE(enc.ends_with(c.ending)) << c.bytes;
    EXPECT_NE(enc.substr(0, 2), "\r\n");
  }
  // 896 bytes: 912 cipher bytes, 16 lines of 76 each ended by CR LF.
  std::string enc = EncryptText(std::string(900, 'y'), kKey, Settings());
  size_t lines = 0;
  for (size_t p = 0; (p = enc.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 16u);
  // 1216 characters plus 16 CR LF pairs of 2 bytes each.
  EXPECT_EQ(enc.size(), 1216u + 32u);
  // 64 characters fit on one line, so there is no break at all.
  EXPECT_EQ(EncryptText(std::string(47, 'x'), kKey, Settings()).find('\r'), std::string::npos);
}

TEST(Cipher, RoundTripsEveryLengthAndScript) {
  std::string base = "青禾云商账 finance/贸易 ✓ 𝄞";
  for (size_t n = 1; n <= 70; ++n) {
    std::string text;
    while (text.size() < n) text += base[text.size() % base.size()];
    text.resize(n);
    // Keep only whole UTF-8 characters.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    if (text.empty()) continue;
    EXPECT_EQ(DecryptText(EncryptText(text, kKey, Settings()), kKey, Settings()), text) << n;
  }
  std::string sixteen = "0123456789abcdef";
  EXPECT_EQ(DecryptText(EncryptText(sixteen, kKey, Settings()), kKey, Settings()), sixteen);
  std::string chinese16 = "青禾云商账x";  // 15 + 1 bytes
  EXPECT_EQ(DecryptText(EncryptText(chinese16, kKey, Settings()), kKey, Settings()), chinese16);
}

TEST(Cipher, DecryptIgnoresWhitespaceAndStrayCharacters) {
  std::string text(200, 'q');
  std::string enc = EncryptText(text, kKey, Settings());
  std::string flat, spaced;
  for (char c : enc)
    if (c != '\r' && c != '\n') flat += c;
  for (char c : flat) spaced += std::string(1, c) + " ";
  EXPECT_EQ(DecryptText(flat, kKey, Settings()), text);
  EXPECT_EQ(DecryptText(" \r\n" + spaced + "\r\n", kKey, Settings()), text);
  EXPECT_EQ(DecryptText(enc + "\r\n", kKey, Settings()), text);
}

TEST(Cipher, KeyTextRules) {
  auto s = Settings();
  // Key text past 32 characters is ignored, and empty plain text gives empty cipher text.
  EXPECT_EQ(EncryptText("abc", kKey + "tail that is ignored", s), EncryptText("abc", kKey, s));
  EXPECT_EQ(EncryptText("abc", "", s), EncryptText("abc", s.DefaultKey, s));
  EXPECT_NE(EncryptText("abc", std::string(32, ' '), s), EncryptText("abc", s.DefaultKey, s));
  EXPECT_EQ(EncryptText("", kKey, s), "");
}

TEST(Cipher, DecryptFailures) {
  auto s = Settings();
  EXPECT_THROW(DecryptText("", kKey, s), DecryptError);
  EXPECT_THROW(DecryptText("\r\n !!! \r\n", kKey, s), DecryptError);
  try {
    // 28 characters decode to 20 bytes, which is not a multiple of the 16-byte block.
    DecryptText("AAAAAAAAAAAAAAAAAAAAAAAAAAA=", kKey, s);  // 20 bytes
    FAIL() << "no error";
  } catch (const DecryptError& e) {
    EXPECT_STREQ(e.what(), "Invalid buffer size for decryption");
  }
  // Bytes that are not UTF-8 after decryption: a block of 0xFF.
  EXPECT_THROW(DecryptText(RawEncryptBase64(std::string(16, '\xFF'), kKey), kKey, s), DecryptError);
}

TEST(Cipher, PaddingIsTakenOffUtf16Units) {
  // Last unit larger than the length: empty result, no error.
  EXPECT_EQ(DecryptText(RawEncryptBase64(std::string(15, 'a') + " ", kKey), kKey, Settings()), "");
  // Last unit 0: nothing removed.
  EXPECT_EQ(DecryptText(RawEncryptBase64(std::string(15, 'a') + '\0', kKey), kKey, Settings()),
            std::string(15, 'a') + '\0');
  // 4 Chinese characters (12 bytes) and four more units: 8 units in all, so the last unit's
  // value N leaves the first 8 - N units, whatever the bytes say.
  EXPECT_EQ(DecryptText(RawEncryptBase64("青禾云商\x04\x04\x04\x04", kKey), kKey, Settings()), "青禾云商");
  EXPECT_EQ(DecryptText(RawEncryptBase64("青禾云商\x06\x06\x06\x06", kKey), kKey, Settings()), "青禾");
  // N = 3 keeps 8 - 3 = 5 units: the four characters and the first \x03.
  EXPECT_EQ(DecryptText(RawEncryptBase64("青禾云商\x03\x03\x03\x03", kKey), kKey, Settings()), "青禾云商\x03");
}

}  // namespace

namespace {

TEST(Cipher, StreamsInAnyPiecesGiveTheWholeResult) {
  // A fixed seed, so the random piece sizes, zero included, repeat from run to run.
  std::mt19937 rng(11);
  std::string big;
  while (big.size() < 400000) big += "青禾云商账 ledger 𝄞 ";
  // One byte, 14597 bytes, and about 400000 bytes of mixed scripts. They are cut into pieces of up
  // to 69999 plain or 89999 cipher bytes. The streamed output must equal EncryptText's, line
  // breaks included.
  for (const std::string& text : {std::string("x"), std::string(57 * 256 + 5, 'q'), big}) {
    std::string whole = EncryptText(text, kKey, Settings());
    for (int round = 0; round < 3; ++round) {
      common::TEncryptStream enc(kKey, Settings());
      std::string pieces;
      for (size_t at = 0; at < text.size();) {
        size_t n = std::min<size_t>(text.size() - at, rng() % 70000);
        enc.Update(text.data() + at, n, pieces);
        at += n;
      }
      enc.Final(pieces);
      ASSERT_EQ(pieces, whole) << text.size();

      common::TDecryptStream dec(kKey, Settings());
      std::string plain;
      for (size_t at = 0; at < whole.size();) {
        size_t n = std::min<size_t>(whole.size() - at, rng() % 90000);
        dec.Update(whole.data() + at, n, plain);
        at += n;
      }
      dec.Final(plain);
      ASSERT_EQ(plain, text) << text.size();
    }
  }
}

}  // namespace
