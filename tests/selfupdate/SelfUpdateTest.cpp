/*
 * Tests the launcher self-update. NewLauncherAddress turns the gateway's reply into an encoded
 * download address only when the version text differs from LauncherVersion. ReplaceExecutable
 * swaps the executable by way of old.tmp and update.tmp, and CheckLauncherUpdate runs the whole
 * path against a local HTTP server. The fixture gives it an encrypted gateway reply, a fake
 * dialog, a signing PKI, and hooks in place of process exit and exec, so each outcome is checked
 * on disk and in the records.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "common/JsonText.h"
#include "common/uHttpCommon.h"
#include "common/uLogCommon.h"
#include "platform/FileUtil.h"
#include "platform/InstanceLock.h"
#include "selfupdate/uUpdateSelf.h"
#include "tests/support/CodeSigningPki.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDispatcher.h"

namespace {

using namespace selfupdate;
using testsupport::TempDir;

// RetCode goes in as a raw number, and the inner JSON as a JSON string in RetMsg.
std::string Reply(const std::string& inner, const std::string& retCode = "0") {
  return "{\"RetCode\":" + retCode + ",\"RetMsg\":" + common::JsonString(inner) + "}";
}

TEST(LauncherVersionCheck, RepliesAsTheGatewaySendsThem) {
  ASSERT_STREQ(LauncherVersion(), "1.8");
  const std::string url = R"("DownLoadUrl":"http://dl.example.cn/launcher/青禾 new.exe")";
  const std::string encoded = "http://dl.example.cn/launcher/%E9%9D%92%E7%A6%BE%20new.exe";
  struct Case {
    std::string reply;
    std::string address;  // "" for no update
  } cases[] = {
      {"", ""},
      {Reply(R"({"AppVersion":"1.8",)" + url + "}"), ""},
      {Reply(R"({"AppVersion":1.8,)" + url + "}"), ""},
      {Reply(R"({"AppVersion":1.80,)" + url + "}"), ""},
      {Reply(R"({"AppVersion":"1.80",)" + url + "}"), encoded},
      {Reply(R"({"AppVersion":"1.8 ",)" + url + "}"), encoded},
      {Reply(R"({"AppVersion":"1.7",)" + url + "}"), encoded},
      {Reply(R"({"AppVersion":"1.9",)" + url + "}", "-5"), encoded},  // RetCode is not read
      {Reply("版本信息暂不可用"), ""},                                  // plain text RetMsg
      {R"({"RetCode":0,"RetMsg":{"AppVersion":"1.9"}})", ""},          // RetMsg an object: its text is empty
      {"<html>not json</html>", ""},
  };
  // Versions compare as text. "1.8" and the numbers 1.8 and 1.80 (written as 1.8) match, while
  // "1.80" and "1.8 " differ and yield the address. An empty or non-JSON reply, a text RetMsg or
  // an object RetMsg means no update.
  for (const auto& c : cases) EXPECT_EQ(NewLauncherAddress(c.reply), c.address) << c.reply;
  // Replies that are JSON but malformed throw instead: a top-level array, no RetMsg, an inner
  // array, no AppVersion, no DownLoadUrl, or an address without a scheme.
  for (const std::string& bad : {std::string("[1]"), std::string(R"({"RetCode":0})"), Reply("[1]"),
                                Reply(R"({"DownLoadUrl":"http://x/"})"), Reply(R"({"AppVersion":"1.9"})"),
                                Reply(R"({"AppVersion":"1.9","DownLoadUrl":"no address"})")})
    EXPECT_THROW(NewLauncherAddress(bad), std::exception) << bad;
}

TEST(LauncherReplacement, RenamesAndRestores) {
  TempDir dir;
  std::string exe = dir.Write("TorvelVuzovAVI", "old launcher");
  chmod(exe.c_str(), 0755);
  dir.Write("update.tmp", "new launcher");
  dir.Write("old.tmp", "an old.tmp still there");
  // An old.tmp already present blocks the swap: the call returns false and the executable is
  // unchanged.
  EXPECT_FALSE(ReplaceExecutable(exe));
  EXPECT_EQ(dir.Read("TorvelVuzovAVI"), "old launcher");
  std::remove((dir / "old.tmp").c_str());
  // With old.tmp gone, the old executable ends up as old.tmp and the new content takes its name
  // with mode 0755.
  EXPECT_TRUE(ReplaceExecutable(exe));
  EXPECT_EQ(dir.Read("TorvelVuzovAVI"), "new launcher");
  EXPECT_EQ(dir.Read("old.tmp"), "old launcher");
  struct stat st;
  stat(exe.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // update.tmp gone when the second rename is due: the executable gets its name back.
  std::remove((dir / "old.tmp").c_str());
  EXPECT_FALSE(ReplaceExecutable(exe));
  EXPECT_EQ(dir.Read("TorvelVuzovAVI"), "new launcher");
  EXPECT_FALSE(platform::FileExists(dir / "old.tmp"));
}

// What the self-update dialog showed; it outlives the dialog, which the step destroys.
struct SelfViewRecord {
  int shown = 0;
  std::string url;
  std::vector<std::string> messages;
  int progressReports = 0;
};

// The self-update dialog as values; ShowModal serves the UI thread until it closes.
class FakeSelfView : public IUpdateSelfView {
 public:
  FakeSelfView(testsupport::TestDispatcher& ui, SelfViewRecord& record) : ui_(ui), record_(record) {}
  // Serves the UI thread until the form picks a result, then again until its worker has finished,
  // so the caller destroys the form only after that; mrCancel when no result came.
  int ShowModal(TfrmUpdateSelf& form) override {
    ++record_.shown;
    record_.url = form.Url();
    form.FormShow();
    ui_.RunUntil([&] { return result_.has_value(); });
    ui_.RunUntil([&] { return form.WorkerFinished(); });
    return result_.value_or(mrCancel);
  }
  void SetProgress(int32_t, int32_t) override { ++record_.progressReports; }
  void CloseWithResult(int r) override { result_ = r; }
  void ShowMessage(const std::string& t) override { record_.messages.push_back(t); }

 private:
  testsupport::TestDispatcher& ui_;
  SelfViewRecord& record_;
  std::optional<int> result_;
};

class SelfUpdateTest : public ::testing::Test {
 protected:
  // Builds what the context points into: a PKI in its own folder, the old launcher, and a gateway
  // route whose reply, encrypted with kKey, names version 1.9 and a download path with a Chinese
  // name. A launcher route records each request target.
  void SetUp() override {
    pki_ = std::make_unique<testsupport::CodeSigningPki>(pkiDir_.path());
    exe_ = dir_.Write("TorvelVuzovAVI", "old launcher");
    http_.server().Post("/gw", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(common::EncryptText(Reply(R"({"AppVersion":"1.9","DownLoadUrl":")" + http_.Url("/launcher/新版") + "\"}"),
                                          kKey, Cipher()),
                      "text/plain");
    });
    http_.server().Get(R"(/launcher/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on server threads, hence the lock around targets_.
      std::lock_guard g(m_);
      targets_.push_back(req.target);
      res.set_content(launcher_, "application/octet-stream");
    });
    http_.Start();
    common::TGatewaySettings g;
    g.Gateway = http_.Url("/gw");
    g.TestGateway = g.Gateway;
    g.AppDir = dir_.path();
    g.Cipher = Cipher();
    gateway_ = std::make_unique<common::THttpProcessCommon>(g);
    log_ = std::make_unique<common::TErpLogManage>(dir_.path());
    // Echoed lines go into logs_, and the global ErpLogManage points at this writer until TearDown
    // clears it, so the tested code's log lines can be counted.
    log_->SetEcho([this](const std::string& l) { logs_.push_back(l); });
    common::ErpLogManage = log_.get();
  }
  void TearDown() override { common::ErpLogManage = nullptr; }
  static common::TCipherSettings Cipher() {
    common::TCipherSettings c;
    c.DefaultKey = "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD";
    return c;
  }
  TSelfUpdateContext Context(SelfViewRecord& record) {
    TSelfUpdateContext c;
    c.Gateway = gateway_.get();
    c.GatewayKey = kKey;
    c.ExecutablePath = exe_;
    c.Arguments = {exe_, "/q"};
    c.Instance = &lock_;
    c.Dispatcher = &ui_;
    c.Trust = {CertificateFingerprint(pki_->signerCert), pki_->caCert};
    c.MakeView = [this, &record]() -> std::unique_ptr<IUpdateSelfView> {
      return std::make_unique<FakeSelfView>(ui_, record);
    };
    c.Terminate = [this] { terminated_ = true; };
    // Stands in for exec: it records what would start and sets errno to ENOEXEC, as a failed exec
    // that returned would.
    c.Exec = [this](const std::string& path, const std::vector<std::string>& args) {
      execPath_ = path;
      execArgs_ = args;
      errno = ENOEXEC;
    };
    return c;
  }
  void ServeLauncher(const std::string& bytes) { launcher_ = bytes; }

  static constexpr const char* kKey = "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG";
  TempDir dir_, pkiDir_;
  std::unique_ptr<testsupport::CodeSigningPki> pki_;
  std::string exe_;
  testsupport::TestDispatcher ui_;
  std::unique_ptr<common::THttpProcessCommon> gateway_;
  std::unique_ptr<common::TErpLogManage> log_;
  // Initialised after dir_, whose path it uses; the lock is taken before each test body runs,
  // which the first test checks.
  platform::InstanceLock lock_{dir_.path() + "/TorvelVuzovAVI"};
  std::vector<std::string> logs_;
  std::mutex m_;
  std::vector<std::string> targets_;
  std::string launcher_;
  bool terminated_ = false;
  std::string execPath_;
  std::vector<std::string> execArgs_;
  // Last, so it stops (joining its threads) before what its handlers write is destroyed.
  testsupport::HttpServer http_;
};

TEST_F(SelfUpdateTest, AVerifiedDownloadReplacesTheLauncherAndHandsOver) {
  std::string in = pkiDir_.Write("new.in", "new launcher");
  SignFile(in, pkiDir_ / "new", pki_->signerCert, pki_->signerKey);
  ServeLauncher(*platform::ReadWholeFile(pkiDir_ / "new"));
  SelfViewRecord view;
  ASSERT_TRUE(lock_.held());
  CheckLauncherUpdate(Context(view));
  ASSERT_EQ(view.shown, 1);
  ASSERT_EQ(targets_.size(), 1u);
  // The last five characters, the random key after ?randomkey=, are cut off; the rest shows the
  // Chinese name sent percent-encoded in UTF-8.
  EXPECT_EQ(targets_[0].substr(0, targets_[0].size() - 5), "/launcher/%E6%96%B0%E7%89%88?randomkey=");
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(dir_.Read("TorvelVuzovAVI"), *platform::ReadWholeFile(pkiDir_ / "new"));
  EXPECT_EQ(dir_.Read("old.tmp"), "old launcher");
  EXPECT_FALSE(platform::FileExists(dir_ / "update.tmp"));
  EXPECT_EQ(execPath_, exe_);
  EXPECT_EQ(execArgs_, (std::vector<std::string>{exe_, "/q"}));
  EXPECT_FALSE(lock_.held());  // released before the hand-over
  // The hand-over failed here (the test's exec returns): logged, start-up goes on.
  ASSERT_EQ(logs_.size(), 1u);
  EXPECT_EQ(logs_[0].rfind("Update->Exception->cannot start the new launcher", 0), 0u);
}

TEST_F(SelfUpdateTest, AnUnverifiedDownloadIsDeletedAndEndsTheProgram) {
  // An HTML page and an unsigned body both fail: one failure message, the program told to end,
  // both temporary files gone and nothing executed.
  for (const std::string& body : {std::string("<html>error page served with 200</html>"), std::string("unsigned launcher")}) {
    ServeLauncher(body);
    // Reset because the flag persists across loop passes.
    terminated_ = false;
    SelfViewRecord view;
    CheckLauncherUpdate(Context(view));
    ASSERT_EQ(view.shown, 1);
    EXPECT_EQ(view.messages, std::vector<std::string>{"更新失败。"});
    EXPECT_TRUE(terminated_);
    EXPECT_EQ(dir_.Read("TorvelVuzovAVI"), "old launcher");
    EXPECT_FALSE(platform::FileExists(dir_ / "update.tmp"));
    EXPECT_FALSE(platform::FileExists(dir_ / "old.tmp"));
    EXPECT_TRUE(execPath_.empty());
    EXPECT_TRUE(logs_.empty());  // the dialog's failures are not logged
  }
}

}  // namespace
