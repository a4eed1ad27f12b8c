#include "tools/vuzov-tool/Commands.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "common/FileCrc.h"
#include "common/UrlEncoding.h"
#include "common/uAESCommon.h"
#include "platform/Deployment.h"

namespace vuzovtool {
namespace {

int Usage(const char* command, const char* message) {
  std::fprintf(stderr, "vuzov-tool %s: %s (see vuzov-tool %s --help)\n", command, message, command);
  return 2;
}

// "--name value" options; positional arguments left in order.
struct Options {
  std::vector<std::pair<std::string, std::string>> named;
  std::vector<std::string> flags;
  Args positional;
  std::optional<std::string> Get(const std::string& name) const {
    for (const auto& [k, v] : named)
      if (k == name) return v;
    return std::nullopt;
  }
  bool Has(const std::string& flag) const {
    for (const auto& f : flags)
      if (f == flag) return true;
    return false;
  }
};

// valued: the options that take a value. Returns nullopt (after a message) on a bad line.
std::optional<Options> Parse(const char* command, const Args& args, const std::vector<std::string>& valued,
                             const std::vector<std::string>& plainFlags = {}) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) == 0) {
      bool isValued = false, isFlag = false;
      for (const auto& v : valued) isValued = isValued || v == a;
      for (const auto& f : plainFlags) isFlag = isFlag || f == a;
      if (isFlag) {
        o.flags.push_back(a);
      } else if (isValued && i + 1 < args.size()) {
        o.named.emplace_back(a, args[++i]);
      } else {
        Usage(command, ("unknown option or missing value: " + a).c_str());
        return std::nullopt;
      }
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

std::string ReadAllStdin() {
  std::string data;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) data.append(buf, n);
  return data;
}

bool ParseHexIv(const std::string& hex, std::array<uint8_t, 16>& iv) {
  if (hex.size() != 32) return false;
  for (size_t i = 0; i < 16; ++i) {
    unsigned v;
    if (std::sscanf(hex.substr(2 * i, 2).c_str(), "%2x", &v) != 1 || !std::isxdigit(hex[2 * i]) ||
        !std::isxdigit(hex[2 * i + 1]))
      return false;
    iv[i] = static_cast<uint8_t>(v);
  }
  return true;
}

// Key text and cipher settings from --key/--iv or from --deploy/--use.
struct CipherChoice {
  std::string key;
  common::TCipherSettings settings;
};

std::optional<CipherChoice> ChooseCipher(const char* command, const Options& o) {
  CipherChoice c;
  if (auto deploy = o.Get("--deploy")) {
    auto use = o.Get("--use");
    if (!use) return Usage(command, "--deploy needs --use NAME"), std::nullopt;
    try {
      platform::TDeployment d = platform::LoadDeployment(*deploy);
      c.settings = {d.CipherInitVector, d.DefaultCipherKey};
      if (*use == "LogOnParamKey") c.key = d.LogOnParamKey;
      else if (*use == "GatewayKey") c.key = d.GatewayKey;
      else if (*use == "PageCommandKey") c.key = d.PageCommandKey;
      else if (*use == "DefaultCipherKey") c.key = d.DefaultCipherKey;
      else return Usage(command, "--use takes LogOnParamKey, GatewayKey, PageCommandKey or DefaultCipherKey"), std::nullopt;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vuzov-tool %s: %s\n", command, e.what());
      return std::nullopt;
    }
    if (o.Get("--key") || o.Get("--iv")) return Usage(command, "give either --key/--iv or --deploy/--use"), std::nullopt;
    return c;
  }
  auto key = o.Get("--key");
  auto iv = o.Get("--iv");
  if (!key || !iv) return Usage(command, "give --key TEXT --iv HEX, or --deploy PATH --use NAME"), std::nullopt;
  if (!ParseHexIv(*iv, c.settings.InitVector)) return Usage(command, "--iv takes 32 hexadecimal digits"), std::nullopt;
  c.key = *key;
  c.settings.DefaultKey = *key;
  return c;
}

int RunEncrypt(const Args& args) {
  auto o = Parse("encrypt", args, {"--key", "--iv", "--deploy", "--use"});
  if (!o) return 2;
  auto c = ChooseCipher("encrypt", *o);
  if (!c) return 2;
  std::string out = common::EncryptText(ReadAllStdin(), c->key, c->settings);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int RunDecrypt(const Args& args) {
  auto o = Parse("decrypt", args, {"--key", "--iv", "--deploy", "--use"});
  if (!o) return 2;
  auto c = ChooseCipher("decrypt", *o);
  if (!c) return 2;
  try {
    std::string out = common::DecryptText(ReadAllStdin(), c->key, c->settings);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vuzov-tool decrypt: %s\n", e.what());
    return 1;
  }
}

int RunCrc(const Args& args) {
  if (args.empty()) return Usage("crc", "name at least one file");
  int rc = 0;
  for (const auto& path : args) {
    if (auto crc = common::FileCrcText(path)) {
      std::printf("%s  %s\n", crc->c_str(), path.c_str());
    } else {
      std::fprintf(stderr, "vuzov-tool crc: cannot read %s\n", path.c_str());
      rc = 1;
    }
  }
  return rc;
}

int RunUrlEncode(const Args& args) {
  if (args.size() != 1) return Usage("urlencode", "give exactly one address");
  try {
    std::printf("%s\n", common::UrlEncodeAddress(args[0]).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vuzov-tool urlencode: %s\n", e.what());
    return 1;
  }
}

}  // namespace

const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands = {
      {"encrypt", "(--key TEXT --iv HEX | --deploy PATH --use NAME) < PLAIN > CIPHER",
       "Encrypts standard input with the payload cipher (Base64, CR LF after every 76 characters).\n"
       "NAME is LogOnParamKey, GatewayKey, PageCommandKey or DefaultCipherKey.",
       RunEncrypt},
      {"decrypt", "(--key TEXT --iv HEX | --deploy PATH --use NAME) < CIPHER > PLAIN",
       "Decrypts standard input; a text that does not decrypt exits 1 with the reason.", RunDecrypt},
      {"crc", "FILE...", "Prints the CRC text of each file, two blanks and the path.", RunCrc},
      {"urlencode", "ADDRESS", "Prints the address encoded as the launcher encodes download and log-on addresses.",
       RunUrlEncode},
  };
  return commands;
}

}  // namespace vuzovtool
