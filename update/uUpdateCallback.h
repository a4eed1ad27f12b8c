#pragma once
// Passes the progress of a download on to a worker's handler, which shows it in a progress bar.
// It takes no other part in the transfer and never asks it to stop.
#include <cstdint>
#include <functional>

#include "common/Download.h"

namespace update {

using TProgressHandler = std::function<void(int32_t APosition, int32_t AMax)>;

class TUpdateCallback : public common::IDownloadProgress {
 public:
  explicit TUpdateCallback(TProgressHandler AProgressHandler) : FProgressHandler(std::move(AProgressHandler)) {}
  // The two amounts reach the handler as their low 32 bits, bit for bit.
  void OnProgress(uint64_t received, uint64_t total) override {
    FProgressHandler(static_cast<int32_t>(static_cast<uint32_t>(received)),
                     static_cast<int32_t>(static_cast<uint32_t>(total)));
  }

 private:
  TProgressHandler FProgressHandler;
};

}  // namespace update
