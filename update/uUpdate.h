#pragma once
// Bringing the desktop client's files up to date: the entries to fetch, the worker that
// downloads and unpacks them one after another, and the modal dialog it reports to.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {
class UiDispatcher;
}

namespace update {

using TLocalFileCrc = std::unordered_map<std::string, std::string>;

// One client file to fetch; filled from a line of the update list, never changed afterwards.
struct TUpdateFileInfo {
  std::string FileName;          // last component of the relative path
  std::string FilePath;          // folder that receives the file, ending in "/"
  std::string FileUrl;           // download address (".7z" appended except for 7z.dll)
  int32_t Operation = 0;         // 0: replace when the CRC differs; else: fetch only when missing
  std::string FileCRC;           // CRC text of the correct content
  std::string FileRelativeName;  // relative path with "\" separators; key in LocalFileCrc
};
using TUpdateFileList = std::vector<std::unique_ptr<TUpdateFileInfo>>;  // owns its entries

inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

// The controls of the update dialog as the worker and the dialog logic change them.
class IUpdateView {
 public:
  virtual ~IUpdateView() = default;
  virtual void SetStatus(const std::string& text) = 0;            // Label1
  virtual void SetFileProgress(int32_t position, int32_t max) = 0;  // ProgressBar1: max, then position
  virtual void SetTotalMax(int32_t max) = 0;                      // ProgressBar2 maximum, position 0
  virtual void IncTotal() = 0;                                    // ProgressBar2 position + 1
  virtual void MemoAddLine(const std::string& line) = 0;
  virtual void MemoAppendToLastLine(const std::string& text) = 0;
  virtual void MemoClear() = 0;
  virtual void SetCancelCaption(const std::string& caption) = 0;  // btnCancel
  virtual void SetRetry(bool enabled, bool visible) = 0;          // btnRetry
  virtual void CloseWithResult(int modalResult) = 0;              // ends the modal loop
  virtual bool AskCloseQuestion() = 0;  // "正在升级文件，确定要退出吗？", title "确认": true for OK
};

struct TUpdateOptions {
  int RetryDelayMs = 1000;
  long ConnectTimeoutMs = 30000;
  long StallTimeoutMs = 120000;
};

class TfrmUpdate;

// The worker of one run. It keeps its own copies of the entries and reaches the dialog, the
// success list and LocalFileCrc only through blocking calls on the UI thread that do nothing
// once it has been told to stop: after a confirmed close question nothing of the released
// dialog, list or map is touched again. It disposes of itself when its run has ended.
class TClientThread : public std::enable_shared_from_this<TClientThread> {
 public:
  static std::shared_ptr<TClientThread> Create(TfrmUpdate* AUpdateForm);

  void Terminate();  // the stop flag; any thread
  bool Terminated() const { return terminated_.load(); }
  bool Finished() const { return finished_.load(); }

 private:
  explicit TClientThread(TfrmUpdate* form);
  void Execute();
  void DownloadFile(const TUpdateFileInfo& info, int& retry);
  // A failed attempt: true when DownloadFile is to be called again.
  bool FailedAttempt(int& retry, const std::string& message, bool createError);
  // Runs fn on the UI thread unless the worker has been told to stop.
  void Sync(const std::function<void(TfrmUpdate&)>& fn);
  void SetProgress(int32_t APosition, int32_t AMax);

  TfrmUpdate* FUpdateForm;
  platform::UiDispatcher& ui_;
  TUpdateOptions options_;
  std::vector<TUpdateFileInfo> entries_;
  size_t current_ = 0;  // index of the entry in work
  bool FSuccess = true;
  bool FCreateError = false;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::mutex waitLock_;
  std::condition_variable waitCv_;
};

class TfrmUpdate {
 public:
  // Borrows the entry list (its owner releases it after the dialog) and LocalFileCrc.
  TfrmUpdate(TUpdateFileList& AUpdateList, TLocalFileCrc& ALocalCRC, IUpdateView& view, platform::UiDispatcher& ui,
             TUpdateOptions options = {});
  ~TfrmUpdate();
  TfrmUpdate(const TfrmUpdate&) = delete;
  TfrmUpdate& operator=(const TfrmUpdate&) = delete;

  void FormCreate();
  void FormShow();
  // Before every closing: true when the dialog may close.
  bool FormCloseQuery();
  void btnRetryClick();
  void btnCancelClick();  // closes with Cancel, through the close question

  // A worker of this dialog is running and has not been told to stop.
  bool WorkerRunning() const;
  const std::shared_ptr<TClientThread>& Worker() const { return FThread; }
  const std::vector<TUpdateFileInfo*>& SuccessList() const { return FSuccessList; }
  const std::string& Title() const { return title_; }

 private:
  friend class TClientThread;
  std::shared_ptr<TClientThread> FThread;
  TUpdateFileList& FUpdateList;
  std::vector<TUpdateFileInfo*> FSuccessList;
  TLocalFileCrc& FLocalCRC;
  IUpdateView& view_;
  platform::UiDispatcher& ui_;
  TUpdateOptions options_;
  std::string title_ = "青禾云商账升级";
};

}  // namespace update
