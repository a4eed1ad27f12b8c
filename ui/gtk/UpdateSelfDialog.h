#pragma once
// The self-update window: client area 446 × 25, caption "更新中......", centred, no buttons in
// its frame and no way for the user to close it, one pulsing progress bar.
#include <gtk/gtk.h>

#include <optional>

#include "selfupdate/uUpdateSelf.h"

namespace ui {

class GtkUpdateSelfView : public selfupdate::IUpdateSelfView {
 public:
  GtkUpdateSelfView();
  ~GtkUpdateSelfView() override;
  GtkUpdateSelfView(const GtkUpdateSelfView&) = delete;
  GtkUpdateSelfView& operator=(const GtkUpdateSelfView&) = delete;

  int ShowModal(selfupdate::TfrmUpdateSelf& form) override;
  void SetProgress(int32_t position, int32_t max) override;
  void CloseWithResult(int modalResult) override;
  void ShowMessage(const std::string& text) override;
  // A request to end the launcher: the dialog closes with Cancel and the download is abandoned.
  void Abandon();

 private:
  GtkWidget* window_;
  GtkWidget* bar_;
  GMainLoop* loop_ = nullptr;
  guint pulse_ = 0;
  std::optional<int> result_;
  selfupdate::TfrmUpdateSelf* form_ = nullptr;
};

}  // namespace ui
