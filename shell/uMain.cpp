/*
 * Drives the launcher's main window: the log-on page, the start-up check of local files and the
 * client's lifetime. FormCreate starts a thread that reads UpdateList.txt, fills FLocalCRC with
 * each listed file's CRC and posts title progress through PostToWindow. FIsReadingCRC stays true
 * while that thread runs. FormShow navigates to the encrypted log-on address. FormDestroy stops
 * and joins the check before dropping alive_, whose weak copies let posted handlers skip a
 * destroyed window.
 */
#include "shell/uMain.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/FileCrc.h"
#include "common/JsonText.h"
#include "common/UrlEncoding.h"
#include "common/uCommon.h"
#include "platform/FileUtil.h"
#include "platform/UiDispatcher.h"

namespace shell {

// alive_ holds a pointer to this window; handlers keep only weak copies of it.
TfrmMain::TfrmMain(TMainSettings settings, IMainView& view)
    : settings_(std::move(settings)), view_(view), alive_(std::make_shared<TfrmMain*>(this)) {}

TfrmMain::~TfrmMain() { FormDestroy(); }

void TfrmMain::PostToWindow(std::function<void(TfrmMain&)> handler) {
  std::weak_ptr<TfrmMain*> alive = alive_;
  settings_.Dispatcher->Post([alive, handler = std::move(handler)] {
    // The handler runs only while alive_ has not been reset.
    if (auto window = alive.lock()) handler(**window);
  });
}

std::string TfrmMain::ReadConfigValue(const std::string& key) const {
  // Settings are read from the application folder on each call; a missing key gives "".
  return common::ReadSettingsFile(settings_.AppDir, common::kConfigFile, key, "");
}

std::string ClientPathOf(const std::string& root, const std::string& relative) {
  std::string path = root + relative;
  // Only the part after root is converted, so "/opt/c/" + "bin\a.dll" becomes "/opt/c/bin/a.dll"
  // while the root stays as given.
  for (size_t i = root.size(); i < path.size(); ++i)
    if (path[i] == '\\') path[i] = '/';
  return path;
}

std::string TfrmMain::ClientPath(const std::string& relative) const { return ClientPathOf(FRootPath, relative); }

void TfrmMain::FormCreate() {
  FFirstDownLoad = true;
  FCaption = settings_.IsQueryEdition ? kTitleQuery : kTitleFull;
  view_.SetTitle(FCaption);
  FRootPath = settings_.AppDir;
  // A trailing "/" lets relative names be appended directly; an empty AppDir becomes "/".
  if (FRootPath.empty() || FRootPath.back() != '/') FRootPath += '/';
  FUpdateList.clear();
  FLocalCRC.clear();
  // Set before the thread starts, so a page command never sees the check running unflagged.
  FIsReadingCRC.store(true, std::memory_order_release);
  fileCheck_ = std::thread([this] { CheckLocalFiles(); });
  FIsLanching = false;
}

void TfrmMain::FormShow() {
  // While this is false, navigations skip the busy test against the file check, so the log-on
  // navigation below is never refused.
  FAfterLoadingWebsite = false;
  std::string address;
  try {
    address = LogOnAddress();
  } catch (const std::exception&) {
    address.clear();  // a page address the encoder refuses: nothing to open
  }
  if (!address.empty()) view_.Navigate(address);
  FAfterLoadingWebsite = true;
}

std::string TfrmMain::LogOnRecord() const {
  auto logOnSign = [](const std::string& text) -> long {
    // A decimal integer (optional sign) within 32 bits; anything else counts as 0.
    if (text.empty()) return 0;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // The first character after an optional sign must be a digit, so "-" or "+" alone and " 5"
    // count as 0.
    bool digits = std::isdigit(static_cast<unsigned char>(text[text[0] == '-' || text[0] == '+' ? 1 : 0]));
    // Examples: "12" gives 12, "+7" gives 7, "3a" gives 0, "99999999999" gives 0.
    if (!digits || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return 0;
    return v;
  };
  common::Json record = common::Json::object();
  record["UserName"] = ReadConfigValue("CloudUserName");
  record["AccountName"] = ReadConfigValue("CloudAccountName");
  record["PubQuery"] = settings_.IsQueryEdition ? "1" : "0";
  record["CompanyName"] = ReadConfigValue("CloudCompanyName");
  record["CompanyAccountName"] = ReadConfigValue("CloudCompanyAccountName");
  record["CompanyUserName"] = ReadConfigValue("CloudCompanyUserName");
  record["LogOnSign"] = std::to_string(logOnSign(ReadConfigValue("CloudLogOnSign")));
  record["CSSign"] = "1";
  record["TimeStamp"] = common::MakeTimeStamp();
  record["RandomKey"] = common::MakeRandomKey(8);
  return common::JsonText(record);
}

std::string TfrmMain::LogOnAddress() const {
  bool tester = common::IsSettingTrue(common::ReadSettingsFile(settings_.AppDir, common::kTesterConfigFile, "TESTER", ""));
  const std::string& page = tester ? settings_.TestLogOnPage : settings_.LogOnPage;
  std::string param = common::EncryptText(LogOnRecord(), settings_.LogOnParamKey, settings_.Cipher);
  // The record becomes the Param value of the test or the normal page, chosen by TESTER in the
  // tester settings file.
  std::string address = common::UrlEncodeAddress(page + "?Param=" + param);
  // After encoding, every "+" is written as "%2B" so the query does not read it as a space.
  return common::ReplaceAllText(address, "+", "%2B");
}

void TfrmMain::FormDestroy() {
  // Stop the file check at its next line and wait for it; it only posts, so joining is safe.
  stopFileCheck_ = true;
  if (fileCheck_.joinable()) fileCheck_.join();
  // Reset after the join, so handlers the check posted before ending find no window and are
  // skipped.
  alive_.reset();
  FUpdateList.clear();
  FLocalCRC.clear();
}

void TfrmMain::WaitForFileCheck() {
  // Once joined here, the thread is no longer joinable, and FormDestroy's joinable test skips it.
  if (fileCheck_.joinable()) fileCheck_.join();
}

void TfrmMain::wbVuzovAVIBrowserDocumentComplete() {
  SetBrowserBorder(false);
  // After the first document, every completed download also reapplies the borderless style.
  FFirstDownLoad = false;
}

void TfrmMain::wbVuzovAVIBrowserDownloadComplete() {
  if (!FFirstDownLoad) SetBrowserBorder(false);
}

void TfrmMain::SetBrowserBorder(bool showBorder) {
  // Both effects on the current document's body; a page without a body makes the script fail,
  // which the view ignores.
  view_.RunScript(std::string("(function(){var b=document.body;if(!b)return;b.style.borderStyle='") +
                  (showBorder ? "" : "none") + "';b.setAttribute('scroll','no');b.style.overflow='hidden';})();");
}

void TfrmMain::OnClientExited() {
  FIsLanching = false;
  view_.Restore();
}

// An empty text restores the plain caption.
void TfrmMain::OnCheckProgress(const std::string& text) { view_.SetTitle(FCaption + text); }

std::string TfrmMain::GetFileCrc(const std::string& path) {
  // A missing file gives an empty CRC; an unreadable one throws and ends the whole check.
  if (!platform::FileExists(path)) return {};
  auto crc = common::FileCrcText(path);
  if (!crc) throw std::runtime_error("cannot read " + path);
  return *crc;
}

void TfrmMain::CheckLocalFiles() {
  try {
    const std::string listPath = FRootPath + "UpdateList.txt";
    if (platform::FileExists(listPath)) {
      try {
        auto bytes = platform::ReadWholeFile(listPath);
        if (!bytes) throw std::runtime_error("cannot read " + listPath);
        TListText list = DecodeListText(*bytes);
        const size_t n = list.Lines.size();
        // Counting from 1 makes the last line show 100%: with 4 lines, i=1 shows 25;
        // stopFileCheck_ is tested before each line.
        for (size_t i = 1; i <= n && !stopFileCheck_; ++i) {
          if (settings_.BeforeEachCheckedLine) settings_.BeforeEachCheckedLine();
          std::string progress =
              "  正在检查程序文件：" + common::FormatNumber(common::PercentPattern, static_cast<double>(i) * 100 / n) + "%";
          PostToWindow([progress](TfrmMain& w) { w.OnCheckProgress(progress); });
          TListLine line;
          if (!SplitListLine(list.Lines[i - 1], line)) continue;
          std::string crc = GetFileCrc(ClientPath(line.Path));
          // Lines after a duplicate get no CRC, so any of their files that exist are fetched again
          // unless their Operation is nonzero.
          if (!FLocalCRC.emplace(line.Path, crc).second) break;  // a path listed twice ends the check
        }
      } catch (const std::exception&) {
        // An unreadable list or file ends the check here; the title is reset all the same.
      }
      // Posted only when the list file exists; otherwise the title was never changed.
      PostToWindow([](TfrmMain& w) { w.OnCheckProgress(""); });
    }
  } catch (...) {
  }
  // Cleared on every path, including one caught by the outer handler, so page commands are not
  // held back forever.
  FIsReadingCRC.store(false, std::memory_order_release);
}


}  // namespace shell
