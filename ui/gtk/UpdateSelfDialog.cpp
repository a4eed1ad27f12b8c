#include "ui/gtk/UpdateSelfDialog.h"

#include <chrono>
#include <thread>

#include "ui/gtk/Dialogs.h"

namespace ui {

GtkUpdateSelfView::GtkUpdateSelfView() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), "更新中......");
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_deletable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
  // The user cannot close it: only the worker's report does.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_true), nullptr);
  bar_ = gtk_progress_bar_new();
  gtk_widget_set_size_request(bar_, 446, 25);
  gtk_container_add(GTK_CONTAINER(window_), bar_);
}

GtkUpdateSelfView::~GtkUpdateSelfView() {
  if (pulse_) g_source_remove(pulse_);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

int GtkUpdateSelfView::ShowModal(selfupdate::TfrmUpdateSelf& form) {
  form_ = &form;
  gtk_widget_show_all(window_);
  // Marquee style: a moving band that shows activity, not a position.
  pulse_ = g_timeout_add(100, [](gpointer bar) -> gboolean {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
    return G_SOURCE_CONTINUE;
  }, bar_);
  form.FormShow();
  if (!result_) {
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
  }
  g_source_remove(pulse_);
  pulse_ = 0;
  gtk_widget_hide(window_);
  // An abandoned download cleans up after itself; let it finish before the caller goes on.
  for (int i = 0; i < 3500 && !form.WorkerFinished(); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  form_ = nullptr;
  return result_.value_or(selfupdate::mrCancel);
}

void GtkUpdateSelfView::SetProgress(int32_t, int32_t) {
  // The bar pulses; the amounts are taken and not shown, as a marquee bar does.
}

void GtkUpdateSelfView::CloseWithResult(int modalResult) {
  if (!result_) result_ = modalResult;
  if (loop_) g_main_loop_quit(loop_);
}

void GtkUpdateSelfView::ShowMessage(const std::string& text) { ShowMessageBox(GTK_WINDOW(window_), text, "提示"); }

void GtkUpdateSelfView::Abandon() {
  if (form_) form_->Stop();
  CloseWithResult(selfupdate::mrCancel);
}

}  // namespace ui
