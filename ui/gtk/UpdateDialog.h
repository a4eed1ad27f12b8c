#pragma once
// The GTK update dialog "青禾云商账升级": 576 × 297 client area, the controls at their pixel
// positions, Esc and the close box as btnCancel. It only shows what TfrmUpdate tells it.
#include <gtk/gtk.h>

#include <optional>

#include "ui/gtk/Dialogs.h"
#include "update/uUpdate.h"

namespace ui {

class GtkUpdateView : public update::IUpdateView {
 public:
  GtkUpdateView(GtkWindow* parent, DialogRegistry& registry);
  ~GtkUpdateView() override;
  GtkUpdateView(const GtkUpdateView&) = delete;
  GtkUpdateView& operator=(const GtkUpdateView&) = delete;

  // Shows the dialog modally and runs the update; returns mrOk or mrCancel.
  int ShowModal(update::TfrmUpdate& form);

  void SetStatus(const std::string& text) override;
  void SetFileProgress(int32_t position, int32_t max) override;
  void SetTotalMax(int32_t max) override;
  void IncTotal() override;
  void MemoAddLine(const std::string& line) override;
  void MemoAppendToLastLine(const std::string& text) override;
  void MemoClear() override;
  void SetCancelCaption(const std::string& caption) override;
  void SetRetry(bool enabled, bool visible) override;
  void CloseWithResult(int modalResult) override;
  bool AskCloseQuestion() override;

  GtkWidget* dialog() const { return dialog_; }

 private:
  void ShowTotal();

  DialogRegistry& registry_;
  GtkWidget* dialog_;
  GtkWidget *label1_, *progress1_, *progress2_, *memo_, *btnRetry_, *btnCancel_;
  update::TfrmUpdate* form_ = nullptr;
  std::optional<int> result_;
  int32_t totalMax_ = 0, totalPosition_ = 0;
};

}  // namespace ui
