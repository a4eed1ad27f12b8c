// The demo cloud: a local stand-in for the log-on site, the API gateway and the download server,
// driven by the same DEPLOY.INI as the launcher. Prints what it receives on standard output.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/demo-server/DemoCloud.h"

int main(int argc, char** argv) {
  democloud::TDemoOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--deploy") o.DeployFile = next();
    else if (a == "--port") o.Port = std::atoi(next().c_str());
    else if (a == "--files") o.FilesDir = next();
    else if (a == "--client") o.ClientApp = next();
    else if (a == "--autostart") o.Autostart = next();
    else if (a == "--launcher-version") o.LauncherVersion = next();
    else if (a == "--launcher-file") o.LauncherFile = next();
    else if (a == "--throttle") o.ThrottleKiBps = std::atol(next().c_str());
    else if (a == "--help" || a == "-h") {
      std::printf(
          "usage: demo-server --deploy DEPLOY.INI --port PORT|0 [--files PUBLISHED_DIR] [--client APPNAME]\n"
          "                   [--autostart SECONDS,...] [--launcher-version V --launcher-file FILE]\n"
          "                   [--throttle KIB_PER_SECOND]\n");
      return 0;
    }
  }
  if (o.DeployFile.empty() || o.Port < 0) {
    std::fprintf(stderr, "demo-server: give --deploy DEPLOY.INI and --port PORT\n");
    return 2;
  }
  try {
    democloud::TDemoCloud cloud(o);
    return cloud.Listen() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo-server: %s\n", e.what());
    return 1;
  }
}
