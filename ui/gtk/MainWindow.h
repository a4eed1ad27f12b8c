#pragma once
// The GTK main window: a window of the screen's size (maximized where a window manager exists)
// filled by a WebKitWebView. It forwards browser events to TfrmMain and does what TfrmMain asks.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/uMain.h"
#include "ui/gtk/Dialogs.h"

namespace ui {

class GtkMainView : public shell::IMainView {
 public:
  GtkMainView();
  ~GtkMainView() override;
  GtkMainView(const GtkMainView&) = delete;
  GtkMainView& operator=(const GtkMainView&) = delete;

  void Attach(shell::TfrmMain* form) { form_ = form; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  DialogRegistry& dialogs() { return dialogs_; }
  // Shows the window and runs the main loop until the window closes.
  void Run();
  // Closes open dialogs first, then the window (the way a request to end the launcher closes it).
  void CloseApplication();

  void SetTitle(const std::string& title) override;
  void Navigate(const std::string& url) override;
  void RunScript(const std::string& javaScript) override;
  void ShowMessage(const std::string& text) override;
  void Minimize() override;
  void Restore() override;
  void Close() override;
  int ShowUpdateDialog(update::TUpdateFileList& entries, shell::TLocalFileCrc& localCrc) override;
  void SetDispatcher(platform::UiDispatcher* ui) { ui_ = ui; }

 private:
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  void QueueNavigation(const std::string& uri);

  GtkWidget* window_ = nullptr;
  WebKitWebView* web_ = nullptr;
  shell::TfrmMain* form_ = nullptr;
  DialogRegistry dialogs_;
  platform::UiDispatcher* ui_ = nullptr;
  bool running_ = false;
  bool ownNavigationPending_ = false;
  std::shared_ptr<GtkMainView*> alive_;
};

}  // namespace ui
