/*
 * Tests TfrmUpdate and its worker against a real local HTTP server. The fixture answers
 * /files/<path> with per-path handlers set by Serve or ServeWith, and unset paths get 404. It logs
 * each request with its randomkey parameter and time, and counts requests per path. Each test
 * builds entries, shows the dialog and serves the UI thread with TestDispatcher on the test's own
 * thread. It then checks the fake view's memo, status, captions and result, the files in the
 * client folder, the CRC map and the request log.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include "common/FileCrc.h"
#include "platform/FileUtil.h"
#include "tests/support/Archive7z.h"
#include "tests/support/FakeUpdateView.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDispatcher.h"
#include "update/uUpdate.h"

namespace {

using namespace update;
using Clock = std::chrono::steady_clock;
using testsupport::ArchiveItem;
using testsupport::FakeUpdateView;
using testsupport::Make7z;
using testsupport::TempDir;

// Entries carry this text for the extracted file's expected bytes, and the CRC map is compared
// against it.
std::string Crc(const std::string& bytes) { return common::CrcText(common::Crc32(bytes)); }

// A download server whose answers the test sets per path, recording every request.
class UpdateWorkerTest : public ::testing::Test {
 protected:
  struct Request {
    std::string path, randomKey;
    Clock::time_point at;
  };
  void SetUp() override {
    // Handlers run on server threads, so the log, the counters and the answers are shared under
    // m_.
    http_.server().Get(R"(/files/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::function<void(httplib::Response&, int)> answer;
      int n;
      {
        std::lock_guard g(m_);
        requests_.push_back({req.path, req.get_param_value("randomkey"), Clock::now()});
        // n is the attempt number for this path, starting at 1, so an answer can differ per
        // attempt.
        n = ++count_[req.path];
        auto it = answers_.find(req.path);
        if (it == answers_.end()) {
          res.status = 404;
          return;
        }
        // The answer is copied under the lock and run outside it, so a slow answer blocks neither
        // other requests nor Requests().
        answer = it->second;
      }
      answer(res, n);
    });
    http_.Start();
  }
  void Serve(const std::string& path, std::string body) {
    std::lock_guard g(m_);
    // The body is captured by value and outlives this call.
    answers_["/files/" + path] = [body](httplib::Response& res, int) { res.set_content(body, "application/octet-stream"); };
  }
  void ServeWith(const std::string& path, std::function<void(httplib::Response&, int)> fn) {
    std::lock_guard g(m_);
    answers_["/files/" + path] = std::move(fn);
  }
  std::vector<Request> Requests() {
    std::lock_guard g(m_);
    return requests_;
  }
  // An entry as the page command builds it, for a file that holds `content`.
  std::unique_ptr<TUpdateFileInfo> Entry(const std::string& rel, const std::string& content) {
    // For "Bin\\账本.dll", the name becomes "账本.dll", the folder becomes client/Bin/ and the URL
    // ends in /files/Bin/账本.dll.7z. Only 7z.dll is fetched without the .7z suffix.
    auto e = std::make_unique<TUpdateFileInfo>();
    e->FileRelativeName = rel;
    std::string path = rel;
    for (auto& c : path)
      if (c == '\\') c = '/';
    size_t slash = path.rfind('/');
    e->FileName = slash == std::string::npos ? path : path.substr(slash + 1);
    e->FilePath = client_.path() + "/" + (slash == std::string::npos ? "" : path.substr(0, slash + 1));
    e->FileUrl = http_.Url("/files/" + path) + (rel == "7z.dll" ? "" : ".7z");
    e->FileCRC = Crc(content);
    return e;
  }
  // Shows the dialog and serves the UI thread until it closes or the worker ends.
  void Run(TfrmUpdate& dialog) {
    dialog.FormShow();
    // Serves calls the worker posts until it reports Finished.
    ASSERT_TRUE(ui_.RunUntil([&] { return dialog.Worker()->Finished(); }));
    // Runs calls posted right before the worker finished.
    ui_.RunPending();
  }
  TUpdateOptions Fast() {
    TUpdateOptions o;
    // Cuts the wait between attempts, since one test shows the default is about a second.
    o.RetryDelayMs = 20;
    return o;
  }

  TempDir client_;
  testsupport::TestDispatcher ui_;
  FakeUpdateView view_;
  TLocalFileCrc crc_;
  std::mutex m_;
  std::vector<Request> requests_;
  std::map<std::string, int> count_;
  std::map<std::string, std::function<void(httplib::Response&, int)>> answers_;
  // Last, so it stops (joining its threads) before what its handlers write is destroyed.
  testsupport::HttpServer http_;
};

TEST_F(UpdateWorkerTest, EveryEntrySucceedsAndTheDialogClosesWithOk) {
  const std::string lib = "the archive library";
  Serve("7z.dll", lib);
  Serve("a.dll.7z", Make7z({{"a.dll", "A2"}}));
  Serve("Bin/账本.dll.7z", Make7z({{"账本.dll", "账本"}}));
  client_.Write("a.dll", "A1");
  // The old CRC must be replaced by the new file's after the update.
  crc_["a.dll"] = Crc("A1");
  TUpdateFileList list;
  list.push_back(Entry("7z.dll", lib));
  list.push_back(Entry("a.dll", "A2"));
  list.push_back(Entry("Bin\\账本.dll", "账本"));
  TfrmUpdate dialog(list, crc_, view_, ui_, Fast());
  // The constructor already shows the preparing status and one total step per entry.
  EXPECT_EQ(view_.status, "准备中...");
  EXPECT_EQ(view_.totalMax, 3);
  Run(dialog);
  EXPECT_EQ(view_.result, mrOk);
  EXPECT_EQ(view_.questions, 0);
  EXPECT_EQ(view_.memo, (std::vector<std::string>{"开始下载 7z.dll......下载完成。", "开始下载 a.dll......下载完成。",
                                                  "开始下载 Bin\\账本.dll......下载完成。", "更新完成。"}));
  EXPECT_EQ(view_.status, "更新完成");
  EXPECT_EQ(view_.cancelCaption, "完成");
  EXPECT_EQ(view_.totalPosition, 3);
  EXPECT_EQ(client_.Read("7z.dll"), lib);
  EXPECT_EQ(client_.Read("a.dll"), "A2");
  EXPECT_EQ(client_.Read("Bin/账本.dll"), "账本");
  EXPECT_EQ(crc_.at("a.dll"), Crc("A2"));
  // The CRC map is keyed by the relative name as given, backslash included.
  EXPECT_EQ(crc_.at("Bin\\账本.dll"), Crc("账本"));
  EXPECT_EQ(dialog.SuccessList().size(), 3u);
  ASSERT_FALSE(view_.fileProgress.empty());
  // Every request carries a five-character randomkey.
  for (auto& r : Requests()) EXPECT_EQ(r.randomKey.size(), 5u);
}

TEST_F(UpdateWorkerTest, AnEmptyListSucceedsAtOnce) {
  TUpdateFileList list;
  TfrmUpdate dialog(list, crc_, view_, ui_, Fast());
  Run(dialog);
  EXPECT_EQ(view_.result, mrOk);
  EXPECT_EQ(view_.memo, std::vector<std::string>{"更新完成。"});
}

TEST_F(UpdateWorkerTest, TwoFailuresThenSuccessLeaveOneLine) {
  // The first two attempts get 500 and the third gets the archive, yet the memo shows one line for
  // the entry.
  ServeWith("a.dll.7z", [](httplib::Response& res, int n) {
    if (n <= 2) res.status = 500;
    else res.set_content(Make7z({{"a.dll", "A"}}), "application/octet-stream");
  });
  TUpdateFileList list;
  list.push_back(Entry("a.dll", "A"));
  TfrmUpdate dialog(list, crc_, view_, ui_, Fast());
  Run(dialog);
  EXPECT_EQ(view_.result, mrOk);
  EXPECT_EQ(view_.memo[0], "开始下载 a.dll......下载完成。");
  EXPECT_EQ(Requests().size(), 3u);
}

TEST_F(UpdateWorkerTest, AlwaysFailingEntryTakesThreeAttemptsASecondApartAndTheRunGoesOn) {
  Serve("b.dll.7z", Make7z({{"b.dll", "B"}}));
  TUpdateFileList list;
  list.push_back(Entry("a.dll", "A"));  // never served: 404
  list.push_back(Entry("b.dll", "B"));
  // Without Fast the real delay applies, which the timing checks below measure with 50 ms of
  // slack.
  TfrmUpdate dialog(list, crc_, view_, ui_);  // the real 1000 ms between attempts
  Run(dialog);
  // A failed run leaves the dialog open with Retry offered.
  EXPECT_FALSE(view_.result.has_value());
  auto requests = Requests();
  // Three attempts for a.dll and one for b.dll.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[0].randomKey, requests[1].randomKey);
  EXPECT_NE(requests[1].randomKey, requests[2].randomKey);
  EXPECT_NE(requests[0].randomKey, requests[2].randomKey);
  EXPECT_GE(requests[1].at - requests[0].at, std::chrono::milliseconds(950));
  EXPECT_GE(requests[2].at - requests[1].at, std::chrono::milliseconds(950));
  EXPECT_EQ(view_.memo, (std::vector<std::string>{"开始下载 a.dll......下载失败。", "开始下载 b.dll......下载完成。",
                                                  "更新未完成，请查看列表。"}));
  EXPECT_EQ(view_.status, "更新未完成");
  EXPECT_EQ(view_.cancelCaption, "关闭");
  EXPECT_TRUE(view_.retryEnabled && view_.retryVisible);
  EXPECT_EQ(client_.Read("b.dll"), "B");
  // After a failed run the dialog closes without a question.
  dialog.btnCancelClick();
  EXPECT_EQ(view_.result, mrCancel);
  EXPECT_EQ(view_.questions, 0);
}

TEST_F(UpdateWorkerTest, OutcomesOfBadContent) {
  // Four kinds of bad content: a raw library whose CRC does not match, an archive escaping the
  // folder, a page that is no archive, and an archive lacking the expected file. Only the two
  // extraction failures get the extraction failure line.
  Serve("7z.dll", "not the library the list describes");
  Serve("evil.dll.7z", Make7z({{"../evil.dll", "e"}}));
  Serve("page.dll.7z", "<html>200 but no archive</html>");
  Serve("other.dll.7z", Make7z({{"different.dll", "D"}}));
  TUpdateFileList list;
  list.push_back(Entry("7z.dll", "the real library"));
  list.push_back(Entry("evil.dll", "e"));
  list.push_back(Entry("page.dll", "p"));
  list.push_back(Entry("other.dll", "O"));
  TfrmUpdate dialog(list, crc_, view_, ui_, Fast());
  Run(dialog);
  EXPECT_EQ(view_.memo, (std::vector<std::string>{"开始下载 7z.dll......下载失败。", "开始下载 evil.dll......解压失败。",
                                                  "开始下载 page.dll......解压失败。", "开始下载 other.dll......下载失败。",
                                                  "更新未完成，请查看列表。"}));
  // Extraction failures are retried just like download failures.
  EXPECT_EQ(Requests().size(), 12u);  // three attempts each
  EXPECT_FALSE(platform::FileExists(client_.path() + "/7z.dll"));
  EXPECT_FALSE(platform::FileExists(platform::DirName(client_.path()) + "/evil.dll"));
  // No failed entry is recorded in the CRC map.
  EXPECT_TRUE(crc_.empty());
}

TEST_F(UpdateWorkerTest, AFileThatCannotBeWrittenFailsOnceAndAdvisesClosingTheClient) {
  Serve("a.dll.7z", Make7z({{"a.dll", "A"}}));
  // The folder in place of a.dll makes the write fail, and that failure is not retried.
  client_.Write("a.dll/held", "a folder where the file goes stands for a file the client holds open");
  TUpdateFileList list;
  list.push_back(Entry("a.dll", "A"));
  TfrmUpdate dialog(list, crc_, view_, ui_, Fast());
  Run(dialog);
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_EQ(view_.memo, (std::vector<std::string>{"开始下载 a.dll......下载失败：文件被占用。",
                                                  "更新未完成，请关闭已经打开的客户端后再重试。"}));
}

TEST_F(UpdateWorkerTest, RetryRunsOnlyTheRemainingEntries) {
  TUpdateFileList list;
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    std::string rel = std::string(name) + ".dll";
    // Only a, c and e are served in the first run; b and d get 404.
    if (std::string("ace").find(name[0]) != std::string::npos) Serve(rel + ".7z", Make7z({{rel, name}}));
    list.push_back(Entry(rel, name));
  }
  TfrmUpdate dialog(list, crc_, view_, ui_, Fast());
  Run(dialog);
  EXPECT_EQ(dialog.SuccessList().size(), 3u);
  Serve("b.dll.7z", Make7z({{"b.dll", "b"}}));
  Serve("d.dll.7z", Make7z({{"d.dll", "d"}}));
  size_t before = Requests().size();
  // Retry clears the memo, shrinks the caller's list to the failed entries and disables itself
  // while it runs.
  dialog.btnRetryClick();
  EXPECT_TRUE(view_.retryVisible);
  EXPECT_FALSE(view_.retryEnabled);
  EXPECT_EQ(view_.totalMax, 2);
  EXPECT_EQ(list.size(), 2u);
  ASSERT_TRUE(ui_.RunUntil([&] { return dialog.Worker()->Finished(); }));
  EXPECT_EQ(view_.result, mrOk);
  // One request per remaining entry.
  EXPECT_EQ(Requests().size() - before, 2u);
  EXPECT_EQ(view_.totalPosition, 2);
  EXPECT_EQ(view_.memo, (std::vector<std::string>{"开始下载 b.dll......下载完成。", "开始下载 d.dll......下载完成。", "更新完成。"}));
}

TEST_F(UpdateWorkerTest, CloseQuestionDuringADownload) {
  std::atomic<bool> release{false};
  ServeWith("slow.dll.7z", [&](httplib::Response& res, int) {
    // Declares 1 MiB but sends one byte every 20 ms, so the download stays in progress until
    // release ends the response.
    res.set_content_provider(1 << 20, "application/octet-stream", [&](size_t, size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (release) return false;
      sink.write("x", 1);  // one byte at a time, never done
      return true;
    });
  });
  Serve("next.dll.7z", Make7z({{"next.dll", "n"}}));
  auto list = std::make_unique<TUpdateFileList>();
  list->push_back(Entry("slow.dll", "s"));
  list->push_back(Entry("next.dll", "n"));
  auto dialog = std::make_unique<TfrmUpdate>(*list, crc_, view_, ui_, Fast());
  dialog->FormShow();
  // Progress shows the slow download has begun.
  ASSERT_TRUE(ui_.RunUntil([&] { return !view_.fileProgress.empty(); }));
  // Cancel keeps the dialog and the worker running.
  view_.answerOk = false;
  dialog->btnCancelClick();
  EXPECT_EQ(view_.questions, 1);
  EXPECT_FALSE(view_.result.has_value());
  EXPECT_TRUE(dialog->WorkerRunning());
  // OK closes at once with Cancel; the caller releases dialog and list while the worker ends.
  view_.answerOk = true;
  dialog->btnCancelClick();
  EXPECT_EQ(view_.result, mrCancel);
  // The worker outlives the dialog and list, which are released next.
  auto worker = dialog->Worker();
  dialog.reset();
  list.reset();
  // The UI thread keeps serving while the worker ends (never join it from the UI thread).
  ASSERT_TRUE(ui_.RunUntil([&] { return worker->Finished(); }));
  // Lets the handler thread end, so the server can stop at teardown.
  release = true;
  ui_.RunPending();
  EXPECT_EQ(view_.memo, std::vector<std::string>{"开始下载 slow.dll......"});
  // Cancelling stops the run before the next entry is requested.
  for (auto& r : Requests()) EXPECT_NE(r.path, "/files/next.dll.7z");
}

}  // namespace
