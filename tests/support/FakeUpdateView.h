/*
 * Holds the update dialog's controls as plain fields, which tests read after the code under test
 * has driven them.
 */
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "update/uUpdate.h"

namespace testsupport {

// The update dialog's controls as plain values.
class FakeUpdateView : public update::IUpdateView {
 public:
  void SetStatus(const std::string& t) override { status = t; }
  void SetFileProgress(int32_t p, int32_t m) override { fileProgress.emplace_back(p, m); }
  // A new maximum resets the position, so totalPosition counts IncTotal calls since the last
  // SetTotalMax; a retry over two entries ends at 2.
  void SetTotalMax(int32_t m) override { totalMax = m, totalPosition = 0; }
  void IncTotal() override { ++totalPosition; }
  void MemoAddLine(const std::string& l) override { memo.push_back(l); }
  void MemoAppendToLastLine(const std::string& t) override {
    // Appending with no lines yet starts a first line.
    if (memo.empty()) memo.emplace_back();
    memo.back() += t;
  }
  void MemoClear() override { memo.clear(); }
  void SetCancelCaption(const std::string& c) override { cancelCaption = c; }
  void SetRetry(bool e, bool v) override { retryEnabled = e, retryVisible = v; }
  void CloseWithResult(int r) override { result = r; }
  // Counts each question asked and answers with answerOk.
  bool AskCloseQuestion() override {
    ++questions;
    return answerOk;
  }

  // The caption starts with a value so a test can tell whether the code changed it.
  std::string status, cancelCaption = "取消";
  std::vector<std::pair<int32_t, int32_t>> fileProgress;
  int32_t totalMax = 0, totalPosition = 0;
  std::vector<std::string> memo;
  bool retryEnabled = false, retryVisible = false;
  // Left unset when the dialog never closed itself.
  std::optional<int> result;
  bool answerOk = true;
  int questions = 0;
};

}  // namespace testsupport
