#pragma once
// Modal boxes and the register of open modal dialogs, so that a request to end the launcher
// (SIGTERM) closes them first and then the main window, the normal way.
#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

namespace ui {

// The modal dialogs open over one main window (UI thread only).
class DialogRegistry {
 public:
  // Runs dialog modally; CloseAll ends it with cancelResponse.
  int Run(GtkDialog* dialog, int cancelResponse);
  // Ends every open dialog, innermost first. Returns how many were open.
  int CloseAll();

 private:
  std::vector<std::pair<GtkDialog*, int>> open_;
};

// A modal message box with an OK button; blocks in its own loop until closed.
void ShowMessageBox(GtkWindow* parent, const std::string& text, const std::string& title = "提示",
                    DialogRegistry* registry = nullptr);

// OK/Cancel question with the question icon; true for OK.
bool AskQuestion(GtkWindow* parent, const std::string& text, const std::string& title,
                 DialogRegistry* registry = nullptr);

}  // namespace ui
