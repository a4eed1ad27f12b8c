/*
 * Stands in for the main window's view and records each call. Strings go into per-call vectors in
 * call order, and window actions set flags and a restore counter. ShowUpdateDialog copies the
 * entries it receives before answering. It returns onUpdateDialog's result when that is set, and
 * otherwise dialogResult, which defaults to mrOk.
 */
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "shell/uMain.h"

namespace testsupport {

// Records what the main window asks of its view.
class FakeMainView : public shell::IMainView {
 public:
  void SetTitle(const std::string& t) override { titles.push_back(t); }
  void Navigate(const std::string& url) override { navigations.push_back(url); }
  void RunScript(const std::string& js) override { scripts.push_back(js); }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void Minimize() override { minimized = true; }
  void Restore() override { minimized = false; ++restores; }
  void Close() override { closed = true; }
  int ShowUpdateDialog(update::TUpdateFileList& entries, shell::TLocalFileCrc& crc) override {
    // Only the entries of the latest call are kept.
    dialogEntries.clear();
    // Entries are held as copies, so they stay readable after the caller's list changes or is
    // freed.
    for (const auto& e : entries) dialogEntries.push_back(*e);
    if (onUpdateDialog) return onUpdateDialog(entries, crc);
    return dialogResult;
  }
  std::vector<update::TUpdateFileInfo> dialogEntries;
  int dialogResult = update::mrOk;
  std::function<int(update::TUpdateFileList&, shell::TLocalFileCrc&)> onUpdateDialog;

  std::vector<std::string> titles, navigations, scripts, messages;
  bool minimized = false, closed = false;
  int restores = 0;
};

}  // namespace testsupport
