#pragma once
// The client of the vendor's API gateway: one encrypted JSON request per POST, one encrypted
// JSON reply. Every failure is logged and gives the empty text; it never throws.
#include <mutex>
#include <string>

#include "common/uAESCommon.h"

namespace common {

struct TGatewaySettings {
  std::string Gateway;      // production gateway address
  std::string TestGateway;  // test gateway address
  std::string AppDir;       // folder of TESTERCONFIG.INI; empty: the executable's folder
  TCipherSettings Cipher;
  long TimeoutMs = 30000;   // connect and read time-out
  std::string CaBundle;     // extra trust anchors for https (tests); empty: the system store
};

class THttpProcessCommon {
 public:
  explicit THttpProcessCommon(TGatewaySettings settings);
  THttpProcessCommon(const THttpProcessCommon&) = delete;
  THttpProcessCommon& operator=(const THttpProcessCommon&) = delete;

  // The settings of this process, from the deployment settings.
  static TGatewaySettings DeploymentSettings();

  bool IsTester() const;               // TESTERCONFIG.INI [SERVER] TESTER is "T" in any case
  std::string SKTorvelNewUrl() const;  // test or production gateway by IsTester

  // One exchange: the decrypted reply, or the empty text after a logged failure.
  std::string PostProcess(const std::string& AUrl, const std::string& AParams, const std::string& ASecretKey);

 private:
  std::recursive_mutex FLock;
  TGatewaySettings settings_;
};

// The process's gateway client: created after ErpLogManage, destroyed before it (see app/).
extern THttpProcessCommon* HttpProcessCommon;

}  // namespace common
