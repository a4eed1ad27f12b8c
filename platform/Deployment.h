#pragma once
// Deployment settings: keys, addresses and trust anchors that differ between deployments and
// never stand in the source. They come from DEPLOY.INI beside the executable, section DEPLOY,
// read once at start.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

inline constexpr const char* kDeployFileName = "DEPLOY.INI";
inline constexpr const char* kDeploySection = "DEPLOY";

// Names the file and the key; never the value.
class DeploymentError : public std::runtime_error {
 public:
  DeploymentError(const std::string& file, const std::string& key, const std::string& problem)
      : std::runtime_error(file + ": " + (key.empty() ? problem : "key " + key + " " + problem)),
        file_(file), key_(key) {}
  const std::string& file() const { return file_; }
  const std::string& key() const { return key_; }

 private:
  std::string file_, key_;
};

struct TDeployment {
  std::string LogOnParamKey;
  std::string GatewayKey;
  std::string PageCommandKey;
  std::string DefaultCipherKey;
  std::array<uint8_t, 16> CipherInitVector{};
  std::string LogOnPage;
  std::string TestLogOnPage;
  std::string Gateway;
  std::string TestGateway;
  std::string TrustedLauncherSigner;
  std::string TrustedLauncherCa;  // optional: PEM bundle; empty means the system trust store
  std::string AnsiCodePage;       // optional: charset of settings and log files, default GBK
  std::string RegistryHive;       // optional: file of the registry layer, default beside the executable
};

// Reads and checks the file. Throws DeploymentError for a missing file or a missing or malformed
// value. Relative TrustedLauncherCa and RegistryHive paths are taken relative to the file's folder.
TDeployment LoadDeployment(const std::string& path);

// The settings of this process, loaded from DEPLOY.INI beside the executable on first use
// (thread-safe). Throws DeploymentError like LoadDeployment, on every call until it succeeds.
const TDeployment& Deployment();

// For programs that keep their DEPLOY.INI elsewhere (the support tool, tests of whole programs):
// must be called before the first Deployment().
void UseDeploymentFile(const std::string& path);

}  // namespace platform
