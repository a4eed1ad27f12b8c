#pragma once
#include <httplib.h>

#include <string>

#include "platform/Deployment.h"

namespace democloud {

struct TDemoOptions {
  std::string DeployFile;
  int Port = 0;
  std::string FilesDir;  // folder written by `vuzov-tool publish`, served under /files/
  std::string ClientApp = "DemoClient";  // the command's AppName
  std::string Autostart;                 // "3,5,12": the log-on page sends the command at these seconds
  std::string LauncherVersion = "1.8";   // what razedazu.api.cloudappinfo announces
  std::string LauncherFile;              // file served at /launcher/TorvelVuzovAVI (the new launcher)
  long ThrottleKiBps = 0;                // > 0: files and the launcher trickle at this speed
};

class TDemoCloud {
 public:
  explicit TDemoCloud(TDemoOptions options);
  bool Listen();  // on 127.0.0.1 until SIGTERM or SIGINT

 private:
  void LogOnPage(const httplib::Request& req, httplib::Response& res);
  void Gateway(const httplib::Request& req, httplib::Response& res);
  std::string PageCommand() const;  // the encrypted command of the page's button
  std::string BaseUrl() const;
  void ServeFile(const std::string& path, httplib::Response& res);
  void Say(const std::string& line);

  TDemoOptions options_;
  platform::TDeployment deploy_;
  httplib::Server server_;
  int port_ = 0;
};

}  // namespace democloud
