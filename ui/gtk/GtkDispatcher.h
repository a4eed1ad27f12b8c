#pragma once
// UiDispatcher on the GLib main context of the GTK thread. Synchronize waits on a condition
// variable until the UI thread has run the call; nested modal loops (gtk_dialog_run) serve it.
#include "platform/UiDispatcher.h"

namespace ui {

class GtkDispatcher : public platform::UiDispatcher {
 public:
  void Synchronize(const std::function<void()>& fn) override;
  void Post(std::function<void()> fn) override;
};

}  // namespace ui
