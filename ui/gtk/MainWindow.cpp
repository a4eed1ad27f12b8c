#include "ui/gtk/MainWindow.h"

#include "ui/gtk/UpdateDialog.h"

namespace ui {

GtkMainView::GtkMainView() : alive_(std::make_shared<GtkMainView*>(this)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  // Without a window manager maximize does nothing: start with the size of the screen.
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    gtk_window_set_default_size(GTK_WINDOW(window_), area.width, area.height);
  }
  gtk_window_maximize(GTK_WINDOW(window_));
  web_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_));
  g_signal_connect(web_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(web_, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(web_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(web_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
}

GtkMainView::~GtkMainView() {
  alive_.reset();
  if (GTK_IS_WIDGET(window_)) gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void GtkMainView::Run() {
  gtk_widget_show_all(window_);
  if (form_) form_->FormShow();
  running_ = true;
  gtk_main();
  running_ = false;
}

gboolean GtkMainView::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkMainView*>(self)->Close();
  return TRUE;  // the window object lives until the view is destroyed
}

void GtkMainView::CloseApplication() {
  dialogs_.CloseAll();
  // Let the closed dialogs' loops unwind first, then close the window the normal way.
  std::weak_ptr<GtkMainView*> alive = alive_;
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* weak = static_cast<std::weak_ptr<GtkMainView*>*>(p);
        if (auto v = weak->lock()) {
          if ((*v)->dialogs_.CloseAll() > 0) return G_SOURCE_CONTINUE;  // a dialog opened meanwhile
          (*v)->Close();
        }
        delete weak;
        return G_SOURCE_REMOVE;
      },
      new std::weak_ptr<GtkMainView*>(alive));
}

void GtkMainView::QueueNavigation(const std::string& uri) {
  // Handled from the main loop, after WebKit has its decision, so that no modal loop runs
  // inside the signal.
  struct Job {
    std::weak_ptr<GtkMainView*> alive;
    std::string uri;
  };
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* job = static_cast<Job*>(p);
        if (auto v = job->alive.lock())
          if ((*v)->form_) (*v)->form_->wbVuzovAVIBrowserBeforeNavigate2(job->uri);
        delete job;
        return G_SOURCE_REMOVE;
      },
      new Job{alive_, uri});
}

gboolean GtkMainView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* v = static_cast<GtkMainView*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = request ? webkit_uri_request_get_uri(request) : "";
  webkit_policy_decision_use(decision);
  if (v->ownNavigationPending_ && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER) {
    v->ownNavigationPending_ = false;  // Navigate() already reported it
    return TRUE;
  }
  v->QueueNavigation(uri);
  return TRUE;
}

GtkWidget* GtkMainView::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (request) static_cast<GtkMainView*>(self)->QueueNavigation(webkit_uri_request_get_uri(request));
  return nullptr;  // no second window
}

void GtkMainView::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* v = static_cast<GtkMainView*>(self);
  if (event != WEBKIT_LOAD_FINISHED || !v->form_) return;
  v->form_->wbVuzovAVIBrowserDocumentComplete();
  v->form_->wbVuzovAVIBrowserDownloadComplete();
}

gboolean GtkMainView::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
  auto* v = static_cast<GtkMainView*>(self);
  if (v->form_) v->form_->wbVuzovAVIBrowserDownloadComplete();
  return FALSE;  // the browser shows its own error page
}

void GtkMainView::SetTitle(const std::string& title) { gtk_window_set_title(GTK_WINDOW(window_), title.c_str()); }

void GtkMainView::Navigate(const std::string& url) {
  // The page command handler sees the launcher's own navigation within this call, as the
  // browser reports it before loading; WebKit's own decision for it comes later and is skipped.
  if (form_) form_->wbVuzovAVIBrowserBeforeNavigate2(url);
  ownNavigationPending_ = true;
  webkit_web_view_load_uri(web_, url.c_str());
}

void GtkMainView::RunScript(const std::string& javaScript) {
  webkit_web_view_evaluate_javascript(web_, javaScript.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkMainView::ShowMessage(const std::string& text) { ShowMessageBox(window(), text, "提示", &dialogs_); }

void GtkMainView::Minimize() { gtk_window_iconify(window()); }

void GtkMainView::Restore() {
  gtk_window_deiconify(window());
  gtk_window_present(window());
}

void GtkMainView::Close() {
  // Directly, not through a delete event, which a modal grab could swallow.
  gtk_widget_hide(window_);
  if (running_) gtk_main_quit();
}

}  // namespace ui

namespace ui {

int GtkMainView::ShowUpdateDialog(update::TUpdateFileList& entries, shell::TLocalFileCrc& localCrc) {
  GtkUpdateView view(window(), dialogs_);
  update::TfrmUpdate form(entries, localCrc, view, *ui_);
  return view.ShowModal(form);
}

}  // namespace ui
