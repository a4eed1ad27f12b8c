// Drives the real download and update code for the command-line comparisons of update.sh:
//   bench_update stream URL                         one download into the unnamed temporary file
//   bench_update update BASE_URL LIST CLIENT_DIR    the update worker over every line of LIST
// Prints the wall time in seconds and the peak resident memory in MiB.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "common/Download.h"
#include "platform/FileUtil.h"
#include "shell/uMain.h"
#include "tests/support/TestDispatcher.h"
#include "update/uUpdate.h"

namespace {

long PeakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

class QuietView : public update::IUpdateView {
 public:
  void SetStatus(const std::string&) override {}
  void SetFileProgress(int32_t, int32_t) override { ++reports; }
  void SetTotalMax(int32_t) override {}
  void IncTotal() override {}
  void MemoAddLine(const std::string& l) override { last = l; }
  void MemoAppendToLastLine(const std::string& t) override {
    last += t;
    if (t != "下载完成。") failures.push_back(last);
  }
  void MemoClear() override {}
  void SetCancelCaption(const std::string&) override {}
  void SetRetry(bool, bool) override {}
  void CloseWithResult(int r) override { result = r; }
  bool AskCloseQuestion() override { return true; }
  int result = 0;
  long reports = 0;
  std::string last;
  std::vector<std::string> failures;
};

}  // namespace

int main(int argc, char** argv) {
  auto start = std::chrono::steady_clock::now();
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "stream" && argc == 3) {
    auto s = common::OpenBlockingStream(argv[2], {});
    if (!s) return 1;
    std::printf("bytes %llu\n", static_cast<unsigned long long>(s->Size()));
  } else if (mode == "update" && argc == 5) {
    std::string base = argv[2], client = argv[4];
    // The entries as a page command builds them; the client folder is empty, so all are needed.
    auto list = shell::DecodeListText(*platform::ReadWholeFile(argv[3]));
    update::TUpdateFileList entries = shell::BuildUpdateEntries(list.Lines, client + "/", base, "", {});
    testsupport::TestDispatcher ui;
    QuietView view;
    update::TLocalFileCrc crc;
    update::TfrmUpdate dialog(entries, crc, view, ui);
    dialog.FormShow();
    ui.RunUntil([&] { return dialog.Worker()->Finished(); }, std::chrono::hours(1));
    if (view.result != update::mrOk) {
      for (auto& f : view.failures) std::fprintf(stderr, "%s\n", f.c_str());
      return 1;
    }
    std::printf("files %zu progress-reports %ld\n", entries.size(), view.reports);
  } else {
    std::fprintf(stderr, "usage: bench_update stream URL | update BASE_URL LIST CLIENT_DIR\n");
    return 2;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("seconds %.3f peak-MiB %ld\n", secs, PeakMiB());
  return 0;
}
