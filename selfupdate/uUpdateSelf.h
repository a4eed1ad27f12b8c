#pragma once
// The launcher's own update: at every start the gateway is asked for the current launcher
// version; a different one is downloaded to update.tmp in a small modal dialog, its signature
// checked, put in place of the running executable, and the process hands over to it.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "selfupdate/SignatureCheck.h"

namespace common {
class THttpProcessCommon;
}
namespace platform {
class UiDispatcher;
class InstanceLock;
}  // namespace platform

namespace selfupdate {

// The launcher's own version text ("1.8"); each executable links the one it was built with.
const char* LauncherVersion();

inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

class TfrmUpdateSelf;

// The small window "更新中......" with its pulsing bar; no way for the user to close it.
class IUpdateSelfView {
 public:
  virtual ~IUpdateSelfView() = default;
  virtual int ShowModal(TfrmUpdateSelf& form) = 0;  // runs until CloseWithResult
  virtual void SetProgress(int32_t position, int32_t max) = 0;
  virtual void CloseWithResult(int modalResult) = 0;
  virtual void ShowMessage(const std::string& text) = 0;  // modal box, title "提示"
};

struct TSelfUpdateContext {
  common::THttpProcessCommon* Gateway = nullptr;
  std::string GatewayKey;
  std::string ExecutablePath;  // full path of the running launcher
  std::vector<std::string> Arguments;  // argv for the hand-over, argv[0] included
  platform::InstanceLock* Instance = nullptr;
  platform::UiDispatcher* Dispatcher = nullptr;
  TTrust Trust;
  std::function<std::unique_ptr<IUpdateSelfView>()> MakeView;
  // Asked by a failed download: the application ends right after start-up.
  std::function<void()> Terminate;
  // The hand-over: replaces the process image; returns only when that failed (errno set).
  std::function<void(const std::string& path, const std::vector<std::string>& args)> Exec;
  long ConnectTimeoutMs = 30000;
};

class TfrmUpdateSelf {
 public:
  TfrmUpdateSelf(std::string AUrl, const TSelfUpdateContext& context, IUpdateSelfView& view);
  ~TfrmUpdateSelf();
  void FormShow();  // starts the worker
  const std::string& Url() const { return FUrl; }
  void Stop();          // the worker stops touching the dialog and abandons the transfer
  bool WorkerFinished() const;

 private:
  friend class TUpdateThread;
  std::string FUrl;
  const TSelfUpdateContext& context_;
  IUpdateSelfView& view_;
  std::shared_ptr<class TUpdateThread> worker_;
};

class TUpdateThread : public std::enable_shared_from_this<TUpdateThread> {
 public:
  static std::shared_ptr<TUpdateThread> Create(TfrmUpdateSelf* AUpdateForm);
  void Stop() { stopped_ = true; }
  bool Finished() const { return finished_; }

 private:
  explicit TUpdateThread(TfrmUpdateSelf* form);
  void Execute();
  void SetProgress(int32_t APosition, int32_t AMax);
  void Sync(const std::function<void(TfrmUpdateSelf&)>& fn);

  TfrmUpdateSelf* FUpdateForm;
  platform::UiDispatcher& ui_;
  std::string url_, target_;
  TTrust trust_;
  long connectTimeoutMs_;
  std::atomic<bool> stopped_{false}, finished_{false};
};

// The reply of razedazu.api.cloudappinfo: the encoded download address of a launcher version
// other than ours, or "" for no update. Throws std::runtime_error for a reply of the wrong shape.
std::string NewLauncherAddress(const std::string& reply);

// The whole step of the start-up. Never throws; returns unless the hand-over succeeded.
void CheckLauncherUpdate(const TSelfUpdateContext& context);

// Puts update.tmp in place of the executable (keeping its run bits); on failure of the second
// rename the executable is given its name back. True when update.tmp now runs under the name.
bool ReplaceExecutable(const std::string& executablePath);

}  // namespace selfupdate
