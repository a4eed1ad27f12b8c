/*
 * Loads and checks the DEPLOY section of DEPLOY.INI into a TDeployment, throwing DeploymentError
 * at the first missing or malformed value. Each helper reads one key and enforces its form:
 * required text, 32-character cipher keys, a 32-digit hexadecimal vector, addresses with a scheme,
 * and optional paths resolved beside the file. Deployment() loads once under a lock into a
 * process-wide object and then sets the ANSI code page from it. UseDeploymentFile only changes the
 * path that this first load uses.
 */
#include "platform/Deployment.h"

#include <memory>
#include <mutex>

#include "platform/AnsiCodePage.h"
#include "platform/FileUtil.h"
#include "platform/Profile.h"

namespace platform {
namespace {

std::mutex g_lock;
std::string g_path;
std::unique_ptr<TDeployment> g_settings;

std::string Required(const std::string& file, const std::string& key) {
  auto v = ReadProfileValue(file, kDeploySection, key);
  // An empty value counts as missing, just like an absent key.
  if (!v || v->empty()) throw DeploymentError(file, key, "is missing");
  return *v;
}

std::string CipherKey(const std::string& file, const std::string& key) {
  std::string v = Required(file, key);
  if (v.size() != 32) throw DeploymentError(file, key, "must be 32 printable ASCII characters");
  for (char c : v)
    if (c < 0x21 || c > 0x7E) throw DeploymentError(file, key, "must be 32 printable ASCII characters");
  return v;
}

std::array<uint8_t, 16> InitVector(const std::string& file, const std::string& key) {
  std::string v = Required(file, key);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<uint8_t, 16> iv{};
  if (v.size() != 32) throw DeploymentError(file, key, "must be 32 hexadecimal digits");
  for (size_t i = 0; i < 16; ++i) {
    int hi = nibble(v[2 * i]), lo = nibble(v[2 * i + 1]);
    if (hi < 0 || lo < 0) throw DeploymentError(file, key, "must be 32 hexadecimal digits");
    // Two digits make one byte, high digit first: "1F" gives 1*16+15 = 31.
    iv[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return iv;
}

std::string Address(const std::string& file, const std::string& key) {
  std::string v = Required(file, key);
  size_t scheme = v.find("://");
  if (scheme == std::string::npos || scheme == 0 || scheme + 3 >= v.size())
    throw DeploymentError(file, key, "must be an address with scheme and host");
  return v;
}

std::string Optional(const std::string& file, const std::string& key) {
  return ReadProfileValue(file, kDeploySection, key).value_or("");
}

std::string BesideFile(const std::string& file, const std::string& p) {
  // An empty value stays empty, so callers can tell it was not set; an absolute path is kept as it
  // is.
  if (p.empty() || p[0] == '/') return p;
  std::string dir = DirName(file);
  // When the deployment file's path has no folder part, a relative value stays relative to the
  // working folder.
  return dir.empty() ? p : dir + "/" + p;
}

}  // namespace

TDeployment LoadDeployment(const std::string& path) {
  if (!FileExists(path)) throw DeploymentError(path, "", "is missing");
  // Checked before any key is read, so an unreadable file is reported as unreadable.
  if (!ReadWholeFile(path)) throw DeploymentError(path, "", "cannot be read");
  TDeployment d;
  d.LogOnParamKey = CipherKey(path, "LogOnParamKey");
  d.GatewayKey = CipherKey(path, "GatewayKey");
  d.PageCommandKey = CipherKey(path, "PageCommandKey");
  d.DefaultCipherKey = CipherKey(path, "DefaultCipherKey");
  d.CipherInitVector = InitVector(path, "CipherInitVector");
  d.LogOnPage = Address(path, "LogOnPage");
  d.TestLogOnPage = Address(path, "TestLogOnPage");
  d.Gateway = Address(path, "Gateway");
  d.TestGateway = Address(path, "TestGateway");
  d.TrustedLauncherSigner = Required(path, "TrustedLauncherSigner");
  d.TrustedLauncherCa = BesideFile(path, Optional(path, "TrustedLauncherCa"));
  d.AnsiCodePage = Optional(path, "AnsiCodePage");
  if (d.AnsiCodePage.empty()) d.AnsiCodePage = kDefaultAnsiCodePage;
  try {
    // The converter is built and thrown away only to learn whether iconv knows the charset, so a
    // bad name fails at load time.
    AnsiConverter probe(d.AnsiCodePage);
  } catch (const std::exception&) {
    throw DeploymentError(path, "AnsiCodePage", "names a charset this system does not know");
  }
  d.RegistryHive = BesideFile(path, Optional(path, "RegistryHive"));
  // When RegistryHive is not given, registry.ini beside the deployment file is used.
  if (d.RegistryHive.empty()) d.RegistryHive = BesideFile(path, "registry.ini");
  return d;
}

const TDeployment& Deployment() {
  std::lock_guard lock(g_lock);
  // A failed load leaves g_settings empty, so the next call tries again; the lock also keeps
  // concurrent first calls from loading twice.
  if (!g_settings) {
    std::string path = g_path.empty() ? DirName(ExecutablePath()) + "/" + kDeployFileName : g_path;
    g_settings = std::make_unique<TDeployment>(LoadDeployment(path));
    // The code page is set only after a successful load, so conversions made before it use the
    // default.
    SetAnsiCodePageName(g_settings->AnsiCodePage);
  }
  return *g_settings;
}

void UseDeploymentFile(const std::string& path) {
  std::lock_guard lock(g_lock);
  g_path = path;
}

}  // namespace platform
