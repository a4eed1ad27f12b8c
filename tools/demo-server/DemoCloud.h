#pragma once
#include <httplib.h>

#include <string>

#include "platform/Deployment.h"

namespace democloud {

struct TDemoOptions {
  std::string DeployFile;
  int Port = 0;
  std::string FilesDir;  // folder written by `vuzov-tool publish`, served under /files/
};

class TDemoCloud {
 public:
  explicit TDemoCloud(TDemoOptions options);
  bool Listen();  // on 127.0.0.1 until SIGTERM or SIGINT

 private:
  void LogOnPage(const httplib::Request& req, httplib::Response& res);
  void Say(const std::string& line);

  TDemoOptions options_;
  platform::TDeployment deploy_;
  httplib::Server server_;
};

}  // namespace democloud
