/*
 * Brings each listed client file up to date on a background worker, then reports the outcome in
 * the update dialog. The worker walks its own copy of the entries in order. For each one it opens
 * a download and either stores the archive library after a CRC check, or unpacks the archive and
 * checks the CRC of the resulting file. A failed attempt is repeated until three attempts have
 * failed. Every touch of the dialog, its lists and the CRC map goes through Sync on the UI thread,
 * and the shared stop flag turns those calls into no-ops. The dialog starts a worker when shown,
 * asks before closing while one runs, and on retry drops the entries that succeeded before
 * starting a new worker.
 */
#include "update/uUpdate.h"

#include <strings.h>

#include <chrono>
#include <thread>

#include "common/Download.h"
#include "common/FileCrc.h"
#include "common/uCommon.h"
#include "platform/FileUtil.h"
#include "platform/UiDispatcher.h"
#include "update/ArchiveExtract.h"
#include "update/uUpdateCallback.h"

namespace update {
namespace {

// Comparison ignores case, so "1A2B" matches "1a2b"; the length test rejects a mere prefix.
bool SameCrc(const std::string& a, const std::string& b) { return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

// ---- TClientThread

TClientThread::TClientThread(TfrmUpdate* form)
    : FUpdateForm(form), ui_(form->ui_), options_(form->options_) {
  for (const auto& e : form->FUpdateList) entries_.push_back(*e);  // the run's entries, read once
}

std::shared_ptr<TClientThread> TClientThread::Create(TfrmUpdate* AUpdateForm) {
  // Plain new is used because the constructor is private, which make_shared cannot reach.
  std::shared_ptr<TClientThread> worker(new TClientThread(AUpdateForm));
  // The thread holds the worker until its run has ended; nobody joins it.
  std::thread([worker] { worker->Execute(); }).detach();
  return worker;
}

void TClientThread::Terminate() {
  {
    // The flag is set under the lock so that a waiter in FailedAttempt cannot test the predicate,
    // miss this notify and then sleep for the full delay.
    std::lock_guard g(waitLock_);
    terminated_ = true;
  }
  waitCv_.notify_all();
}

void TClientThread::Sync(const std::function<void(TfrmUpdate&)>& fn) {
  // The stop flag is read on the UI thread itself, so once Terminate has run there (from the close
  // question), no later call reaches the dialog.
  ui_.Synchronize([&] {
    if (!terminated_) fn(*FUpdateForm);
  });
}

void TClientThread::SetProgress(int32_t APosition, int32_t AMax) {
  Sync([&](TfrmUpdate& f) { f.view_.SetFileProgress(APosition, AMax); });
}

void TClientThread::Execute() {
  if (!terminated_) {
    FSuccess = true;
    FCreateError = false;
    bool stopped = false;
    for (size_t i = 0; i < entries_.size(); ++i) {
      // The total bar advances before the stop test, so the entry that notices a stop is still
      // counted.
      Sync([](TfrmUpdate& f) { f.view_.IncTotal(); });
      if (terminated_) {
        stopped = true;
        break;
      }
      const TUpdateFileInfo& info = entries_[i];
      Sync([&](TfrmUpdate& f) {
        f.view_.SetStatus("正在下载 " + info.FileRelativeName + "......");
        f.view_.MemoAddLine("开始下载 " + info.FileRelativeName + "......");
      });
      int retry = 0;
      // Indices in entries_ match FUpdateList because the copy was taken in order when this worker
      // was built.
      current_ = i;
      DownloadFile(info, retry);
    }
    // The summary is shown only when every entry was attempted and no stop came, not even during
    // the last entry.
    if (!stopped && !terminated_) {
      Sync([this](TfrmUpdate& f) {
        if (FSuccess) {
          f.view_.SetCancelCaption("完成");
          f.view_.SetStatus("更新完成");
          f.view_.MemoAddLine("更新完成。");
          terminated_ = true;  // before the result, so the close question lets the dialog close
          f.view_.CloseWithResult(mrOk);
        } else {
          f.view_.SetCancelCaption("关闭");
          f.view_.SetStatus("更新未完成");
          f.view_.MemoAddLine(FCreateError ? "更新未完成，请关闭已经打开的客户端后再重试。" : "更新未完成，请查看列表。");
          f.view_.SetRetry(true, true);
          // Setting the flag makes WorkerRunning false, so closing afterwards asks no question.
          terminated_ = true;
        }
      });
    }
  }
  {
    std::lock_guard g(waitLock_);
    // Set on every path, including an early stop, so Finished becomes true once Execute ends.
    finished_ = true;
  }
  waitCv_.notify_all();
}

bool TClientThread::FailedAttempt(int& retry, const std::string& message, bool createError) {
  ++retry;
  // The count covers attempts: the first and second failures (retry 1, 2) wait and retry, while
  // the third (retry 3) records the failure and appends the message.
  if (terminated_ || retry >= 3) {
    FSuccess = false;
    if (createError) FCreateError = true;
    Sync([&](TfrmUpdate& f) { f.view_.MemoAppendToLastLine(message); });
    return false;
  }
  std::unique_lock l(waitLock_);
  // The delay ends early when Terminate sets the flag and notifies.
  waitCv_.wait_for(l, std::chrono::milliseconds(options_.RetryDelayMs), [this] { return terminated_.load(); });
  return true;  // a stop during the wait makes the next attempt the last
}

void TClientThread::DownloadFile(const TUpdateFileInfo& info, int& retry) {
  for (;;) {
    TUpdateCallback callback([this](int32_t p, int32_t m) { SetProgress(p, m); });
    common::TDownloadOptions download;
    download.Progress = &callback;
    download.Cancelled = [this] { return terminated_.load(); };  // a stop abandons the transfer
    download.ConnectTimeoutMs = options_.ConnectTimeoutMs;
    download.StallTimeoutMs = options_.StallTimeoutMs;
    const std::string address = info.FileUrl + "?randomkey=" + common::MakeRandomKey(4);
    std::string error;
    auto stream = common::OpenBlockingStream(address, download, &error);
    if (!stream) {
      // A failure caused by a stop is not recorded as a failed attempt.
      if (terminated_) return;
      if (FailedAttempt(retry, "下载失败。", false)) continue;
      return;
    }
    if (terminated_) return;  // neither finished nor failed

    const bool isLibrary = info.FileName == "7z.dll";
    try {
      if (isLibrary) {
        // The archive library itself is stored as it comes, after its CRC check.
        std::string bytes;
        try {
          bytes = stream->ReadAll();
          if (!SameCrc(common::CrcText(common::Crc32(bytes)), info.FileCRC)) {
            if (FailedAttempt(retry, "下载失败。", false)) continue;
            return;
          }
          if (!platform::WriteFileAtomically(info.FilePath + "7z.dll", bytes))
            throw std::runtime_error("cannot write " + info.FilePath + "7z.dll");
        } catch (const std::exception& e) {
          // The flag is true only for the third failure (retry 2 gives 2 + 1 >= 3), so
          // FCreateError is set only when no retry follows.
          if (FailedAttempt(retry, std::string("下载失败：") + e.what(), retry + 1 >= 3)) continue;
          return;
        }
      } else {
        try {
          // An empty folder skips the creation step.
          if (!info.FilePath.empty() && !platform::DirectoryExists(info.FilePath) &&
              !platform::ForceDirectories(info.FilePath))
            throw ArchiveWriteError("cannot create " + info.FilePath);
          ExtractArchive(stream->fd(), info.FilePath);
        } catch (const ArchiveOpenError&) {
          if (FailedAttempt(retry, "解压失败。", false)) continue;
          return;
        } catch (const ArchiveWriteError&) {
          // Writing failed (the running client holds the file, no rights, disk full): no retry.
          FSuccess = false;
          FCreateError = true;
          Sync([](TfrmUpdate& f) { f.view_.MemoAppendToLastLine("下载失败：文件被占用。"); });
          return;
        }
        auto crc = common::FileCrcText(info.FilePath + info.FileName);
        // A missing file (no CRC) counts the same as a wrong CRC.
        if (!crc || !SameCrc(*crc, info.FileCRC)) {
          if (FailedAttempt(retry, "下载失败。", false)) continue;
          return;
        }
      }
    } catch (const std::exception& e) {
      if (FailedAttempt(retry, std::string("下载失败：") + e.what(), false)) continue;
      return;
    }
    // Finished: recorded on the UI thread, where the dialog, its lists and the map live.
    const size_t index = current_;
    Sync([&](TfrmUpdate& f) {
      f.FLocalCRC[info.FileRelativeName] = info.FileCRC;
      f.view_.MemoAppendToLastLine("下载完成。");
      // The index is checked against the list's size before it is used.
      if (index < f.FUpdateList.size()) f.FSuccessList.push_back(f.FUpdateList[index].get());
    });
    return;
  }
}

// ---- TfrmUpdate

TfrmUpdate::TfrmUpdate(TUpdateFileList& AUpdateList, TLocalFileCrc& ALocalCRC, IUpdateView& view,
                       platform::UiDispatcher& ui, TUpdateOptions options)
    : FUpdateList(AUpdateList), FLocalCRC(ALocalCRC), view_(view), ui_(ui), options_(options) {
  FormCreate();
}

TfrmUpdate::~TfrmUpdate() {
  // A worker still running is told to stop: its later calls into the dialog do nothing.
  if (FThread) FThread->Terminate();
}

void TfrmUpdate::FormCreate() {
  // Clearing the list here starts the dialog with no entries marked as done.
  FSuccessList.clear();
  view_.SetStatus("准备中...");
  view_.SetTotalMax(static_cast<int32_t>(FUpdateList.size()));
}

void TfrmUpdate::FormShow() { FThread = TClientThread::Create(this); }

// A worker that was told to stop but is still unwinding counts as not running, so the question is
// not asked twice.
bool TfrmUpdate::WorkerRunning() const { return FThread && !FThread->Finished() && !FThread->Terminated(); }

bool TfrmUpdate::FormCloseQuery() {
  if (!WorkerRunning()) return true;
  if (!view_.AskCloseQuestion()) return false;
  FThread->Terminate();
  return true;
}

void TfrmUpdate::btnCancelClick() {
  if (FormCloseQuery()) view_.CloseWithResult(mrCancel);
}

void TfrmUpdate::btnRetryClick() {
  view_.MemoClear();
  view_.SetRetry(false, true);
  view_.SetStatus("准备中...");
  // Succeeded entries are matched by pointer identity. Each erase destroys that entry, so the
  // success list must be cleared right after, before its pointers are used again.
  for (TUpdateFileInfo* done : FSuccessList)
    for (auto it = FUpdateList.begin(); it != FUpdateList.end(); ++it)
      if (it->get() == done) {
        FUpdateList.erase(it);
        break;
      }
  FSuccessList.clear();
  view_.SetTotalMax(static_cast<int32_t>(FUpdateList.size()));
  // The new worker copies only the entries that remain.
  FThread = TClientThread::Create(this);
}

}  // namespace update
