/*
 * Checks the gateway for a launcher version other than the running one and, when one is offered,
 * swaps it in. CheckLauncherUpdate posts the request and NewLauncherAddress reads the nested
 * reply. A modal TfrmUpdateSelf is shown while a detached TUpdateThread downloads and verifies
 * update.tmp. ReplaceExecutable then renames the files before Exec takes over the process. The
 * worker reaches the dialog only through the dispatcher, and the dialog's Stop turns those calls
 * into no-ops.
 */
#include "selfupdate/uUpdateSelf.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/Download.h"
#include "common/JsonText.h"
#include "common/UrlEncoding.h"
#include "common/uCommon.h"
#include "common/uHttpCommon.h"
#include "common/uLogCommon.h"
#include "platform/FileUtil.h"
#include "platform/InstanceLock.h"
#include "platform/UiDispatcher.h"
#include "update/uUpdateCallback.h"

namespace selfupdate {
namespace {

// The text of a member: a string's content, a number's general form, "" for any other kind;
// a missing member is an error.
std::string TextOf(const common::Json& object, const std::string& name) {
  auto it = object.find(name);
  if (it == object.end()) throw std::runtime_error("Member \"" + name + "\" not found");
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return common::JsonText(*it);
  return {};
}

std::string UpdateCheckRequest() {
  common::Json r = common::Json::object();
  r["MethodName"] = "razedazu.api.cloudappinfo";
  r["AppVersion"] = "SKQD";
  r["Edge"] = "0";
  return common::JsonText(r);
}

}  // namespace

std::string NewLauncherAddress(const std::string& reply) {
  if (reply.empty()) return {};
  common::Json outer;
  try {
    outer = common::ParseJson(reply);
  } catch (const std::exception&) {
    return {};  // not JSON: no update, nothing logged
  }
  if (!outer.is_object()) throw std::runtime_error("the reply is not a JSON object");
  common::Json inner;
  // RetMsg holds JSON as text, so it is parsed a second time; only a parse error here means no
  // update, while a missing RetMsg throws from TextOf.
  try {
    inner = common::ParseJson(TextOf(outer, "RetMsg"));
  } catch (const common::Json::parse_error&) {
    return {};
  }
  if (!inner.is_object()) throw std::runtime_error("RetMsg is not a JSON object");
  // Any difference from the built-in version counts as an update, so an older version offered by
  // the gateway is installed too.
  if (TextOf(inner, "AppVersion") == LauncherVersion()) return {};
  return common::UrlEncodeAddress(TextOf(inner, "DownLoadUrl"));
}

bool ReplaceExecutable(const std::string& exe) {
  const std::string folder = platform::DirName(exe) + "/";
  const std::string oldTmp = folder + "old.tmp", updateTmp = folder + "update.tmp";
  struct stat st;
  // The current permission bits are kept, with 0755 when stat fails; OR-ing 0500 guarantees owner
  // read and execute, e.g. 0644 becomes 0744.
  mode_t mode = stat(exe.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  // Like the system's move: an old.tmp that is still there makes it fail.
  if (renameat2(AT_FDCWD, exe.c_str(), AT_FDCWD, oldTmp.c_str(), RENAME_NOREPLACE) != 0) return false;
  // If making update.tmp executable or renaming it fails, old.tmp is moved back; on success
  // old.tmp is left where it is.
  if (chmod(updateTmp.c_str(), mode | 0500) != 0 || rename(updateTmp.c_str(), exe.c_str()) != 0) {
    rename(oldTmp.c_str(), exe.c_str());  // never leave the launcher without its executable
    return false;
  }
  return true;
}

void CheckLauncherUpdate(const TSelfUpdateContext& c) {
  try {
    std::string reply = c.Gateway->PostProcess(c.Gateway->SKTorvelNewUrl(), UpdateCheckRequest(), c.GatewayKey);
    std::string address = NewLauncherAddress(reply);
    if (address.empty()) return;
    int result;
    {
      // The block destroys the dialog, whose destructor stops the worker, and the view before any
      // file is touched.
      auto view = c.MakeView();
      TfrmUpdateSelf dialog(address, c, *view);
      result = view->ShowModal(dialog);
    }
    // Only mrOk, which the worker sends after a verified download, proceeds; any other result
    // keeps the current launcher.
    if (result != mrOk) return;
    if (!ReplaceExecutable(c.ExecutablePath)) return;
    // The hand-over: the lock is released and the new launcher takes this process's place.
    if (c.Instance) c.Instance->Release();
    // Exec returns only on failure, so the throw below runs only when the old process continues,
    // and it is logged with errno's text.
    c.Exec(c.ExecutablePath, c.Arguments);
    throw std::runtime_error(std::string("cannot start the new launcher: ") + std::strerror(errno));
  } catch (const std::exception& e) {
    common::WriteLog(std::string("Update->Exception->") + e.what());
  }
}

// ---- dialog and worker

TfrmUpdateSelf::TfrmUpdateSelf(std::string AUrl, const TSelfUpdateContext& context, IUpdateSelfView& view)
    : FUrl(std::move(AUrl)), context_(context), view_(view) {}

// Stopping in the destructor keeps the detached worker, which may outlive the dialog, from calling
// into it.
TfrmUpdateSelf::~TfrmUpdateSelf() { Stop(); }

void TfrmUpdateSelf::FormShow() { worker_ = TUpdateThread::Create(this); }

void TfrmUpdateSelf::Stop() {
  if (worker_) worker_->Stop();
}

bool TfrmUpdateSelf::WorkerFinished() const { return !worker_ || worker_->Finished(); }

TUpdateThread::TUpdateThread(TfrmUpdateSelf* form)
    : FUpdateForm(form),
      ui_(*form->context_.Dispatcher),
      url_(form->FUrl),
      target_(platform::DirName(form->context_.ExecutablePath) + "/update.tmp"),
      trust_(form->context_.Trust),
      connectTimeoutMs_(form->context_.ConnectTimeoutMs) {}

std::shared_ptr<TUpdateThread> TUpdateThread::Create(TfrmUpdateSelf* AUpdateForm) {
  // The thread's lambda holds its own shared_ptr, so the worker lives until Execute returns even
  // after the dialog drops worker_.
  std::shared_ptr<TUpdateThread> t(new TUpdateThread(AUpdateForm));
  std::thread([t] { t->Execute(); }).detach();
  return t;
}

void TUpdateThread::Sync(const std::function<void(TfrmUpdateSelf&)>& fn) {
  // stopped_ is tested inside the dispatched call, so once Stop is seen there fn is skipped.
  ui_.Synchronize([&] {
    if (!stopped_) fn(*FUpdateForm);
  });
}

void TUpdateThread::SetProgress(int32_t APosition, int32_t AMax) {
  Sync([&](TfrmUpdateSelf& f) { f.view_.SetProgress(APosition, AMax); });
}

void TUpdateThread::Execute() {
  update::TUpdateCallback callback([this](int32_t p, int32_t m) { SetProgress(p, m); });
  common::TDownloadOptions o;
  o.Progress = &callback;
  o.Cancelled = [this] { return stopped_.load(); };
  o.ConnectTimeoutMs = connectTimeoutMs_;
  // The suffix keeps caches from serving an old file; appended as it is, even after a "?".
  const std::string address = url_ + "?randomkey=" + common::MakeRandomKey(4);
  bool ok = common::DownloadToFile(address, target_, o);
  if (ok) {
    try {
      VerifySignedFile(target_, trust_);
    } catch (const std::exception&) {
      ok = false;
    }
  }
  if (ok) {
    Sync([](TfrmUpdateSelf& f) { f.view_.CloseWithResult(mrOk); });
  } else {
    unlink(target_.c_str());  // nothing unverified stays under update.tmp
    Sync([](TfrmUpdateSelf& f) {
      f.view_.ShowMessage("更新失败。");
      if (f.context_.Terminate) f.context_.Terminate();
      f.view_.CloseWithResult(mrCancel);
    });
  }
  // Set after the last Sync, so WorkerFinished turns true only once the worker no longer touches
  // the dialog.
  finished_ = true;
}

}  // namespace selfupdate
