/*
 * Runs the main window's page-command path end to end: a navigation whose fragment is an encrypted
 * command makes the window fetch the update list, compare it with the local CRCs, show the update
 * dialog, write the port to CONFIG.INI and start the client. SetUp serves the list from a local
 * HTTP server under /dl/, answers the gateway with encrypted replies, routes the log into
 * logLines_ and places a shell script as the client, which records its argument count, first
 * argument and working folder. Window creates the window and waits for its file check, and Send
 * fires a navigation and pumps the dispatcher until no client runs. Server-side state is read and
 * set under m_ because the handlers run on server threads.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>

#include "common/FileCrc.h"
#include "common/uAESCommon.h"
#include "common/uHttpCommon.h"
#include "common/uLogCommon.h"
#include "platform/AnsiCodePage.h"
#include "platform/FileUtil.h"
#include "platform/Profile.h"
#include "shell/uMain.h"
#include "tests/support/FakeMainView.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDispatcher.h"

namespace {

using namespace shell;
using testsupport::FakeMainView;
using testsupport::TempDir;

const std::string kPageKey = "PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP";
const std::string kGatewayKey = "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG";

common::TCipherSettings Cipher() {
  common::TCipherSettings c;
  c.InitVector = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
  c.DefaultKey = "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD";
  return c;
}

// The CRC in the text form the list files use, so a list entry can be made to match a file's
// content.
std::string Crc(const std::string& s) { return common::CrcText(common::Crc32(s)); }

class PageCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The space in the folder name exercises the client's working folder and the paths and URLs
    // the window builds.
    root_ = dir_.path() + "/client folder";  // a client folder with a space
    platform::ForceDirectories(root_);
    http_.server().Get(R"(/dl/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard g(m_);
      // req.target is the path as sent, so the test sees the percent-encoding the window produced.
      listRequests_.push_back(req.target);  // as sent, before any decoding
      if (listBody_) res.set_content(*listBody_, "text/plain");
      else res.status = 404;
    });
    http_.server().Post("/SKTorvelNew/GateWay", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard g(m_);
      // Bodies are stored decrypted, and replies are encrypted with the same key and cipher; with
      // no reply set, the gateway answers with status 500.
      gatewayRequests_.push_back(common::DecryptText(req.body, kGatewayKey, Cipher()));
      if (gatewayReply_) res.set_content(common::EncryptText(*gatewayReply_, kGatewayKey, Cipher()), "text/plain");
      else res.status = 500;
    });
    http_.Start();
    common::TGatewaySettings g;
    g.Gateway = http_.Url("/SKTorvelNew/GateWay");
    // Both gateway addresses point to the same server, so normal and tester runs reach the same
    // handler.
    g.TestGateway = g.Gateway;
    g.AppDir = root_;
    g.Cipher = Cipher();
    gateway_ = std::make_unique<common::THttpProcessCommon>(g);
    log_ = std::make_unique<common::TErpLogManage>(root_);
    log_->SetEcho([this](const std::string& l) { logLines_.push_back(l); });
    // The global log pointer lets the window's code write into log_; TearDown clears it only after
    // the window is gone.
    common::ErpLogManage = log_.get();
    // The desktop client: a script that keeps its argument and working folder.
    Write("Client.sh", "#!/bin/sh\nprintf '%s' \"$1\" > payload.txt\necho $# > argc.txt\npwd > cwd.txt\n");
    chmod((root_ + "/Client.sh").c_str(), 0755);
  }
  void TearDown() override {
    // The window is destroyed first, while the global log pointer is still set.
    window_.reset();
    common::ErpLogManage = nullptr;
  }
  void Write(const std::string& rel, const std::string& content) {
    std::string p = root_ + "/" + rel;
    platform::ForceDirectories(platform::DirName(p));
    platform::WriteFileAtomically(p, content);
  }
  // A missing file reads as "<missing>", so a comparison fails visibly instead of throwing.
  std::string Read(const std::string& rel) { return platform::ReadWholeFile(root_ + "/" + rel).value_or("<missing>"); }
  // A main window whose file check has ended.
  TfrmMain& Window(bool query = false) {
    TMainSettings s;
    s.IsQueryEdition = query;
    s.IsLocalSession = true;
    s.AppDir = root_;
    s.LogOnPage = http_.Url("/LogOn.vspx");
    s.TestLogOnPage = s.LogOnPage;
    s.LogOnParamKey = "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL";
    s.PageCommandKey = kPageKey;
    s.GatewayKey = kGatewayKey;
    s.Cipher = Cipher();
    s.Dispatcher = &ui_;
    s.Gateway = gateway_.get();
    // Called before each list line is checked; while holdCheck_ is true it spins, which keeps
    // IsReadingCRC true for the busy test.
    s.BeforeEachCheckedLine = [this] {
      while (holdCheck_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    window_ = std::make_unique<TfrmMain>(s, view_);
    window_->FormCreate();
    window_->FormShow();
    // With the check held, this wait would never end, so the caller releases the check and waits
    // itself.
    if (!holdCheck_) {
      EXPECT_TRUE(ui_.RunUntil([&] { return !window_->IsReadingCRC(); }));
    }
    return *window_;
  }
  common::Json Command(const std::string& extra = "") {
    // extra is spliced in before the closing brace; the last test passes a second AppName this way
    // and expects that name to be the one started.
    return common::ParseJson(R"({"DownLoadUrl":")" + http_.Url("/dl/客户端/") +
                             R"(","FileList":"Update List.txt","VersionNo":"3.2.1","PortNo":"8090","AppName":"Client.sh",)"
                             R"("UserPass":"secret","PubVersion":"1","RandomStr":"r","UserName":"张三")" +
                             extra + "}");
  }
  std::string Navigation(const common::Json& command) {
    // The command travels as encrypted JSON after the '#' of the address.
    return "http://cloud.example.cn/page.vspx#" + common::EncryptText(common::JsonText(command), kPageKey, Cipher());
  }
  // Sends the navigation and waits until the started client (if any) has ended.
  void Send(const std::string& url) {
    window_->wbVuzovAVIBrowserBeforeNavigate2(url);
    // Returns once IsLanching is false, which also covers commands that never start a client.
    ASSERT_TRUE(ui_.RunUntil([&] { return !window_->IsLanching(); }));
  }
  std::vector<std::string> ListRequests() {
    std::lock_guard g(m_);
    return listRequests_;
  }
  std::vector<std::string> GatewayRequests() {
    std::lock_guard g(m_);
    return gatewayRequests_;
  }
  void ServeList(const std::string& bytes) {
    std::lock_guard g(m_);
    listBody_ = bytes;
  }

  TempDir dir_;
  std::string root_;
  testsupport::TestDispatcher ui_;
  FakeMainView view_;
  std::unique_ptr<common::THttpProcessCommon> gateway_;
  std::unique_ptr<common::TErpLogManage> log_;
  std::vector<std::string> logLines_;
  std::unique_ptr<TfrmMain> window_;
  std::atomic<bool> holdCheck_{false};
  std::mutex m_;
  std::optional<std::string> listBody_, gatewayReply_;
  std::vector<std::string> listRequests_, gatewayRequests_;
  // Last, so it stops (joining its threads) before what its handlers write is destroyed.
  testsupport::HttpServer http_;
};

TEST_F(PageCommandTest, ACommandUpdatesChangedFilesWritesThePortAndStartsTheClient) {
  Write("a.dll", "old");
  Write("current.dll", "same");
  Write("Data/user.db", "mine");
  Write("UpdateList.txt", "current.dll,0," + Crc("same") + "\r\n");
  Write("CONFIG.INI", "[SERVER]\r\nCloudExcludeFile=Data\\user.db;\r\n");
  ServeList("a.dll,0," + Crc("new") + "\r\ncurrent.dll,0," + Crc("same") + "\r\nData\\user.db,0,00000000\r\nBin\\a b.dll,0,1\r\n");
  auto& w = Window();
  // The stub accepts the dialog and writes each entry's CRC into the local table, as a finished
  // download would.
  view_.onUpdateDialog = [](update::TUpdateFileList& entries, TLocalFileCrc& crc) {
    for (auto& e : entries) crc[e->FileRelativeName] = e->FileCRC;
    return update::mrOk;
  };
  Send(Navigation(Command()));
  ASSERT_EQ(view_.dialogEntries.size(), 2u);
  EXPECT_EQ(view_.dialogEntries[0].FileRelativeName, "a.dll");
  // The server address, then the folder name's UTF-8 bytes percent-encoded, then the entry's path
  // with .7z appended.
  EXPECT_EQ(view_.dialogEntries[0].FileUrl, http_.Url("/dl/%E5%AE%A2%E6%88%B7%E7%AB%AF/a.dll.7z"));
  EXPECT_EQ(view_.dialogEntries[0].FilePath, root_ + "/");
  EXPECT_EQ(view_.dialogEntries[1].FileRelativeName, "Bin\\a b.dll");
  // The backslash becomes '/' and the space %20, while FilePath holds the local folder with a
  // trailing '/'.
  EXPECT_EQ(view_.dialogEntries[1].FileUrl, http_.Url("/dl/%E5%AE%A2%E6%88%B7%E7%AB%AF/Bin/a%20b.dll.7z"));
  EXPECT_EQ(view_.dialogEntries[1].FileName, "a b.dll");
  EXPECT_EQ(view_.dialogEntries[1].FilePath, root_ + "/Bin/");
  // The list address: encoded, then a fresh random key.
  auto listRequests = ListRequests();
  ASSERT_EQ(listRequests.size(), 1u);
  // The last 5 characters are the random key's value, which changes per request, so they are cut
  // off.
  EXPECT_EQ(listRequests[0].substr(0, listRequests[0].size() - 5),
            "/dl/%E5%AE%A2%E6%88%B7%E7%AB%AF/Update%20List.txt?randomkey=");
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_EQ(platform::GetProfileString(root_ + "/CONFIG.INI", "SERVER", "SERVERPORT", ""), "8090");
  EXPECT_EQ(platform::GetProfileString(root_ + "/CONFIG.INI", "SERVER", "CloudExcludeFile", ""), "Data\\user.db;");
  // UpdateList.txt holds the whole list as the server gave it.
  EXPECT_EQ(Read("UpdateList.txt"), "a.dll,0," + Crc("new") + "\r\ncurrent.dll,0," + Crc("same") +
                                        "\r\nData\\user.db,0,00000000\r\nBin\\a b.dll,0,1\r\n");
  // The client got one argument: the payload, in the client folder.
  EXPECT_EQ(Read("argc.txt"), "1\n");
  EXPECT_EQ(Read("cwd.txt"), root_ + "\n");
  common::Json payload = common::ParseJson(common::DecryptText(Read("payload.txt"), kPageKey, Cipher()));
  std::vector<std::string> keys;
  for (auto it = payload.begin(); it != payload.end(); ++it) keys.push_back(it.key());
  // The payload is encrypted with the page key, and its members come in exactly this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"UserName", "NowTime", "CloundLoginHandle", "CloudPubNormal", "CloudPubQuery"}));
  EXPECT_EQ(payload["UserName"], "张三");
  // The handle is this process's id.
  EXPECT_EQ(payload["CloundLoginHandle"], static_cast<uint32_t>(getpid()));
  EXPECT_EQ(payload["CloudPubNormal"], "True");
  EXPECT_EQ(payload["CloudPubQuery"], "0");
  // NowTime is a day count as DaysSince1899 makes it, checked here only against a lower bound.
  EXPECT_GT(payload["NowTime"].get<double>(), 45292.0);
  EXPECT_TRUE(view_.minimized == false && view_.restores == 1);  // minimized while it ran, restored after
  EXPECT_FALSE(w.IsLanching());
}

TEST_F(PageCommandTest, NavigationsThatAreNoCommand) {
  auto& w = Window();
  std::string valid = common::EncryptText(common::JsonText(Command()), kPageKey, Cipher());
  // A missing, blank or undecryptable fragment, a JSON array and an object encrypted under another
  // key are all ignored: no client, no message and no list request.
  for (const std::string& url : {std::string("http://cloud.example.cn/page.vspx"), std::string("http://x/#  "),
                                 std::string("http://x/#"), std::string("http://x/#not a command"),
                                 "http://x/#" + common::EncryptText("[1,2]", kPageKey, Cipher()),
                                 "http://x/#" + common::EncryptText("{\"a\":1}", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", Cipher())}) {
    w.wbVuzovAVIBrowserBeforeNavigate2(url);
    EXPECT_FALSE(w.IsLanching()) << url;
  }
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_TRUE(ListRequests().empty());
  // Several "#": the part after the last one, without the blanks around it, is the command.
  Write("CONFIG.INI", "[SERVER]\r\nCloudTester=t\r\n");
  Send("http://x/#first#  " + valid + "  ");
  EXPECT_EQ(Read("argc.txt"), "1\n");
}

TEST_F(PageCommandTest, TesterStartsTheClientWithoutAnyUpdate) {
  Write("CONFIG.INI", "[SERVER]\r\nCloudTester=t\r\n");
  // The query edition makes the payload's CloudPubQuery "1".
  Window(true);
  Send(Navigation(Command()));
  EXPECT_TRUE(ListRequests().empty());
  // A tester never asks the list server or the gateway, yet the port is still saved.
  EXPECT_TRUE(GatewayRequests().empty());
  EXPECT_EQ(platform::GetProfileString(root_ + "/CONFIG.INI", "SERVER", "SERVERPORT", ""), "8090");
  auto payload = common::ParseJson(common::DecryptText(Read("payload.txt"), kPageKey, Cipher()));
  EXPECT_EQ(payload["CloudPubQuery"], "1");
}

TEST_F(PageCommandTest, BusyFlagsRefuseWithTheirBoxes) {
  // Holds the file check at its first line, so IsReadingCRC stays true while the navigation
  // arrives.
  holdCheck_ = true;
  Write("UpdateList.txt", "a,0,1\r\n");
  auto& w = Window();
  w.wbVuzovAVIBrowserBeforeNavigate2(Navigation(Command()));
  EXPECT_EQ(view_.messages, std::vector<std::string>{"正在检查程序文件，请稍后操作。"});
  EXPECT_FALSE(w.IsLanching());
  holdCheck_ = false;
  ASSERT_TRUE(ui_.RunUntil([&] { return !w.IsReadingCRC(); }));
  // While the client runs, every navigation is refused.
  Write("Client.sh", "#!/bin/sh\nsleep 1\n");
  Write("CONFIG.INI", "[SERVER]\r\nCloudTester=T\r\n");
  w.wbVuzovAVIBrowserBeforeNavigate2(Navigation(Command()));
  EXPECT_TRUE(w.IsLanching());
  w.wbVuzovAVIBrowserBeforeNavigate2("http://cloud.example.cn/other.vspx");
  EXPECT_EQ(view_.messages.back(), "启动软件中，请不要重复点击登录。");
  EXPECT_TRUE(w.IsLanching());
  ASSERT_TRUE(ui_.RunUntil([&] { return !w.IsLanching(); }));
}

TEST_F(PageCommandTest, GatewayFallBackAndItsFailures) {
  auto& w = Window();
  struct Case {
    std::optional<std::string> reply;
    std::string box, log;
  } cases[] = {
      {R"({"RetCode":-1,"RetMsg":"版本不存在"})", "版本不存在", "获取更新文件信息失败->Error->版本不存在"},
      {R"({"RetCode":"x","RetMsg":"无效"})", "无效", "获取更新文件信息失败->Error->无效"},
      {R"({"RetCode":0,"RetMsg":"not json"})", "获取更新文件信息失败，请稍后再试。", "获取更新文件信息失败->Exception->"},
      {R"({"RetCode":0,"RetMsg":"{\"UpdateList\":[{\"other\":1}]}"})", "获取更新文件信息失败，请稍后再试。",
       "获取更新文件信息失败->Exception->"},
      {R"([1])", "获取更新文件信息失败，请稍后再试。", "获取更新文件信息失败->Exception->"},
      {std::nullopt, "连接更新服务器失败，请稍后再试。", "PostProcess->Exception->"},  // first command: no list at all
  };
  // No list is ever served here, so each command falls back to the gateway: a nonzero or
  // non-numeric RetCode shows RetMsg, a RetCode of 0 with RetMsg not in the expected JSON form or
  // a reply that is not an object shows the generic box, and a failed POST shows the connection
  // box.
  for (const auto& c : cases) {
    {
      std::lock_guard g(m_);
      gatewayReply_ = c.reply;
    }
    view_.messages.clear();
    logLines_.clear();
    Send(Navigation(Command()));
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0], c.box);
    ASSERT_FALSE(logLines_.empty());
    // Only the start of the first log line is fixed; the exception text after it varies.
    EXPECT_EQ(logLines_[0].rfind(c.log, 0), 0u) << logLines_[0];
    EXPECT_FALSE(w.IsLanching());
  }
  // The gateway request names the method and the command's VersionNo.
  EXPECT_EQ(GatewayRequests().back(), R"({"MethodName":"razedazu.api.clouderpupdateinfo","ErpVersion":"3.2.1"})");
  // A good reply gives the list; it is saved in the ANSI code page.
  std::unique_lock lock(m_);
  // A RetCode given as the string "0" is accepted, and each rowinfo becomes one CR LF line of the
  // saved list.
  gatewayReply_ = R"({"RetCode":"0","RetMsg":"{\"UpdateList\":[{\"rowinfo\":\"账本.dll,0,1\"},{\"rowinfo\":\"b.dll,1,2\"}]}"})";
  lock.unlock();
  // Cancelling ends the command at the dialog, and no client is started.
  view_.dialogResult = update::mrCancel;
  Send(Navigation(Command()));
  EXPECT_EQ(Read("UpdateList.txt"), platform::Utf8ToAnsi("账本.dll,0,1\r\nb.dll,1,2\r\n", "GBK"));
  EXPECT_EQ(view_.dialogEntries.size(), 2u);
  // Later, with download and gateway both failing, the previous command's list serves.
  lock.lock();
  gatewayReply_.reset();
  lock.unlock();
  view_.dialogEntries.clear();
  // With both sources failing, the two entries come from the UpdateList.txt saved by the previous
  // command.
  Send(Navigation(Command()));
  EXPECT_EQ(view_.dialogEntries.size(), 2u);
}

TEST_F(PageCommandTest, EntryRules) {
  Write("ex.dll", "x");
  Write("user.db", "u");
  Write("Data/user.db", "d");
  Write("op1.dll", "1");
  Write("nocrc.dll", "same");
  Write("case.dll", "abc");
  Write("UpdateList.txt", "case.dll,0,352441c2\r\n");
  Write("CONFIG.INI", "[SERVER]\r\nCloudExcludeFile=ex.dll;Data\\user.db;\r\n");
  ServeList(
      "\r\n"
      "two,fields\r\n"
      "a,b,c,d\r\n"
      "..\\evil.dll,0,1\r\n"
      "Bin\\..\\..\\evil.dll,0,1\r\n"
      "\\abs.dll,0,1\r\n"
      "C:x.dll,0,1\r\n"
      "ex.dll,0,1\r\n"               // excluded and there
      "missing-ex.dll,0,1\r\n"       // not excluded (not in the list)
      "user.db,0,1\r\n"              // "user.db;" is part of the list
      "Data\\user.db,0,1\r\n"
      "op1.dll,1,1\r\n"              // there: never replaced
      "op1-missing.dll,1,1\r\n"
      "nocrc.dll,0," + Crc("same") + "\r\n"  // no LocalFileCrc entry: fetched
      "case.dll,0,352441C2\r\n"      // equal ignoring case
      "7z.dll,0,1\r\n"
      "Sub\\7Z.DLL,0,1\r\n"
      "7Z.dll,0,1\r\n");
  Window();
  view_.dialogResult = update::mrCancel;
  Send(Navigation(Command()));
  std::vector<std::string> rels, urls;
  // Keeps only the last URL segment, the name of the file as it is fetched.
  for (auto& e : view_.dialogEntries) rels.push_back(e.FileRelativeName), urls.push_back(e.FileUrl.substr(e.FileUrl.rfind('/') + 1));
  // op1.dll exists and carries flag 1, so it stays; nocrc.dll is fetched because it has no local
  // CRC entry, although its content matches; case.dll's CRC matches when case is ignored.
  EXPECT_EQ(rels, (std::vector<std::string>{"missing-ex.dll", "op1-missing.dll", "nocrc.dll", "7z.dll", "Sub\\7Z.DLL", "7Z.dll"}));
  // The two top-level 7z.dll names, in either case, are fetched without .7z, while Sub\7Z.DLL gets
  // it.
  EXPECT_EQ(urls, (std::vector<std::string>{"missing-ex.dll.7z", "op1-missing.dll.7z", "nocrc.dll.7z", "7z.dll", "7Z.DLL.7z", "7Z.dll"}));
  EXPECT_FALSE(window_->IsLanching());
  EXPECT_TRUE(view_.messages.empty());  // a cancelled dialog shows nothing more
  // No port is written when the dialog is cancelled.
  EXPECT_EQ(platform::GetProfileString(root_ + "/CONFIG.INI", "SERVER", "SERVERPORT", "none"), "none");
}

TEST_F(PageCommandTest, AllFilesCurrentStartsTheClientAtOnce) {
  Write("a.dll", "abc");
  Write("UpdateList.txt", "a.dll,0,352441C2\r\n");
  // A downloaded list with a UTF-8 byte order mark and a bare LF line end.
  ServeList("\xEF\xBB\xBF" "a.dll,0,352441C2\n");
  Window();
  Send(Navigation(Command()));
  // Every entry matches, so no dialog appears and the client starts straight away.
  EXPECT_TRUE(view_.dialogEntries.empty());
  EXPECT_EQ(Read("argc.txt"), "1\n");
  EXPECT_EQ(Read("UpdateList.txt"), "\xEF\xBB\xBF" "a.dll,0,352441C2\r\n");  // the downloaded encoding, CR LF
}

TEST_F(PageCommandTest, SavingTheListFailsAndClientsThatCannotStart) {
  // A folder in the list file's place makes saving fail.
  platform::ForceDirectories(root_ + "/UpdateList.txt");  // a folder where the file goes
  ServeList("a.dll,0,1\r\n");
  auto& w = Window();
  Send(Navigation(Command()));
  // The log records the failed save, yet the box shown is the connection one.
  EXPECT_EQ(view_.messages, std::vector<std::string>{"连接更新服务器失败，请稍后再试。"});
  EXPECT_EQ(logLines_.at(0).rfind("保存更新文件信息失败->Exception->", 0), 0u);

  Write("CONFIG.INI", "[SERVER]\r\nCloudTester=T\r\n");
  // An empty name, a parent path, an absolute path, a drive prefix and a missing file each fail to
  // start; the view is not minimized and IsLanching drops back to false.
  for (const char* app : {"", "../Client.sh", "/bin/sh", "C:Client.sh", "Missing.exe"}) {
    view_.messages.clear();
    Send(Navigation(Command(std::string(",\"AppName\":\"") + app + "\"")));
    EXPECT_EQ(view_.messages, std::vector<std::string>{"启动软件失败，请尝试以管理员身份启动zuz。"}) << app;
    EXPECT_FALSE(view_.minimized);
    EXPECT_FALSE(w.IsLanching());
  }
}

TEST(StartPayload, NowTimeCountsDaysSince1899) {
  std::tm noon{};
  noon.tm_year = 124;
  noon.tm_mday = 1;
  noon.tm_hour = 12;
  // tm_year counts from 1900, and hour 12 adds half a day, which gives the .5 fraction.
  EXPECT_DOUBLE_EQ(DaysSince1899(noon, 0), 45292.5);
  std::tm start{};
  start.tm_year = -1;
  start.tm_mon = 11;
  start.tm_mday = 30;
  // tm_year -1 with December 30 is the day the count starts from, so it gives 0.0.
  EXPECT_DOUBLE_EQ(DaysSince1899(start, 0), 0.0);
  // JsonNumber writes the value as 45292.5, with no padding zeros.
  EXPECT_EQ(common::JsonNumber(DaysSince1899(noon, 0)), "45292.5");
}

}  // namespace
