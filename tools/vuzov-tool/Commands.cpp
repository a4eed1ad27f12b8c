/*
 * Implements the subcommands of vuzov-tool and lists them in AllCommands, each a function from its
 * arguments to an exit code: 0 on success, 1 when the work fails, 2 for a bad command line through
 * Usage. Parse splits the arguments into named options, flags and positional ones. ChooseCipher
 * resolves a key and cipher settings from them, and Pipe streams standard input through an
 * encryptor or decryptor. The network commands load the deployment file for addresses and keys,
 * and post installs a log manager for the duration of its request.
 */
#include "tools/vuzov-tool/Commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>

#include "common/Download.h"
#include "selfupdate/SignatureCheck.h"
#include "selfupdate/uUpdateSelf.h"
#include "tools/vuzov-tool/Publish.h"
#include "common/FileCrc.h"
#include "common/uHttpCommon.h"
#include "common/uLogCommon.h"
#include "common/UrlEncoding.h"
#include "common/uAESCommon.h"
#include "platform/Deployment.h"
#include "platform/FileUtil.h"

namespace vuzovtool {
namespace {

// Prints the message and returns 2, the exit code for a bad command line; callers either return
// that value or discard it.
int Usage(const char* command, const char* message) {
  std::fprintf(stderr, "vuzov-tool %s: %s (see vuzov-tool %s --help)\n", command, message, command);
  return 2;
}

// "--name value" options; positional arguments left in order.
struct Options {
  std::vector<std::pair<std::string, std::string>> named;
  std::vector<std::string> flags;
  Args positional;
  // Returns the first value given for a name, so a repeated option keeps its first value.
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
    // Plain flags are tested before valued options. A valued option takes the next argument as its
    // value even when it starts with "--": for "--key --iv" the key is "--iv". A valued option as
    // the last argument, or any unlisted "--" word, is refused.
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
  struct stat st;
  // For a regular file on standard input, the buffer is reserved at the file's size. EINTR retries
  // the read, and end of input or any other error ends the loop with what has been read.
  if (fstat(0, &st) == 0 && S_ISREG(st.st_mode)) data.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  ssize_t n;
  while ((n = read(0, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) data.append(buf, static_cast<size_t>(n));
  return data;
}

// Accepts exactly 32 hex digits and stores them as 16 bytes, first pair first: "00ff..." makes
// iv[0] = 0 and iv[1] = 255. The isxdigit checks reject pairs that sscanf would still read, such
// as " a" or "a ".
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

// Streams standard input through update/final to standard output in pieces of 1 MiB, so files
// of any size pass with little memory. A failure exits 1 with the reason on standard error.
template <typename Update, typename Final>
int Pipe(Update update, Final final, const char* command) {
  std::vector<char> buf(1 << 20);
  std::string out;
  auto flush = [&] {
    if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
      throw std::runtime_error("cannot write standard output");
    out.clear();
  };
  try {
    for (;;) {
      ssize_t n = read(0, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error("cannot read standard input");
      if (n == 0) break;
      // update may append nothing or several bytes; out is written and cleared after every read,
      // so only the output of one read is held at a time.
      update(buf.data(), static_cast<size_t>(n), out);
      flush();
    }
    // final emits what the stream held back, and the last fflush turns a failed write of buffered
    // output into exit 1.
    final(out);
    flush();
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    // Output already written stays on standard output; the reason goes to standard error.
    std::fflush(stdout);
    std::fprintf(stderr, "vuzov-tool %s: %s\n", command, e.what());
    return 1;
  }
}

// Key text and cipher settings from --key/--iv or from --deploy/--use.
struct CipherChoice {
  std::string key;
  common::TCipherSettings settings;
};

// With --deploy, --use picks which deployment key to use, and the settings come from the
// deployment's CipherInitVector and DefaultCipherKey. With --key/--iv, the key text serves as both
// key and default key. Each refusal returns nullopt, and the comma expressions run Usage to print
// its message first.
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
    // Mixing both ways is refused, but this is checked only after the deployment has loaded.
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
  // The stream outlives both lambdas, which reach it by reference; a bad command line exits 2
  // before any input is read.
  common::TEncryptStream stream(c->key, c->settings);
  return Pipe([&](const char* data, size_t n, std::string& out) { stream.Update(data, n, out); },
              [&](std::string& out) { stream.Final(out); }, "encrypt");
}

int RunDecrypt(const Args& args) {
  auto o = Parse("decrypt", args, {"--key", "--iv", "--deploy", "--use"});
  if (!o) return 2;
  auto c = ChooseCipher("decrypt", *o);
  if (!c) return 2;
  // Differs from RunEncrypt only in the stream; a text that fails to decrypt is reported by Pipe
  // with exit 1.
  common::TDecryptStream stream(c->key, c->settings);
  return Pipe([&](const char* data, size_t n, std::string& out) { stream.Update(data, n, out); },
              [&](std::string& out) { stream.Final(out); }, "decrypt");
}

int RunCrc(const Args& args) {
  if (args.empty()) return Usage("crc", "name at least one file");
  int rc = 0;
  // Unreadable files are reported and skipped while the others still print; the exit code becomes
  // 1 if any file failed.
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
  // Encoding errors arrive as exceptions and exit 1.
  try {
    std::printf("%s\n", common::UrlEncodeAddress(args[0]).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vuzov-tool urlencode: %s\n", e.what());
    return 1;
  }
}

int RunPost(const Args& args) {
  auto o = Parse("post", args, {"--deploy"}, {"--test"});
  if (!o) return 2;
  auto deploy = o->Get("--deploy");
  // Positional arguments are refused; the request comes only from standard input.
  if (!deploy || !o->positional.empty()) return Usage("post", "give --deploy PATH");
  platform::TDeployment d;
  try {
    d = platform::LoadDeployment(*deploy);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vuzov-tool post: %s\n", e.what());
    return 1;
  }
  // A bare file name has an empty folder, so the log then goes to the current folder.
  std::string folder = platform::DirName(*deploy);
  if (folder.empty()) folder = ".";
  // Failures go to the log beside DEPLOY.INI, as the launcher writes them, and to standard error.
  common::TErpLogManage log(folder);
  log.SetEcho([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  // The global log pointer refers to this local manager only while PostProcess runs, and it is
  // cleared before the manager goes out of scope.
  common::ErpLogManage = &log;
  common::TGatewaySettings s;
  s.Gateway = d.Gateway;
  s.TestGateway = d.TestGateway;
  s.Cipher = {d.CipherInitVector, d.DefaultCipherKey};
  common::THttpProcessCommon gateway(s);
  // --test selects the deployment's TestGateway; an empty reply means failure and exits 1.
  std::string reply = gateway.PostProcess(o->Has("--test") ? d.TestGateway : d.Gateway, ReadAllStdin(), d.GatewayKey);
  common::ErpLogManage = nullptr;
  if (reply.empty()) return 1;
  std::printf("%s\n", reply.c_str());
  return 0;
}

class ProgressBar : public common::IDownloadProgress {
 public:
  // Redraws one stderr line through \r. With a known total the bar is 40 characters wide: 50 of
  // 200 bytes fills 50*40/200 = 10 and shows 25%. With total 0 only the byte count is shown.
  void OnProgress(uint64_t received, uint64_t total) override {
    if (total > 0) {
      int width = 40, filled = static_cast<int>(received * static_cast<uint64_t>(width) / total);
      std::fprintf(stderr, "\r[%-*s] %3d%% %llu/%llu bytes", width, std::string(static_cast<size_t>(filled), '#').c_str(),
                   static_cast<int>(received * 100 / total), static_cast<unsigned long long>(received),
                   static_cast<unsigned long long>(total));
    } else {
      std::fprintf(stderr, "\r%llu bytes", static_cast<unsigned long long>(received));
    }
  }
};

int RunFetch(const Args& args) {
  if (args.size() != 2) return Usage("fetch", "give URL and FILE");
  ProgressBar bar;
  common::TDownloadOptions options;
  options.Progress = &bar;
  std::string error;
  bool ok = common::DownloadToFile(args[0], args[1], options, &error);
  // Ends the progress line whether or not the download succeeded.
  std::fprintf(stderr, "\n");
  if (!ok) {
    std::fprintf(stderr, "vuzov-tool fetch: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int RunSign(const Args& args) {
  auto o = Parse("sign", args, {"--cert", "--key"});
  if (!o) return 2;
  auto cert = o->Get("--cert"), key = o->Get("--key");
  // Exactly two positional arguments, IN and OUT, are needed besides both PEM options.
  if (!cert || !key || o->positional.size() != 2) return Usage("sign", "give --cert PEM --key PEM IN OUT");
  try {
    selfupdate::SignFile(o->positional[0], o->positional[1], *cert, *key);
    std::printf("signed %s -> %s (signer %s)\n", o->positional[0].c_str(), o->positional[1].c_str(),
                selfupdate::CertificateFingerprint(*cert).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vuzov-tool sign: %s\n", e.what());
    return 1;
  }
}

int RunVerify(const Args& args) {
  auto o = Parse("verify", args, {"--deploy"});
  if (!o) return 2;
  auto deploy = o->Get("--deploy");
  if (!deploy || o->positional.size() != 1) return Usage("verify", "give --deploy DEPLOY.INI FILE");
  try {
    platform::TDeployment d = platform::LoadDeployment(*deploy);
    // Checks FILE against the deployment's TrustedLauncherSigner and TrustedLauncherCa; any
    // exception, from loading or from checking, means refusal and exit 1.
    selfupdate::VerifySignedFile(o->positional[0], {d.TrustedLauncherSigner, d.TrustedLauncherCa});
    std::printf("accepted: %s\n", o->positional[0].c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "refused: %s\n", e.what());
    return 1;
  }
}

int RunFingerprint(const Args& args) {
  if (args.size() != 1) return Usage("fingerprint", "give one PEM certificate");
  try {
    std::printf("%s\n", selfupdate::CertificateFingerprint(args[0]).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vuzov-tool fingerprint: %s\n", e.what());
    return 1;
  }
}

int RunVersion(const Args&) {
  std::printf("%s\n", selfupdate::LauncherVersion());
  return 0;
}

int RunPublish(const Args& args) {
  if (args.size() != 2) return Usage("publish", "give CLIENT_DIR and OUT_DIR");
  try {
    // The count of published files is printed on success.
    size_t n = PublishClientFolder(args[0], args[1]);
    std::printf("published %zu files to %s\n", n, args[1].c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vuzov-tool publish: %s\n", e.what());
    return 1;
  }
}

}  // namespace

// Built once on the first call and returned by reference; each entry holds the name, its argument
// synopsis, its help text and the function that runs it.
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
      {"post", "--deploy DEPLOY.INI [--test] < REQUEST",
       "Sends the JSON request on standard input to the gateway of DEPLOY.INI (the test gateway with --test),\n"
       "encrypted with its GatewayKey, and prints the decrypted reply. A failure is logged beside DEPLOY.INI\n"
       "as the launcher logs it, shown on standard error, and exits 1.",
       RunPost},
      {"publish", "CLIENT_DIR OUT_DIR",
       "Writes the download-server layout of a client folder: OUT_DIR/UpdateList.txt (\"path,0,CRC\" lines)\n"
       "and one 7z archive per file (7z.dll unpacked). Serve OUT_DIR as the command's DownLoadUrl.",
       RunPublish},
      {"sign", "--cert PEM --key PEM IN OUT",
       "Appends a detached CMS signature (code-signing certificate and its key) to the launcher IN, giving OUT.",
       RunSign},
      {"verify", "--deploy DEPLOY.INI FILE",
       "Exit 0 when the launcher of that deployment would accept FILE as its update, else 1 with the reason.",
       RunVerify},
      {"fingerprint", "CERT.pem", "Prints the SHA-256 fingerprint to put in TrustedLauncherSigner.", RunFingerprint},
      {"version", "", "Prints the launcher version this build reports to the gateway.", RunVersion},
      {"fetch", "URL FILE", "Downloads URL into FILE as the launcher downloads, with a progress bar; exit 1 on failure.",
       RunFetch},
  };
  return commands;
}

}  // namespace vuzovtool
