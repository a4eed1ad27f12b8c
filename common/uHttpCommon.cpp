/*
 * Posts encrypted parameters to a gateway with libcurl and decrypts the reply. Every failure is
 * written to the log and gives the empty text instead of an exception. THttpProcessCommon holds
 * the gateway settings, and its FLock makes PostProcess calls on one object run one at a time.
 * IsTester reads TESTERCONFIG.INI on each call, so SKTorvelNewUrl can switch gateways without a
 * restart.
 */
#include "common/uHttpCommon.h"

#include "common/CurlHandle.h"
#include "common/uCommon.h"
#include "common/uLogCommon.h"
#include "platform/Deployment.h"
#include "platform/Utf16.h"

namespace common {

THttpProcessCommon* HttpProcessCommon = nullptr;

namespace {

// Returning size * n tells curl the whole chunk was taken; any other value would abort the
// transfer.
size_t AppendBody(char* data, size_t size, size_t n, void* userp) {
  static_cast<std::string*>(userp)->append(data, size * n);
  return size * n;
}

// Keeps the last status line ("HTTP/1.1 500 Internal Server Error") for the log message.
size_t KeepStatusLine(char* data, size_t size, size_t n, void* userp) {
  std::string line(data, size * n);
  // rfind at position 0 is a prefix test. Each status line overwrites the previous one, so after
  // interim responses only the last one remains.
  if (line.rfind("HTTP/", 0) == 0) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    *static_cast<std::string*>(userp) = line;
  }
  return size * n;
}

}  // namespace

THttpProcessCommon::THttpProcessCommon(TGatewaySettings settings) : settings_(std::move(settings)) {}

TGatewaySettings THttpProcessCommon::DeploymentSettings() {
  const auto& d = platform::Deployment();
  TGatewaySettings s;
  s.Gateway = d.Gateway;
  s.TestGateway = d.TestGateway;
  s.Cipher = {d.CipherInitVector, d.DefaultCipherKey};
  return s;
}

bool THttpProcessCommon::IsTester() const {
  // An empty AppDir falls back to the executable's folder.
  std::string dir = settings_.AppDir.empty() ? GetAppDir() : settings_.AppDir;
  return IsSettingTrue(ReadSettingsFile(dir, kTesterConfigFile, "TESTER", ""));
}

std::string THttpProcessCommon::SKTorvelNewUrl() const { return IsTester() ? settings_.TestGateway : settings_.Gateway; }

std::string THttpProcessCommon::PostProcess(const std::string& AUrl, const std::string& AParams,
                                            const std::string& ASecretKey) {
  std::string result;
  // The lock is held through the whole network exchange, so concurrent calls on one object wait
  // for each other.
  std::lock_guard lock(FLock);
  try {
    const std::string url = TrimControl(AUrl);
    // The request body is the cipher text of AParams under ASecretKey, in the settings' cipher.
    const std::string body = EncryptText(AParams, ASecretKey, settings_.Cipher);

    CurlHandle http;
    CURL* c = http.get();
    std::string reply, statusLine, message;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    // The length is given explicitly so curl does not measure the body with strlen.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    http.AddHeader("Content-Type: application/x-www-form-urlencoded");
    http.AddHeader("Expect:");  // send the body at once, as one request
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Redirects are not followed; a 3xx answer is logged as a failure below.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings_.TimeoutMs);
    http.Watch(settings_.TimeoutMs);  // the read time-out: nothing moves for that long
    // TLS exactly when the address starts with "https"; plain HTTP otherwise.
    const bool tls = StartsWithHttps(url);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, tls ? "https" : "http");
    if (tls) {
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
      if (!settings_.CaBundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.CaBundle.c_str());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, KeepStatusLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &statusLine);

    // A transport failure is logged with the message that Perform filled in, and the result is
    // empty.
    if (http.Perform(message) != CURLE_OK) {
      WriteLog("PostProcess->Exception->" + message);
      return result;
    }
    long status = http.Status();
    // Only status 200 is decrypted. Other 2xx codes are logged with their number, and everything
    // else with the last status line, or "HTTP status N" when none was seen.
    if (status == 200) {
      try {
        // A reply that is not UTF-8 raises the same DecryptError text that decryption gives for
        // such text, so both are logged alike.
        if (!platform::IsValidUtf8(reply)) throw DecryptError("No mapping for the Unicode character exists in the target multi-byte code page");
        result = DecryptText(reply, ASecretKey, settings_.Cipher);
      } catch (const std::exception& e) {
        WriteLog(std::string("PostProcess->Dec->Exception->") + e.what());
      }
    } else if (status >= 200 && status <= 299) {
      WriteLog("PostProcess->访问服务器失败->ResponseCode->" + std::to_string(status));
    } else {
      WriteLog("PostProcess->Exception->" + (statusLine.empty() ? "HTTP status " + std::to_string(status) : statusLine));
    }
  } catch (const std::exception& e) {
    WriteLog(std::string("PostProcess->Exception->") + e.what());
    // Any exception from setup, encryption or the transfer leaves the empty text.
    result.clear();
  }
  return result;
}

}  // namespace common
