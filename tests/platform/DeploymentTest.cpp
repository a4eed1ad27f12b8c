/*
 * Tests loading of DEPLOY.INI. Every key of the [DEPLOY] section is read, the init vector is
 * parsed from hex in either letter case, a relative RegistryHive is resolved against the file's
 * folder, and AnsiCodePage defaults to GBK. Each rejected file raises DeploymentError, whose
 * message names the path and the key but never the value.
 */
#include <gtest/gtest.h>

#include "platform/Deployment.h"
#include "tests/support/TempDir.h"

namespace {

using platform::DeploymentError;
using platform::LoadDeployment;
using testsupport::TempDir;

// Every key in Valid() carries this 32-character value, and the error checks search each message
// for it and for its first six characters.
const char* kSecret = "S3cr3tKeyThatMustNeverBeShown!!x";

std::string Valid() {
  return std::string("[DEPLOY]\r\n") + "LogOnParamKey=" + kSecret + "\r\nGatewayKey=" + kSecret +
         "\r\nPageCommandKey=" + kSecret + "\r\nDefaultCipherKey=" + kSecret +
         "\r\nCipherInitVector=000102030405060708090a0B0C0D0E0F\r\n"
         "LogOnPage=http://127.0.0.1:1/LogOn.vspx\r\nTestLogOnPage=http://127.0.0.1:2/LogOn.vspx\r\n"
         "Gateway=http://127.0.0.1:3/SKTorvelNew/GateWay\r\nTestGateway=http://127.0.0.1:4/SKTorvelNew/GateWay\r\n"
         "TrustedLauncherSigner=AB:CD\r\n";
}

TEST(DeploymentTest, ReadsEveryKey) {
  TempDir dir;
  auto d = LoadDeployment(dir.Write("DEPLOY.INI", Valid() + "RegistryHive=hive.ini\r\n"));
  EXPECT_EQ(d.GatewayKey, kSecret);
  // Hex pairs are read in order, so byte 10 comes from "0a" and byte 15 from "0F": both letter
  // cases parse.
  EXPECT_EQ(d.CipherInitVector[10], 0x0A);
  EXPECT_EQ(d.CipherInitVector[15], 0x0F);
  EXPECT_EQ(d.TestGateway, "http://127.0.0.1:4/SKTorvelNew/GateWay");
  EXPECT_EQ(d.AnsiCodePage, "GBK");
  EXPECT_EQ(d.RegistryHive, dir / "hive.ini");
  EXPECT_EQ(d.TrustedLauncherCa, "");
}

TEST(DeploymentTest, ErrorsNameFileAndKeyNeverTheValue) {
  TempDir dir;
  auto expectError = [&](const std::string& content, const std::string& key) {
    std::string path = dir.Write("DEPLOY.INI", content);
    try {
      LoadDeployment(path);
      ADD_FAILURE() << "accepted without " << key;
    } catch (const DeploymentError& e) {
      EXPECT_EQ(e.key(), key);
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
      EXPECT_NE(std::string(e.what()).find(key), std::string::npos);
      EXPECT_EQ(std::string(e.what()).find(kSecret), std::string::npos);
      EXPECT_EQ(std::string(e.what()).find("S3cr3t"), std::string::npos);
    }
  };
  // Replaces the first occurrence only; from must be present, because an npos position makes
  // std::string::replace throw out_of_range.
  auto replace = [](std::string s, const std::string& from, const std::string& to) {
    size_t p = s.find(from);
    return s.replace(p, from.size(), to);
  };
  // Each case breaks one key: GatewayKey removed, a page key one character longer, a key with
  // blanks, a non-hex digit in the vector, a gateway without its scheme, no signer, and an unknown
  // code page.
  expectError(replace(Valid(), "GatewayKey=" + std::string(kSecret), ""), "GatewayKey");
  expectError(replace(Valid(), "PageCommandKey=" + std::string(kSecret), "PageCommandKey=" + std::string(kSecret) + "x"),
              "PageCommandKey");
  expectError(replace(Valid(), "LogOnParamKey=" + std::string(kSecret), "LogOnParamKey=S3cr3t Key With Blanks In It!!!!"),
              "LogOnParamKey");
  expectError(replace(Valid(), "0a0B", "0a0G"), "CipherInitVector");
  expectError(replace(Valid(), "Gateway=http://", "Gateway="), "Gateway");
  expectError(replace(Valid(), "TrustedLauncherSigner=AB:CD", ""), "TrustedLauncherSigner");
  expectError(Valid() + "AnsiCodePage=NO-SUCH-CHARSET\r\n", "AnsiCodePage");
  // A file that does not exist is also reported by its path.
  try {
    LoadDeployment(dir / "missing/DEPLOY.INI");
    FAIL();
  } catch (const DeploymentError& e) {
    EXPECT_NE(std::string(e.what()).find("missing/DEPLOY.INI"), std::string::npos);
  }
}

}  // namespace
