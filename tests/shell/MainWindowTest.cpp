/*
 * Drives the main window against a fake view and a test dispatcher, checking its caption, the
 * encrypted log-on record and address it builds from the INI files in the application folder, and
 * the messages it shows. Settings fills every field the window reads and points AppDir at a fresh
 * temporary folder, so each test writes its own CONFIG.INI, TESTERCONFIG.INI or UpdateList.txt.
 * FileCheckTest adds RunCheck, which starts the background file check, waits for it, delivers what
 * it posted and returns the progress suffixes shown after the caption.
 */
#include <gtest/gtest.h>

#include "common/JsonText.h"
#include "common/uAESCommon.h"
#include "platform/AnsiCodePage.h"
#include "shell/uMain.h"
#include "tests/support/FakeMainView.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDispatcher.h"

namespace {

using namespace shell;
using testsupport::FakeMainView;
using testsupport::TempDir;
using testsupport::TestDispatcher;

const std::string kLogOnKey = "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL";

class MainWindowTest : public ::testing::Test {
 protected:
  // query selects the query edition, which changes the caption and the PubQuery flag in the
  // record.
  TMainSettings Settings(bool query = false) {
    TMainSettings s;
    s.IsQueryEdition = query;
    s.AppDir = dir_.path();
    s.LogOnPage = "http://logon.example.cn/LogOn.vspx";
    s.TestLogOnPage = "http://test.example.cn:8080/LogOn.vspx";
    s.LogOnParamKey = kLogOnKey;
    s.Cipher.InitVector = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    s.Cipher.DefaultKey = "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD";
    s.Dispatcher = &ui_;
    return s;
  }
  // The log-on record the address carries, decrypted back.
  common::Json RecordIn(const std::string& address, const TMainSettings& s) {
    // Skips the 7 characters of "?Param=", then turns each %XX escape back into its byte to
    // rebuild the base64 text before decrypting it with the log-on key.
    std::string param = address.substr(address.find("?Param=") + 7);
    std::string b64;
    for (size_t i = 0; i < param.size(); ++i) {
      if (param[i] == '%') {
        b64 += static_cast<char>(std::stoi(param.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        b64 += param[i];
      }
    }
    return common::ParseJson(common::DecryptText(b64, kLogOnKey, s.Cipher));
  }
  TempDir dir_;
  TestDispatcher ui_;
  FakeMainView view_;
};

TEST_F(MainWindowTest, TitleAndRecordByEdition) {
  for (bool query : {false, true}) {
    FakeMainView view;
    auto s = Settings(query);
    // A separate view per pass keeps the titles and navigations of the two editions apart.
    TfrmMain w(s, view);
    w.FormCreate();
    w.FormShow();
    EXPECT_EQ(w.Caption(), query ? "青禾云商账查询版" : "青禾云商账");
    EXPECT_EQ(view.titles.front(), w.Caption());
    // FormShow navigates exactly once, to the log-on address that carries the record.
    ASSERT_EQ(view.navigations.size(), 1u);
    auto record = RecordIn(view.navigations[0], s);
    EXPECT_EQ(record["PubQuery"], query ? "1" : "0");
  }
}

TEST_F(MainWindowTest, LogOnRecordWithoutConfigFile) {
  TfrmMain w(Settings(), view_);
  auto r = common::ParseJson(w.LogOnRecord());
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"UserName", "AccountName", "PubQuery", "CompanyName", "CompanyAccountName",
                                            "CompanyUserName", "LogOnSign", "CSSign", "TimeStamp", "RandomKey"}));
  for (const char* k : {"UserName", "AccountName", "CompanyName", "CompanyAccountName", "CompanyUserName"})
    EXPECT_EQ(r[k], "") << k;
  EXPECT_EQ(r["LogOnSign"], "0");
  EXPECT_EQ(r["CSSign"], "1");
  // With no CONFIG.INI every name is empty and the signs take their defaults; only the lengths of
  // the stamp and the random key are fixed.
  EXPECT_EQ(r["TimeStamp"].get<std::string>().size(), 17u);
  EXPECT_EQ(r["RandomKey"].get<std::string>().size(), 9u);
  // A second record gets a new random key.
  EXPECT_NE(common::ParseJson(w.LogOnRecord())["RandomKey"], r["RandomKey"]);
}

TEST_F(MainWindowTest, LogOnSignAndChineseSettings) {
  struct Case {
    const char *sign, *expected;
  } cases[] = {{"-1", "-1"}, {"12", "12"}, {"abc", "0"}, {"1.5", "0"}, {"", "0"}, {"99999999999", "0"}};
  for (const auto& c : cases) {
    // The INI is written in the ANSI code page while the record holds UTF-8; the quotes around the
    // company name are dropped and its trailing space is kept.
    dir_.Write("CONFIG.INI", platform::Utf8ToAnsi(std::string("[SERVER]\r\nCloudUserName=张三\r\nCloudCompanyName=\"青禾 \"\r\nCloudLogOnSign=") +
                                                  c.sign + "\r\n"));
    TfrmMain w(Settings(), view_);
    auto r = common::ParseJson(w.LogOnRecord());
    EXPECT_EQ(r["LogOnSign"], c.expected) << c.sign;
    EXPECT_EQ(r["UserName"], "张三");
    EXPECT_EQ(r["CompanyName"], "青禾 ");
  }
  // A value with a quote cannot add a member to the record.
  dir_.Write("CONFIG.INI", "[SERVER]\r\nCloudUserName=a\",\"CSSign\":\"0\r\n");
  TfrmMain w(Settings(), view_);
  auto r = common::ParseJson(w.LogOnRecord());
  EXPECT_EQ(r["CSSign"], "1");
  EXPECT_EQ(r["UserName"], "a\",\"CSSign\":\"0");
}

TEST_F(MainWindowTest, LogOnAddressEncodingAndTestPage) {
  // The long user name must survive the round trip through encryption, wrapping and escaping.
  dir_.Write("CONFIG.INI", "[SERVER]\r\nCloudUserName=" + std::string(60, 'u') + "\r\n");
  auto s = Settings();
  TfrmMain w(s, view_);
  std::string a = w.LogOnAddress();
  EXPECT_EQ(a.rfind("http://logon.example.cn/LogOn.vspx?Param=", 0), 0u);
  std::string param = a.substr(a.find('=') + 1);
  // Only letters, digits, '/', '=' and escapes may appear, so '+' and the CR LF breaks of the
  // base64 text are all percent-encoded.
  EXPECT_EQ(param.find('+'), std::string::npos);
  EXPECT_NE(param.find("%0D%0A"), std::string::npos);  // the record is long enough for a line break
  for (char c : param) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '=' || c == '%') << c;
  EXPECT_EQ(RecordIn(a, s)["UserName"], std::string(60, 'u'));

  // TESTER=t in either case switches to the test page, and F below keeps the normal one; the same
  // window reads the changed file on each call.
  for (const char* tester : {"t", "T"}) {
    dir_.Write("TESTERCONFIG.INI", std::string("[SERVER]\r\nTESTER=") + tester + "\r\n");
    EXPECT_EQ(w.LogOnAddress().rfind("http://test.example.cn:8080/LogOn.vspx?Param=", 0), 0u);
  }
  dir_.Write("TESTERCONFIG.INI", "[SERVER]\r\nTESTER=F\r\n");
  EXPECT_EQ(w.LogOnAddress().rfind("http://logon.example.cn/", 0), 0u);
}

TEST_F(MainWindowTest, MessagesOfTheWindow) {
  TfrmMain w(Settings(), view_);
  w.FormCreate();
  // Lets the file check, which has no list here, finish before titles are sent by hand.
  ui_.RunUntil([&] { return !w.IsReadingCRC(); });
  w.OnCheckProgress("  正在检查程序文件：50.00%");
  // The progress text is appended to the caption; an empty text puts the bare caption back.
  EXPECT_EQ(view_.titles.back(), "青禾云商账  正在检查程序文件：50.00%");
  w.OnCheckProgress("");
  EXPECT_EQ(view_.titles.back(), w.Caption());
  w.OnClientExited();
  EXPECT_FALSE(w.IsLanching());
  // Ending the client clears the launching flag and restores the view once.
  EXPECT_EQ(view_.restores, 1);
  // Body styling: DownloadComplete before the first DocumentComplete changes nothing.
  w.wbVuzovAVIBrowserDownloadComplete();
  EXPECT_TRUE(view_.scripts.empty());
  w.wbVuzovAVIBrowserDocumentComplete();
  w.wbVuzovAVIBrowserDownloadComplete();
  // From the first DocumentComplete on, the pair yields two scripts, and the first of them hides
  // the border and the scroll bars.
  ASSERT_EQ(view_.scripts.size(), 2u);
  EXPECT_NE(view_.scripts[0].find("borderStyle='none'"), std::string::npos);
  EXPECT_NE(view_.scripts[0].find("'scroll','no'"), std::string::npos);
}

// The file check: what it posts and what it records.
class FileCheckTest : public MainWindowTest {
 protected:
  std::vector<std::string> RunCheck(TfrmMain& w) {
    std::vector<std::string> progress;
    w.FormCreate();
    // Titles before this index come from window creation and are not progress.
    size_t before = view_.titles.size();
    EXPECT_TRUE(ui_.RunUntil([&] { return !w.IsReadingCRC(); }));
    // WaitForFileCheck waits for the check to end, and RunPending then delivers what it posted,
    // including the final empty progress that restores the caption.
    w.WaitForFileCheck();
    ui_.RunPending();
    // Strips the caption prefix, leaving a suffix such as "  正在检查程序文件：50.00%", or "" for the
    // closing message.
    for (size_t i = before; i < view_.titles.size(); ++i) progress.push_back(view_.titles[i].substr(w.Caption().size()));
    return progress;
  }
};

TEST_F(FileCheckTest, ProgressAndEntries) {
  dir_.Write("a.dll", "abc");
  dir_.Write("Bin/empty.dat", "");
  // Three entries give 1/3, 2/3 and 3/3, shown as 33.33%, 66.67% and 100.00%; the missing file is
  // still recorded with an empty CRC, and the backslash path is looked up under the Bin folder.
  dir_.Write("UpdateList.txt", "a.dll,0,352441C2\r\nBin\\empty.dat,1,00000000\r\nmissing.exe,0,12345678\r\n");
  TfrmMain w(Settings(), view_);
  auto progress = RunCheck(w);
  EXPECT_EQ(progress, (std::vector<std::string>{"  正在检查程序文件：33.33%", "  正在检查程序文件：66.67%",
                                                "  正在检查程序文件：100.00%", ""}));
  EXPECT_EQ(w.LocalCrc(), (TLocalFileCrc{{"a.dll", "352441C2"}, {"Bin\\empty.dat", "00000000"}, {"missing.exe", ""}}));
  EXPECT_EQ(view_.titles.back(), w.Caption());
}

TEST_F(FileCheckTest, OddLinesDuplicatesAndCase) {
  dir_.Write("a.dll", "abc");
  dir_.Write("A.dll", "x");
  dir_.Write("UpdateList.txt", "a.dll,0\nA.dll,0,1\n\na.dll,0,2,3\na.dll,0,1\nA.dll,0,9\nb.dll,0,1\n");
  TfrmMain w(Settings(), view_);
  auto progress = RunCheck(w);
  // Seven lines: a progress message for each up to the duplicate, which ends the check.
  EXPECT_EQ(progress.size(), 7u);
  EXPECT_EQ(progress[5], "  正在检查程序文件：85.71%");
  EXPECT_EQ(progress.back(), "");
  EXPECT_EQ(w.LocalCrc().size(), 2u);
  // The stored CRC is computed from A.dll's content, not taken from the 1 in the list.
  EXPECT_EQ(w.LocalCrc().at("A.dll"), "8CDC1683");
  EXPECT_EQ(w.LocalCrc().count("b.dll"), 0u);
}

TEST_F(FileCheckTest, Utf8BomAndGbkListsGiveTheSameEntries) {
  dir_.Write("客户端/账本.dll", "abc");
  std::string text = "客户端\\账本.dll,0,352441C2\r\n";
  std::vector<TLocalFileCrc> seen;
  // Once with a UTF-8 byte order mark and once converted to GBK; both must yield the same UTF-8
  // key.
  for (const std::string& bytes : {"\xEF\xBB\xBF" + text, platform::Utf8ToAnsi(text, "GBK")}) {
    dir_.Write("UpdateList.txt", bytes);
    FakeMainView view;
    TfrmMain w(Settings(), view);
    w.FormCreate();
    ui_.RunUntil([&] { return !w.IsReadingCRC(); });
    seen.push_back(w.LocalCrc());
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0].at("客户端\\账本.dll"), "352441C2");
}

TEST_F(FileCheckTest, NoListNoMessagesAndClosingDuringTheCheckIsSafe) {
  TfrmMain w(Settings(), view_);
  EXPECT_TRUE(RunCheck(w).empty());
  EXPECT_TRUE(w.LocalCrc().empty());

  std::string list;
  // 3000 lines keep the check busy long enough for the window to be destroyed midway.
  for (int i = 0; i < 3000; ++i) list += "f" + std::to_string(i) + ".dat,0,00000000\r\n";
  dir_.Write("UpdateList.txt", list);
  auto window = std::make_unique<TfrmMain>(Settings(), view_);
  window->FormCreate();
  window.reset();  // stops the check and waits for it
  EXPECT_GE(ui_.RunPending(), 0);  // what it had posted reaches no window
}

}  // namespace
