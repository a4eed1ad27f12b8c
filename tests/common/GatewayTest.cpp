/*
 * Checks THttpProcessCommon, the gateway client that posts an encrypted request and decrypts the
 * reply, against local HTTP and HTTPS servers. Each failure the tests provoke writes one log line
 * and returns the empty text. The tests also cover the read time-out, certificate and host-name
 * checks, the tester switch between gateways and the serialization of concurrent callers. The
 * fixture routes the global ErpLogManage to a log in a temporary folder and captures each line
 * under a mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/uHttpCommon.h"
#include "common/uLogCommon.h"
#include "platform/FileUtil.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"

namespace {

using namespace common;
using testsupport::HttpServer;
using testsupport::TempDir;

const std::string kGatewayKey = "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG";

TCipherSettings Cipher() {
  TCipherSettings s;
  s.InitVector = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  s.DefaultKey = "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD";
  return s;
}

// The log lines of the gateway client, captured as written.
class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The echo copies each line as written. The global is cleared in TearDown, so no later test
    // logs into a freed manager.
    log_ = std::make_unique<TErpLogManage>(dir_.path());
    log_->SetEcho([this](const std::string& l) {
      std::lock_guard g(m_);
      lines_.push_back(l);
    });
    ErpLogManage = log_.get();
  }
  void TearDown() override { ErpLogManage = nullptr; }
  std::vector<std::string> Lines() {
    std::lock_guard g(m_);
    return lines_;
  }
  THttpProcessCommon Client(long timeoutMs = 30000, const std::string& ca = "") {
    TGatewaySettings s;
    // Hosts under .invalid never resolve, so only the URLs each test passes reach a server.
    s.Gateway = "http://production.invalid/SKTorvelNew/GateWay";
    s.TestGateway = "http://test.invalid/SKTorvelNew/GateWay";
    s.AppDir = dir_.path();
    s.Cipher = Cipher();
    s.TimeoutMs = timeoutMs;
    s.CaBundle = ca;
    return THttpProcessCommon(s);
  }
  TempDir dir_;
  std::unique_ptr<TErpLogManage> log_;
  std::mutex m_;
  std::vector<std::string> lines_;
};

TEST_F(GatewayTest, RequestAsTheServerReceivesItAndTheDecryptedReply) {
  std::string body, contentType, version, method;
  std::mutex seen;  // the server's thread writes these, the test reads them
  HttpServer http;  // after them: it stops before they are destroyed
  http.server().Post("/SKTorvelNew/GateWay", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard g(seen);
    body = req.body;
    contentType = req.get_header_value("Content-Type");
    version = req.version;
    res.set_content(EncryptText(R"({"RetCode":0,"RetMsg":"好"})", kGatewayKey, Cipher()), "text/plain");
  });
  http.Start();
  const std::string request =
      R"({"MethodName":"razedazu.api.clouderpupdateinfo","ErpVersion":"3.2.1.4567 版本"})";
  // At least 48 plain bytes give 64 or more cipher bytes and at least 88 Base64 characters. That
  // is past the 76 that force a CR LF, which the body check below relies on.
  ASSERT_GE(request.size(), 48u);
  auto client = Client();
  // The spaces and the CR LF around the URL are trimmed before use.
  std::string reply = client.PostProcess("  " + http.Url("/SKTorvelNew/GateWay") + " \r\n", request, kGatewayKey);
  EXPECT_EQ(reply, R"({"RetCode":0,"RetMsg":"好"})");
  std::lock_guard g(seen);
  EXPECT_EQ(body, EncryptText(request, kGatewayKey, Cipher()));
  EXPECT_NE(body.find("\r\n"), std::string::npos);
  EXPECT_EQ(DecryptText(body, kGatewayKey, Cipher()), request);
  EXPECT_EQ(contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(version, "HTTP/1.1");
  // A successful call logs nothing.
  EXPECT_TRUE(Lines().empty());
}

TEST_F(GatewayTest, EveryFailureLogsItsLineAndGivesTheEmptyText) {
  HttpServer http;
  auto& s = http.server();
  s.Post("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
  s.Post("/twenty", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("AAAAAAAAAAAAAAAAAAAAAAAAAAA=", "text/plain");
  });
  s.Post("/garbage", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string("\xff\xfe<html>", 8), "text/html");
  });
  s.Post("/204", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  s.Post("/302", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/empty"); });
  s.Post("/500", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  s.Post("/short", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset > 0) return false;  // closes the connection after ten bytes
      sink.write("ABCDEFGHIJ", 10);
      return true;
    });
  });
  http.Start();
  const int closed = testsupport::ClosedPort();
  // Each case names the stage that fails: decryption for empty, wrong-size or non-Base64 bodies,
  // and the response code for 204. The exception path with the status line covers 302 and 500,
  // showing that a redirect is not followed. A cut body, a closed port and an ftp URL also take
  // the exception path.
  struct Case {
    std::string url, expectedPrefix;
  } cases[] = {
      {http.Url("/empty"), "PostProcess->Dec->Exception->"},
      {http.Url("/twenty"), "PostProcess->Dec->Exception->Invalid buffer size for decryption"},
      {http.Url("/garbage"), "PostProcess->Dec->Exception->"},
      {http.Url("/204"), "PostProcess->访问服务器失败->ResponseCode->204"},
      {http.Url("/302"), "PostProcess->Exception->HTTP/1.1 302"},
      {http.Url("/500"), "PostProcess->Exception->HTTP/1.1 500"},
      {http.Url("/short"), "PostProcess->Exception->"},
      {"http://127.0.0.1:" + std::to_string(closed) + "/x", "PostProcess->Exception->"},
      {"ftp://127.0.0.1/x", "PostProcess->Exception->"},
  };
  auto client = Client();
  for (const auto& c : cases) {
    // Cleared for each case, so the single line checked belongs to this URL.
    lines_.clear();
    EXPECT_EQ(client.PostProcess(c.url, R"({"MethodName":"x"})", kGatewayKey), "") << c.url;
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u) << c.url;
    EXPECT_EQ(lines[0].rfind(c.expectedPrefix, 0), 0u) << c.url << " logged " << lines[0];
  }
  // The log file holds the lines too.
  std::time_t now = std::time(nullptr);
  std::tm t;
  localtime_r(&now, &t);
  // The log file is looked up by today's local date.
  EXPECT_NE(platform::ReadWholeFile(log_->LogFilePath(t)).value_or("").find("PostProcess->Exception->"), std::string::npos);
}

TEST_F(GatewayTest, ASilentServerEndsAtTheReadTimeOut) {
  HttpServer http;
  std::atomic<bool> release{false};
  http.server().Post("/silent", [&](const httplib::Request&, httplib::Response& res) {
    // Holds the reply for up to 4 s unless released, well past the 1000 ms time-out.
    for (int i = 0; i < 400 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    res.set_content("late", "text/plain");
  });
  http.Start();
  auto client = Client(1000);  // the 30000 ms of production, shortened for the test
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.PostProcess(http.Url("/silent"), "{}", kGatewayKey), "");
  // Releasing lets the handler finish quickly, so the server can stop.
  release = true;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0], "PostProcess->Exception->Read timed out.");
}

TEST_F(GatewayTest, HttpsVerifiesCertificateAndHostName) {
  TempDir pkiDir;
  testsupport::TestPki pki(pkiDir.path());
  // Two servers from one test PKI: one certificate names the host used, the other names another
  // host.
  HttpServer good(pki.serverCert, pki.serverKey), wrongHost(pki.wrongHostCert, pki.wrongHostKey);
  for (auto* h : {&good, &wrongHost})
    h->server().Post("/g", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(EncryptText("echo:" + DecryptText(req.body, kGatewayKey, Cipher()), kGatewayKey, Cipher()), "text/plain");
    });
  good.Start();
  wrongHost.Start();

  // Trusted, upper-case scheme selects TLS.
  std::string url = good.Url("/g");
  url.replace(0, 5, "HTTPS");
  EXPECT_EQ(Client(30000, pki.caCert).PostProcess(url, "hi", kGatewayKey), "echo:hi");
  EXPECT_TRUE(Lines().empty()) << Lines()[0];
  lines_.clear();
  // Not trusted: the system store does not know the test CA.
  EXPECT_EQ(Client().PostProcess(good.Url("/g"), "hi", kGatewayKey), "");
  // Trusted CA, but the certificate names another host.
  EXPECT_EQ(Client(30000, pki.caCert).PostProcess(wrongHost.Url("/g"), "hi", kGatewayKey), "");
  // Plain http to a TLS port is no TLS and fails too.
  std::string plain = good.Url("/g");
  plain.replace(0, 5, "http");
  EXPECT_EQ(Client(30000, pki.caCert).PostProcess(plain, "hi", kGatewayKey), "");
  auto lines = Lines();
  // One line for each of the three failed calls above.
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& l : lines) EXPECT_EQ(l.rfind("PostProcess->Exception->", 0), 0u) << l;
}

TEST_F(GatewayTest, TesterConfigSelectsTheTestGateway) {
  auto client = Client();
  EXPECT_FALSE(client.IsTester());
  EXPECT_EQ(client.SKTorvelNewUrl(), "http://production.invalid/SKTorvelNew/GateWay");
  // The tester file is read again on each call, so writing it switches the gateway without a new
  // client. "t" counts as a tester while "yes" does not.
  dir_.Write("TESTERCONFIG.INI", "[SERVER]\r\nTESTER=t\r\n");
  EXPECT_TRUE(client.IsTester());
  EXPECT_EQ(client.SKTorvelNewUrl(), "http://test.invalid/SKTorvelNew/GateWay");
  dir_.Write("TESTERCONFIG.INI", "[SERVER]\r\nTESTER=yes\r\n");
  EXPECT_FALSE(client.IsTester());
}

TEST_F(GatewayTest, CallersAreSerialized) {
  HttpServer http;
  std::atomic<int> inside{0}, most{0};
  http.server().Post("/g", [&](const httplib::Request&, httplib::Response& res) {
    int now = ++inside;
    most = std::max(most.load(), now);
    // Each request stays 30 ms in the handler, long enough for overlapping calls to show in the
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --inside;
    res.set_content(EncryptText("ok", kGatewayKey, Cipher()), "text/plain");
  });
  http.Start();
  auto client = Client();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] { EXPECT_EQ(client.PostProcess(http.Url("/g"), "x", kGatewayKey), "ok"); });
  for (auto& t : threads) t.join();
  // Four threads, yet never more than one request inside the handler at once.
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
