#pragma once
// The main window: an embedded browser that signs the user in, the busy flags of page
// commands, the update list, the local file CRC map and the client folder. Plain C++ behind an
// abstract view; the GTK view lives in ui/gtk.
#include <atomic>
#include <ctime>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/JsonText.h"
#include "common/uAESCommon.h"
#include "shell/UpdateListText.h"
#include "update/uUpdate.h"

namespace common {
class THttpProcessCommon;
}
namespace platform {
class UiDispatcher;
}

namespace shell {

// Relative path (as the update list writes it) -> CRC text of the local file.
using TLocalFileCrc = update::TLocalFileCrc;

inline constexpr const char* kTitleFull = "青禾云商账";
inline constexpr const char* kTitleQuery = "青禾云商账查询版";

class IMainView {
 public:
  virtual ~IMainView() = default;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void Navigate(const std::string& url) = 0;
  virtual void RunScript(const std::string& javaScript) = 0;  // failures are ignored
  virtual void ShowMessage(const std::string& text) = 0;      // modal box, title "提示", OK
  virtual void Minimize() = 0;
  virtual void Restore() = 0;
  virtual void Close() = 0;
  // Shows the update dialog modally over the entries; returns its modal result.
  virtual int ShowUpdateDialog(update::TUpdateFileList& entries, TLocalFileCrc& localCrc) = 0;
};

// Where a relative path of the update list ("\" separators) lies below the client folder root
// (which ends in "/").
std::string ClientPathOf(const std::string& root, const std::string& relative);

// The current local date and time as days since 30 December 1899, the time as the fraction.
double DaysSince1899(const std::tm& local, int milliseconds);

// The command text of a navigation target: the trimmed text after the last "#"; nullopt when
// there is no "#" or nothing after it.
std::optional<std::string> CommandTextOf(const std::string& url);
// The command object, or nullopt for text that does not decrypt or is no JSON object.
std::optional<common::Json> DecryptCommand(const std::string& commandText, const std::string& key,
                                           const common::TCipherSettings& cipher);

// The gateway's update-list reply: Refused with the message to show, or the list's lines.
// Throws std::runtime_error for a reply that cannot be used.
struct TUpdateListReply {
  bool Refused = false;
  std::string Message;
  std::vector<std::string> Lines;
};
TUpdateListReply ParseUpdateListReply(const std::string& reply);

// The entries of the update list that must be fetched into the client folder root ("/" at the end).
update::TUpdateFileList BuildUpdateEntries(const std::vector<std::string>& lines, const std::string& root,
                                           const std::string& downloadUrl, const std::string& exclusions,
                                           const TLocalFileCrc& localCrc);

struct TMainSettings {
  bool IsQueryEdition = false;
  bool IsLocalSession = true;
  std::string AppDir;  // the client folder, without a trailing "/"
  std::string LogOnPage, TestLogOnPage;
  std::string LogOnParamKey, PageCommandKey, GatewayKey;
  common::TCipherSettings Cipher;
  platform::UiDispatcher* Dispatcher = nullptr;
  common::THttpProcessCommon* Gateway = nullptr;
  long ListTimeoutMs = 30000;  // connect and stall time-out of the update-list download
  std::function<void()> BeforeEachCheckedLine;  // tests: holds the file check at a line
};

class TfrmMain {
 public:
  TfrmMain(TMainSettings settings, IMainView& view);
  ~TfrmMain();
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  // Event handlers, called on the UI thread by the view.
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void wbVuzovAVIBrowserBeforeNavigate2(const std::string& url);
  void wbVuzovAVIBrowserDocumentComplete();
  void wbVuzovAVIBrowserDownloadComplete();
  void OnClientExited();                         // WM_CLIENT_EXITED
  void OnCheckProgress(const std::string& text);  // WM_CHECK_PROGRESS

  // The log-on record and the address FormShow navigates to.
  std::string LogOnRecord() const;
  std::string LogOnAddress() const;

  // The client start of a page command (changes the command in place).
  void RunTorvelStd(common::Json& command);
  // The entries of the update list that must be fetched.
  update::TUpdateFileList BuildEntries(const std::string& downloadUrl) const;

  // The CRC text of a file, or "" when it does not exist; throws when it cannot be read.
  static std::string GetFileCrc(const std::string& path);

  // State, read by tests and the view.
  bool IsLanching() const { return FIsLanching; }
  bool IsReadingCRC() const { return FIsReadingCRC.load(std::memory_order_acquire); }
  const std::string& Caption() const { return FCaption; }
  const std::string& RootPath() const { return FRootPath; }
  const TLocalFileCrc& LocalCrc() const { return FLocalCRC; }
  const std::vector<std::string>& UpdateList() const { return FUpdateList; }
  void WaitForFileCheck();  // joins the file check (tests)

 private:
  void CheckLocalFiles();
  void HandlePageCommand(const std::string& commandText);
  bool FetchUpdateList(const common::Json& command);  // steps of the list; false: handling ended
  void WriteServerPort(const common::Json& command);
  std::string StartPayload(common::Json& command) const;
  void SetBrowserBorder(bool showBorder);
  void PostToWindow(std::function<void(TfrmMain&)> handler);
  std::string ReadConfigValue(const std::string& key) const;
  std::string ClientPath(const std::string& relative) const;

  TMainSettings settings_;
  IMainView& view_;

  bool FAfterLoadingWebsite = false;
  bool FIsLanching = false;
  std::atomic<bool> FIsReadingCRC{false};
  bool FFirstDownLoad = true;
  std::vector<std::string> FUpdateList;
  TLocalFileCrc FLocalCRC;
  std::string FRootPath;
  std::string FCaption;

  TListEncoding listEncoding_ = TListEncoding::Ansi;  // of the latest list from the download server
  std::thread fileCheck_;
  std::atomic<bool> stopFileCheck_{false};
  // Posted handlers hold this weakly: once the window is gone they do nothing.
  std::shared_ptr<TfrmMain*> alive_;
};

}  // namespace shell
