// Program entry of the launcher: edition, remote session, title, single instance, leftovers of
// a self-replacement, version check, browser emulation, main window and its loop. Every way the
// process ends gives exit code 0.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <memory>

#include "app/StartUp.h"
#include "app/uCloundLoginCommon.h"
#include "common/uCommon.h"
#include "common/uHttpCommon.h"
#include "common/uLogCommon.h"
#include "platform/Deployment.h"
#include "platform/FileUtil.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "shell/uMain.h"
#include "ui/gtk/Dialogs.h"
#include "ui/gtk/GtkDispatcher.h"
#include "ui/gtk/MainWindow.h"
#include "ui/gtk/UpdateSelfDialog.h"
#include "selfupdate/uUpdateSelf.h"

// Process-wide flags, written once before any window or thread exists.
bool IsQueryEdition = false;
bool IsLocalSession = false;

namespace {

// Module initialization and finalization of the two service objects, in their order: the log
// writer first and the gateway client after it; destroyed the other way round.
struct Services {
  common::TErpLogManage log;
  std::unique_ptr<common::THttpProcessCommon> gateway;
  Services() { common::ErpLogManage = &log; }
  ~Services() {
    common::HttpProcessCommon = nullptr;
    gateway.reset();
    common::ErpLogManage = nullptr;
  }
};

// Until the main window exists, a request to end the launcher (SIGTERM) closes the open box
// and ends the start with exit code 0.
struct EarlyTermination {
  ui::DialogRegistry dialogs;
  ui::GtkUpdateSelfView* selfUpdate = nullptr;  // the self-update window while it is open
  bool requested = false;
  guint source = 0;
  EarlyTermination() {
    source = g_unix_signal_add(
        SIGTERM,
        [](gpointer p) -> gboolean {
          auto* self = static_cast<EarlyTermination*>(p);
          self->requested = true;
          self->dialogs.CloseAll();
          if (self->selfUpdate) self->selfUpdate->Abandon();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  ~EarlyTermination() { Stop(); }
  void Stop() {
    if (source) g_source_remove(source);
    source = 0;
  }
};

int Run(int argc, char** argv) {
  Services services;
  gtk_init(&argc, &argv);
  EarlyTermination early;

  const platform::TDeployment* deploy = nullptr;
  try {
    deploy = &platform::Deployment();
  } catch (const std::exception& e) {
    // Names the file and the key, never a value.
    common::WriteLog(std::string("Deployment->Exception->") + e.what());
    ui::ShowMessageBox(nullptr, std::string("部署配置有误，登录器无法启动：\n") + e.what(), "提示", &early.dialogs);
    return 0;
  }
  services.gateway = std::make_unique<common::THttpProcessCommon>(common::THttpProcessCommon::DeploymentSettings());
  common::HttpProcessCommon = services.gateway.get();

  // 1-3. Edition, remote session, application title.
  IsQueryEdition = app::IsQueryEditionArgument(argc > 1 ? argv[1] : nullptr);
  IsLocalSession = !platform::IsRemoteSession();
  const std::string title = app::ApplicationTitle(IsQueryEdition);
  g_set_application_name(title.c_str());

  // 4. One instance per executable path.
  const std::string exePath = platform::ExecutablePath();
  platform::InstanceLock instance(exePath);
  if (instance.takenByAnother()) {
    ui::ShowMessageBox(nullptr, "登录器已经打开，不能重复打开。", "提示", &early.dialogs);
    std::_Exit(0);  // nothing else: no clean-up, no gateway, no finalization
  }

  // 5-6. Application folder and the leftovers of a self-replacement.
  const std::string appFolder = platform::DirName(exePath) + "/";
  app::RemoveLeftovers(appFolder);

  // 7. Launcher version check and self-replacement; returns unless the new launcher took over.
  {
    ui::GtkDispatcher selfUpdateUi;
    selfupdate::TSelfUpdateContext c;
    c.Gateway = services.gateway.get();
    c.GatewayKey = deploy->GatewayKey;
    c.ExecutablePath = exePath;
    c.Arguments.assign(argv, argv + argc);
    c.Instance = &instance;
    c.Dispatcher = &selfUpdateUi;
    c.Trust = {deploy->TrustedLauncherSigner, deploy->TrustedLauncherCa};
    c.MakeView = [&early]() -> std::unique_ptr<selfupdate::IUpdateSelfView> {
      struct View : ui::GtkUpdateSelfView {
        EarlyTermination& e;
        explicit View(EarlyTermination& early) : e(early) { e.selfUpdate = this; }
        ~View() override { e.selfUpdate = nullptr; }
      };
      return std::make_unique<View>(early);
    };
    c.Terminate = [&early] { early.requested = true; };
    c.Exec = [](const std::string& path, const std::vector<std::string>& args) {
      std::vector<char*> v;
      for (const auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
      v.push_back(nullptr);
      execv(path.c_str(), v.data());
    };
    selfupdate::CheckLauncherUpdate(c);
    if (!instance.held()) instance.Acquire();  // a failed hand-over gave the lock away
  }
  // A failed download asked the application to end: it closes right after start-up.
  if (early.requested) return 0;

  // 8. Browser emulation setting; every failure is swallowed.
  {
    platform::FileRegistry registry(deploy->RegistryHive);
    app::SetBrowserEmulation(registry, platform::BaseName(exePath));
  }

  if (early.requested) return 0;
  early.Stop();

  // 9. Main window and its loop.
  ui::GtkDispatcher dispatcher;
  shell::TMainSettings settings;
  settings.IsQueryEdition = IsQueryEdition;
  settings.IsLocalSession = IsLocalSession;
  settings.AppDir = platform::DirName(exePath);
  settings.LogOnPage = deploy->LogOnPage;
  settings.TestLogOnPage = deploy->TestLogOnPage;
  settings.LogOnParamKey = deploy->LogOnParamKey;
  settings.PageCommandKey = deploy->PageCommandKey;
  settings.GatewayKey = deploy->GatewayKey;
  settings.Cipher = {deploy->CipherInitVector, deploy->DefaultCipherKey};
  settings.Dispatcher = &dispatcher;
  settings.Gateway = services.gateway.get();
  {
    ui::GtkMainView view;
    view.SetDispatcher(&dispatcher);
    shell::TfrmMain frmMain(settings, view);
    view.Attach(&frmMain);
    frmMain.FormCreate();
    // A request to end the launcher (SIGTERM) closes it the normal way, dialogs first.
    guint sigterm = g_unix_signal_add(
        SIGTERM,
        [](gpointer v) -> gboolean {
          static_cast<ui::GtkMainView*>(v)->CloseApplication();
          return G_SOURCE_CONTINUE;
        },
        &view);
    view.Run();
    g_source_remove(sigterm);
    // 10. The lock ends with the process; 11. the window is destroyed before the services.
    frmMain.FormDestroy();
    view.Attach(nullptr);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  try {
    Run(argc, argv);
  } catch (...) {
  }
  return 0;
}
