/*
 * Keeps a stack of the modal dialogs currently running nested loops, each paired with the response
 * that ends it as a cancel. Run pushes the dialog before it blocks and removes it once its loop
 * returns. CloseAll sends each open dialog its cancel response, innermost first. The message and
 * question boxes go through RunBox, which registers them only when they are given a registry.
 */
#include "ui/gtk/Dialogs.h"

namespace ui {

int DialogRegistry::Run(GtkDialog* dialog, int cancelResponse) {
  // The entry is pushed before blocking so that CloseAll, which runs inside the nested loop, can
  // reach this dialog.
  open_.emplace_back(dialog, cancelResponse);
  int response = gtk_dialog_run(dialog);
  // The entry is removed by pointer rather than by popping the last one, so it is found wherever
  // it sits in the stack.
  for (auto it = open_.begin(); it != open_.end(); ++it)
    if (it->first == dialog) {
      open_.erase(it);
      break;
    }
  return response;
}

int DialogRegistry::CloseAll() {
  // A copy is walked because the responses run signal handlers, which could otherwise change open_
  // during the loop.
  auto open = open_;
  for (auto it = open.rbegin(); it != open.rend(); ++it) gtk_dialog_response(it->first, it->second);
  return static_cast<int>(open.size());
}

namespace {

int RunBox(GtkWidget* box, const std::string& title, int cancelResponse, DialogRegistry* registry) {
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  // Without a registry the box runs on its own, and CloseAll cannot end it.
  int r = registry ? registry->Run(GTK_DIALOG(box), cancelResponse) : gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return r;
}

}  // namespace

void ShowMessageBox(GtkWindow* parent, const std::string& text, const std::string& title, DialogRegistry* registry) {
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
  RunBox(box, title, GTK_RESPONSE_OK, registry);
}

bool AskQuestion(GtkWindow* parent, const std::string& text, const std::string& title, DialogRegistry* registry) {
  GtkWidget* box =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s", text.c_str());
  // Any response other than OK gives false, including the cancel that CloseAll sends.
  return RunBox(box, title, GTK_RESPONSE_CANCEL, registry) == GTK_RESPONSE_OK;
}

}  // namespace ui
