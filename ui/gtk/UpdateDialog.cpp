/*
 * Builds the update dialog with fixed pixel positions and forwards button clicks to the TfrmUpdate
 * form while ShowModal runs. The form drives what is shown through the setters. ShowModal runs the
 * dialog through the registry again and again until a result exists. A kResponseClosed response
 * comes from CloseWithResult, which stores result_ first. kResponseTerminate comes from
 * DialogRegistry::CloseAll and stops the worker without asking. Any other response, such as Esc or
 * the close box, is handled like a Cancel click.
 */
#include "ui/gtk/UpdateDialog.h"

namespace ui {
namespace {

constexpr int kResponseClosed = 1000;     // the logic decided: result_ holds the modal result
constexpr int kResponseTerminate = 1001;  // the launcher is asked to end

// A width of 0 or less keeps the widget's natural size; the labels pass -1 for this.
GtkWidget* Place(GtkWidget* fixed, GtkWidget* w, int x, int y, int width, int height) {
  if (width > 0) gtk_widget_set_size_request(w, width, height);
  gtk_fixed_put(GTK_FIXED(fixed), w, x, y);
  return w;
}

GtkWidget* Label(const char* text) {
  GtkWidget* l = gtk_label_new(text);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  return l;
}

}  // namespace

GtkUpdateView::GtkUpdateView(GtkWindow* parent, DialogRegistry& registry) : registry_(registry) {
  dialog_ = gtk_dialog_new();
  // Taking a reference keeps the dialog object alive after gtk_widget_destroy until the
  // destructor's unref.
  g_object_ref_sink(dialog_);
  gtk_window_set_title(GTK_WINDOW(dialog_), "青禾云商账升级");
  gtk_window_set_transient_for(GTK_WINDOW(dialog_), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog_), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog_), FALSE);
  gtk_window_set_position(GTK_WINDOW(dialog_), GTK_WIN_POS_CENTER);
  gtk_window_set_type_hint(GTK_WINDOW(dialog_), GDK_WINDOW_TYPE_HINT_DIALOG);

  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog_));
  gtk_container_set_border_width(GTK_CONTAINER(area), 0);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, 576, 297);
  gtk_box_pack_start(GTK_BOX(area), fixed, TRUE, TRUE, 0);

  label1_ = Place(fixed, Label("准备中..."), 26, 6, -1, -1);
  progress1_ = Place(fixed, gtk_progress_bar_new(), 26, 23, 525, 17);
  Place(fixed, Label("整体进度"), 25, 46, 48, 13);
  progress2_ = Place(fixed, gtk_progress_bar_new(), 26, 62, 525, 17);
  Place(fixed, Label("详细信息"), 25, 85, 48, 13);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
  memo_ = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(memo_), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(memo_), GTK_WRAP_WORD_CHAR);
  gtk_container_add(GTK_CONTAINER(scroll), memo_);
  Place(fixed, scroll, 26, 101, 525, 145);
  Place(fixed, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 8, 254, 560, 2);
  btnRetry_ = Place(fixed, gtk_button_new_with_label("重试"), 412, 262, 75, 25);
  btnCancel_ = Place(fixed, gtk_button_new_with_label("取消"), 493, 262, 75, 25);
  gtk_widget_set_sensitive(btnRetry_, FALSE);
  // This keeps the Retry button hidden through show_all until SetRetry makes it visible.
  gtk_widget_set_no_show_all(btnRetry_, TRUE);
  // The progress bars are made focusable so that they can take part in the focus chain below.
  gtk_widget_set_can_focus(progress1_, TRUE);
  gtk_widget_set_can_focus(progress2_, TRUE);
  GList* chain = nullptr;
  // This sets the Tab order, starting with Cancel, which ShowModal also focuses first.
  for (GtkWidget* w : {btnCancel_, progress1_, progress2_, scroll, btnRetry_}) chain = g_list_append(chain, w);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(GTK_CONTAINER(fixed), chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);

  // A click reaches the form only while ShowModal holds form_, and form_ is null before and after.
  g_signal_connect(btnCancel_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* v = static_cast<GtkUpdateView*>(self);
                     if (v->form_) v->form_->btnCancelClick();
                   }),
                   this);
  g_signal_connect(btnRetry_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* v = static_cast<GtkUpdateView*>(self);
                     if (v->form_) v->form_->btnRetryClick();
                   }),
                   this);
}

GtkUpdateView::~GtkUpdateView() {
  gtk_widget_destroy(dialog_);
  g_object_unref(dialog_);
}

int GtkUpdateView::ShowModal(update::TfrmUpdate& form) {
  form_ = &form;
  gtk_widget_show_all(dialog_);
  gtk_widget_grab_focus(btnCancel_);
  form.FormShow();
  // This is the result when the launcher is ended before the logic decides.
  int result = update::mrCancel;
  for (;;) {
    // Each pass runs the dialog's nested loop once. result_ is checked first, so a decision by the
    // logic wins over whatever response ended the loop.
    int r = registry_.Run(GTK_DIALOG(dialog_), kResponseTerminate);
    if (result_) {
      result = *result_;
      break;
    }
    if (r == kResponseTerminate) {  // closed from outside: no question, the worker is stopped
      gtk_widget_hide(dialog_);
      if (auto worker = form.Worker()) {
        worker->Terminate();
        // The launcher is about to end: let the abandoned transfer clean up first, serving the
        // UI thread meanwhile (the worker's calls do nothing once it is told to stop).
        for (int i = 0; i < 3000 && !worker->Finished(); ++i) {
          while (g_main_context_iteration(nullptr, FALSE)) {
          }
          g_usleep(10000);
        }
      }
      break;
    }
    // Esc or the close box: as btnCancel, through the close question.
    form.btnCancelClick();
    if (result_) {
      result = *result_;
      break;
    }
  }
  gtk_widget_hide(dialog_);
  form_ = nullptr;
  return result;
}

void GtkUpdateView::SetStatus(const std::string& text) { gtk_label_set_text(GTK_LABEL(label1_), text.c_str()); }

void GtkUpdateView::SetFileProgress(int32_t position, int32_t max) {
  // A max of 0 or less shows an empty bar. For example, position 50 with max 200 gives 0.25, and
  // the result is clamped to the range 0 to 1.
  double f = max > 0 ? static_cast<double>(position) / max : 0;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress1_), f < 0 ? 0 : f > 1 ? 1 : f);
}

void GtkUpdateView::ShowTotal() {
  double f = totalMax_ > 0 ? static_cast<double>(totalPosition_) / totalMax_ : 0;
  // For example, after SetTotalMax(4), three IncTotal calls show 0.75, and a fifth call is clamped
  // to 1.
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress2_), f > 1 ? 1 : f);
}

void GtkUpdateView::SetTotalMax(int32_t max) {
  totalMax_ = max;
  // A new maximum restarts the count from zero.
  totalPosition_ = 0;
  ShowTotal();
}

void GtkUpdateView::IncTotal() {
  ++totalPosition_;
  ShowTotal();
}

void GtkUpdateView::MemoAddLine(const std::string& line) {
  GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(memo_));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(b, &end);
  // The newline goes only between lines, so the first line has nothing before it.
  if (gtk_text_buffer_get_char_count(b) > 0) gtk_text_buffer_insert(b, &end, "\n", -1);
  gtk_text_buffer_insert(b, &end, line.c_str(), -1);
  gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(memo_), gtk_text_buffer_get_insert(b), 0, FALSE, 0, 0);
}

void GtkUpdateView::MemoAppendToLastLine(const std::string& text) {
  GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(memo_));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(b, &end);
  // The text is added with no newline, so it continues the line that MemoAddLine started.
  gtk_text_buffer_insert(b, &end, text.c_str(), -1);
}

void GtkUpdateView::MemoClear() { gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(memo_)), "", -1); }

void GtkUpdateView::SetCancelCaption(const std::string& caption) { gtk_button_set_label(GTK_BUTTON(btnCancel_), caption.c_str()); }

void GtkUpdateView::SetRetry(bool enabled, bool visible) {
  gtk_widget_set_sensitive(btnRetry_, enabled);
  gtk_widget_set_visible(btnRetry_, visible);
}

void GtkUpdateView::CloseWithResult(int modalResult) {
  // result_ is stored before the response, so ShowModal finds it as soon as Run returns.
  result_ = modalResult;
  gtk_dialog_response(GTK_DIALOG(dialog_), kResponseClosed);
}

bool GtkUpdateView::AskCloseQuestion() {
  // The question runs through the same registry, so a request to end the launcher closes it too.
  return AskQuestion(GTK_WINDOW(dialog_), "正在升级文件，确定要退出吗？", "确认", &registry_);
}

}  // namespace ui
