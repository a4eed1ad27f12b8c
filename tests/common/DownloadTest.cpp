/*
 * Runs the downloader against a local HTTP server. The server sends a 3 MiB body whole, chunked
 * and truncated half-way, and also answers missing, redirected once and redirected in a loop. The
 * tests check the blocking stream and its progress reports, and the failures that give nullptr
 * with an error text. They also check that DownloadToFile replaces a target only with a whole body
 * and leaves no stray files. Cancellation and how the progress callback narrows its numbers are
 * covered too.
 */
#include <gtest/gtest.h>
#include <dirent.h>

#include <atomic>

#include "common/Download.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "update/uUpdateCallback.h"

namespace {

using namespace common;
using testsupport::HttpServer;
using testsupport::TempDir;

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // Deterministic, non-constant bytes, so a reordered or lost block changes the body.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7919) >> 3);
  return s;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
  closedir(d);
  return out;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Several megabytes, so the transfer takes many reads and many progress reports.
    body_ = Pattern(3 * 1024 * 1024 + 17);
    auto& s = http_.server();
    s.Get("/file.7z", [&](const httplib::Request&, httplib::Response& res) { res.set_content(body_, "application/octet-stream"); });
    s.Get("/missing.7z", [](const httplib::Request&, httplib::Response& res) { res.status = 404; res.set_content("not here", "text/html"); });
    s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file.7z"); });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    s.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
        if (offset >= body_.size()) {
          sink.done();
          return true;
        }
        sink.write(body_.data() + offset, std::min<size_t>(65536, body_.size() - offset));
        return true;
      });
    });
    s.Get("/truncated", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body_.size(), "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
        // Content-Length promises the whole body, so stopping here leaves the client short.
        if (offset >= body_.size() / 2) return false;  // the server goes away half-way
        sink.write(body_.data() + offset, 65536);
        return true;
      });
    });
    http_.Start();
  }
  std::string body_;
  HttpServer http_;  // last: it stops before what its handlers read is destroyed
};

TEST_F(DownloadTest, StreamHoldsTheWholeBodyAndReportsProgressInOrder) {
  std::vector<std::pair<int32_t, int32_t>> reports;
  update::TUpdateCallback callback([&](int32_t pos, int32_t max) { reports.emplace_back(pos, max); });
  TDownloadOptions o;
  o.Progress = &callback;
  std::string error;
  auto stream = OpenBlockingStream(http_.Url("/file.7z?randomkey=Ab3De"), o, &error);
  ASSERT_TRUE(stream) << error;
  EXPECT_EQ(stream->Size(), body_.size());
  EXPECT_EQ(stream->ReadAll(), body_);
  // Seekable from the start.
  char first[4];
  // A pread at offset 0 after ReadAll shows that the stream sits on a descriptor that can be read
  // again from the start.
  ASSERT_EQ(pread(stream->fd(), first, 4, 0), 4);
  EXPECT_EQ(std::string(first, 4), body_.substr(0, 4));
  ASSERT_FALSE(reports.empty());
  // Positions never go back, and the last report is (size, size).
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].first, reports[i - 1].first);
  EXPECT_EQ(reports.back(), std::make_pair(static_cast<int32_t>(body_.size()), static_cast<int32_t>(body_.size())));
}

TEST_F(DownloadTest, UnknownTotalIsReportedAsZeroUntilTheEnd) {
  std::vector<std::pair<int32_t, int32_t>> reports;
  update::TUpdateCallback callback([&](int32_t pos, int32_t max) { reports.emplace_back(pos, max); });
  TDownloadOptions o;
  o.Progress = &callback;
  auto stream = OpenBlockingStream(http_.Url("/chunked"), o);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->ReadAll(), body_);
  ASSERT_GE(reports.size(), 2u);
  // A chunked reply has no Content-Length, so the first report has a total of 0.
  EXPECT_EQ(reports.front().second, 0);
  EXPECT_EQ(reports.back().first, static_cast<int32_t>(body_.size()));
}

TEST_F(DownloadTest, FailuresGiveNothing) {
  TDownloadOptions o;
  for (const std::string& url : {http_.Url("/missing.7z"), http_.Url("/truncated"), http_.Url("/loop"),
                                 "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/f",
                                 std::string("http://no-such-host.invalid/f"), std::string("file:///etc/passwd")}) {
    std::string error;
    EXPECT_EQ(OpenBlockingStream(url, o, &error), nullptr) << url;
    EXPECT_FALSE(error.empty()) << url;
  }
  EXPECT_NE(OpenBlockingStream(http_.Url("/moved"), o), nullptr);
}

TEST_F(DownloadTest, FileIsReplacedOnlyByAWholeBody) {
  TempDir dir;
  std::string target = dir.Write("update.tmp", "old launcher");
  TDownloadOptions o;
  EXPECT_FALSE(DownloadToFile(http_.Url("/truncated"), target, o));
  EXPECT_EQ(dir.Read("update.tmp"), "old launcher");
  EXPECT_FALSE(DownloadToFile(http_.Url("/missing.7z"), target, o));
  // The failed attempts leave no temporary file next to the target.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"update.tmp"});
  EXPECT_TRUE(DownloadToFile(http_.Url("/moved"), target, o));
  EXPECT_EQ(dir.Read("update.tmp"), body_);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"update.tmp"});
  // A target folder that does not exist fails rather than being created.
  EXPECT_FALSE(DownloadToFile(http_.Url("/file.7z"), dir / "no/such/folder/x", o));
}

TEST_F(DownloadTest, CancelEndsTheTransferAsAFailure) {
  TDownloadOptions o;
  std::atomic<int> calls{0};
  // Cancelled answers false once and true from then on, so the transfer starts and is then
  // stopped.
  o.Cancelled = [&] { return ++calls > 1; };
  EXPECT_EQ(OpenBlockingStream(http_.Url("/file.7z"), o), nullptr);
}

TEST(ProgressCallback, PassesBothAmountsBitForBit) {
  std::vector<std::pair<int32_t, int32_t>> seen;
  update::TUpdateCallback cb([&](int32_t p, int32_t m) { seen.emplace_back(p, m); });
  cb.OnProgress(5, 0);
  // 64-bit amounts are cut to 32 bits keeping the bit pattern: 0xFFFFFFFF reads -1 and 0x80000000
  // reads INT32_MIN.
  cb.OnProgress(0xFFFFFFFFull, 0x80000000ull);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(5, 0));
  EXPECT_EQ(seen[1], std::make_pair(-1, INT32_MIN));
}

}  // namespace
