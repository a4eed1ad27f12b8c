// Page commands: navigations to an address ending in "#" and an encrypted JSON command, which
// bring the client's files up to date and start the desktop client.
#include <strings.h>
#include <unistd.h>

#include <chrono>

#include "common/Download.h"
#include "common/UrlEncoding.h"
#include "common/uCommon.h"
#include "common/uHttpCommon.h"
#include "common/uLogCommon.h"
#include "platform/FileUtil.h"
#include "platform/Process.h"
#include "platform/UiDispatcher.h"
#include "shell/uMain.h"

namespace shell {
namespace {

// Method name sent to the gateway when the update list cannot be downloaded directly.
constexpr const char* kGatewayUpdateMethod = "razedazu.api.clouderpupdateinfo";

// A plain relative path inside the client folder: no leading "\" or "/", no ":", no "..".
bool IsPlainRelativePath(const std::string& rel) {
  // An empty path, an absolute one or one containing ":" is refused before the segments are
  // examined.
  if (rel.empty() || rel[0] == '\\' || rel[0] == '/' || rel.find(':') != std::string::npos) return false;
  size_t start = 0;
  // Each segment between "\" or "/" is compared to ".." exactly: "a/../b" fails while "a..b"
  // passes; "<=" makes sure the segment after a trailing separator is checked too.
  while (start <= rel.size()) {
    size_t end = rel.find_first_of("\\/", start);
    if (end == std::string::npos) end = rel.size();
    if (rel.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  // Lengths are compared first, then the bytes without regard to ASCII case, so "7Z.DLL" equals
  // "7z.dll".
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// "RetCode" as an integer: a number or a text holding one; anything else counts as -1.
long RetCode(const common::Json& reply) {
  auto it = reply.find("RetCode");
  if (it == reply.end()) return -1;
  if (it->is_number_integer()) return it->get<long>();
  if (it->is_number_float()) {
    double d = it->get<double>();
    // A float counts only when it holds a whole value: 3.0 gives 3, 2.5 gives -1.
    return d == static_cast<double>(static_cast<long>(d)) ? static_cast<long>(d) : -1;
  }
  if (it->is_string()) {
    const std::string& t = it->get_ref<const std::string&>();
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    // The whole text must be a decimal integer: "-5" gives -5, while "12x" or "" gives -1.
    return !t.empty() && *end == '\0' ? v : -1;
  }
  return -1;
}

// A member as text ("" when missing), for the command's values that may be absent.
std::string OptionalText(const common::Json& object, const std::string& name) {
  try {
    // Any failure of MemberText, such as a missing member, yields "".
    return common::MemberText(object, name);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

double DaysSince1899(const std::tm& t, int milliseconds) {
  // Days from 1970-01-01 by the civil calendar, then 25569 more to reach 1899-12-30.
  long y = t.tm_year + 1900, m = t.tm_mon + 1, d = t.tm_mday;
  // Years are counted from March so a leap day falls at the end of the year; the era arithmetic
  // also covers years before 0.
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long days = era * 146097 + doe - 719468;
  double seconds = t.tm_hour * 3600.0 + t.tm_min * 60.0 + t.tm_sec + milliseconds / 1000.0;
  // Example: 1970-01-01 at 12:00:00.000 gives 0 days and 43200 seconds, so 25569 + 0.5 = 25569.5;
  // the fields are taken as given, so local fields give local time.
  return static_cast<double>(days + 25569) + seconds / 86400.0;
}

std::optional<std::string> CommandTextOf(const std::string& url) {
  std::string text = common::TrimControl(url);
  // An address without "#" is no command; otherwise each pass drops everything through the next
  // "#" and trims again, so "page#a#b" ends as "b".
  if (text.find('#') == std::string::npos) return std::nullopt;
  while (text.find('#') != std::string::npos) text = common::TrimControl(text.substr(text.find('#') + 1));
  // "page#" or "page#  " leaves nothing, which is no command either.
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<common::Json> DecryptCommand(const std::string& commandText, const std::string& key,
                                           const common::TCipherSettings& cipher) {
  try {
    // A wrong key, bad cipher text, invalid JSON or a non-object all end as nullopt; the exception
    // is swallowed.
    common::Json command = common::ParseJson(common::DecryptText(commandText, key, cipher));
    if (command.is_object()) return command;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

TUpdateListReply ParseUpdateListReply(const std::string& reply) {
  TUpdateListReply out;
  common::Json r = common::ParseJson(reply);
  if (!r.is_object()) throw std::runtime_error("the reply is not a JSON object");
  // A missing or non-integer RetCode counts as -1 and so as a refusal, whose RetMsg text the
  // caller shows to the user.
  if (RetCode(r) < 0) {
    out.Refused = true;
    out.Message = common::MemberText(r, "RetMsg");
    return out;
  }
  // RetMsg is itself JSON text and is parsed a second time; an unexpected shape throws instead of
  // yielding a partial list.
  common::Json result = common::ParseJson(common::MemberText(r, "RetMsg"));
  if (!result.is_object() || !result.contains("UpdateList") || !result["UpdateList"].is_array())
    throw std::runtime_error("the reply holds no UpdateList array");
  for (const auto& row : result["UpdateList"]) {
    if (!row.is_object() || !row.contains("rowinfo") || !row["rowinfo"].is_string())
      throw std::runtime_error("an UpdateList element without rowinfo text");
    // Only the rowinfo text is kept; it is a list line in the comma-separated form SplitListLine
    // reads.
    out.Lines.push_back(row["rowinfo"].get<std::string>());
  }
  return out;
}

void TfrmMain::wbVuzovAVIBrowserBeforeNavigate2(const std::string& url) {
  // 1-2. Busy: the file check after the log-on request, or a command or the client.
  if (FAfterLoadingWebsite && IsReadingCRC()) {
    view_.ShowMessage("正在检查程序文件，请稍后操作。");
    return;
  }
  if (FIsLanching) {
    view_.ShowMessage("启动软件中，请不要重复点击登录。");
    return;
  }
  // FIsLanching blocks a second command while one is handled or the client runs; every path that
  // does not start the client sets it back to false.
  FIsLanching = true;  // 3.
  // 4-5. The text after the last "#".
  std::optional<std::string> text = CommandTextOf(url);
  if (!text) {
    FIsLanching = false;
    return;
  }
  try {
    // HandlePageCommand may throw from MemberText or WriteServerPort; the catch releases the guard
    // so the user can try again.
    HandlePageCommand(*text);
  } catch (const std::exception& e) {
    // A command that lacks a value a step needs, or whose values make a step fail.
    FIsLanching = false;
    common::WriteLog(std::string("页面命令->Exception->") + e.what());
    view_.ShowMessage("处理登录命令失败，请稍后再试。");
  }
}

void TfrmMain::HandlePageCommand(const std::string& commandText) {
  // 6. Decrypt and parse; anything else is dropped silently.
  std::optional<common::Json> decrypted = DecryptCommand(commandText, settings_.PageCommandKey, settings_.Cipher);
  // Text that does not decrypt to a JSON object is dropped without a message.
  if (!decrypted) {
    FIsLanching = false;
    return;
  }
  common::Json& command = *decrypted;
  // 7. A tester's machine starts the client at once.
  if (common::IsSettingTrue(ReadConfigValue("CloudTester"))) {
    WriteServerPort(command);
    RunTorvelStd(command);
    return;
  }
  // 8-12. The update list.
  if (!FetchUpdateList(command)) return;
  // 13. The entries to fetch.
  update::TUpdateFileList entries = BuildEntries(common::MemberText(command, "DownLoadUrl"));
  // 14. The update dialog.
  if (!entries.empty() && view_.ShowUpdateDialog(entries, FLocalCRC) != update::mrOk) {
    FIsLanching = false;
    return;
  }
  // 15-16. Port and client start.
  WriteServerPort(command);
  RunTorvelStd(command);
}

bool TfrmMain::FetchUpdateList(const common::Json& command) {
  bool saved = false;
  const std::string downLoadUrl = common::MemberText(command, "DownLoadUrl");
  // The list name is appended to DownLoadUrl before encoding; the random suffix goes on
  // afterwards, so it stays as written.
  const std::string listAddress = common::UrlEncodeAddress(downLoadUrl + common::MemberText(command, "FileList")) +
                                  "?randomkey=" + common::MakeRandomKey(4);
  common::TDownloadOptions plain;
  plain.ConnectTimeoutMs = settings_.ListTimeoutMs;
  plain.StallTimeoutMs = settings_.ListTimeoutMs;
  // One timeout bounds both connecting and a stalled transfer; a failed open falls back to the
  // gateway.
  if (auto stream = common::OpenBlockingStream(listAddress, plain)) {
    // The list's encoding is remembered so UpdateList.txt is saved the same way.
    TListText list = DecodeListText(stream->ReadAll());
    FUpdateList = std::move(list.Lines);
    listEncoding_ = list.Encoding;
  } else {
    // 10. The gateway instead.
    common::Json request = common::Json::object();
    request["MethodName"] = kGatewayUpdateMethod;
    request["ErpVersion"] = OptionalText(command, "VersionNo");
    common::THttpProcessCommon* gateway = settings_.Gateway;
    // Without a gateway the reply is empty, the same as when the gateway sends nothing.
    std::string reply = gateway ? gateway->PostProcess(gateway->SKTorvelNewUrl(), common::JsonText(request), settings_.GatewayKey) : "";
    if (!reply.empty()) {
      FUpdateList.clear();
      TUpdateListReply parsed;
      try {
        // A malformed reply and a refusal both end with a message and a log line, and the guard is
        // released before returning.
        parsed = ParseUpdateListReply(reply);
      } catch (const std::exception& e) {
        FIsLanching = false;
        view_.ShowMessage("获取更新文件信息失败，请稍后再试。");
        common::WriteLog(std::string("获取更新文件信息失败->Exception->") + e.what());
        return false;
      }
      if (parsed.Refused) {
        FIsLanching = false;
        view_.ShowMessage(parsed.Message);
        common::WriteLog("获取更新文件信息失败->Error->" + parsed.Message);
        return false;
      }
      FUpdateList = std::move(parsed.Lines);
    }
  }
  // 11. Saved whole, before any filtering.
  if (!FUpdateList.empty()) {
    const std::string path = FRootPath + "UpdateList.txt";
    // The whole list, including lines BuildUpdateEntries will skip, is written in the recorded
    // encoding; the next start's file check reads this file.
    if (platform::WriteFileAtomically(path, EncodeListText(FUpdateList, listEncoding_))) {
      saved = true;
    } else {
      FIsLanching = false;
      common::WriteLog("保存更新文件信息失败->Exception->Unable to write to " + path);
    }
  }
  // 12.
  if (!saved) {
    // An empty list and a failed save both reach the user as a failed connection.
    FIsLanching = false;
    view_.ShowMessage("连接更新服务器失败，请稍后再试。");
    return false;
  }
  return true;
}

update::TUpdateFileList BuildUpdateEntries(const std::vector<std::string>& lines, const std::string& root,
                                           const std::string& downloadUrl, const std::string& exclusions,
                                           const TLocalFileCrc& localCrc) {
  update::TUpdateFileList entries;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    TListLine f;
    if (!SplitListLine(line, f)) continue;
    if (!IsPlainRelativePath(f.Path)) continue;
    const std::string full = ClientPathOf(root, f.Path);
    const bool exists = platform::FileExists(full);
    // Exclusions match as the substring "path;", so "a.dll;b.dll;" excludes an existing a.dll; an
    // excluded file that is missing is still fetched.
    if (exists && !exclusions.empty() && exclusions.find(f.Path + ";") != std::string::npos) continue;

    auto e = std::make_unique<update::TUpdateFileInfo>();
    e->FileRelativeName = f.Path;
    e->FileName = platform::BaseName(full);
    e->FilePath = platform::DirName(full) + "/";
    std::string urlPath = f.Path;
    for (auto& c : urlPath)
      if (c == '\\') c = '/';
    // Backslashes become "/" only in the address; every file but 7z.dll, matched without case, is
    // fetched as path + ".7z".
    e->FileUrl = common::UrlEncodeAddress(downloadUrl + urlPath) + (EqualNoCase(f.Path, "7z.dll") ? "" : ".7z");
    char* end = nullptr;
    long op = std::strtol(f.Operation.c_str(), &end, 10);
    // Operation must be a whole decimal integer within 32 bits; "", "1x" or an out-of-range number
    // becomes 0.
    e->Operation = !f.Operation.empty() && *end == '\0' && op >= INT32_MIN && op <= INT32_MAX ? static_cast<int32_t>(op) : 0;
    e->FileCRC = f.Crc;

    // A missing file is always needed and an existing one with a nonzero Operation never is;
    // otherwise it is needed when no CRC is known for its exact path or the CRC differs ignoring
    // case, so "ab12" against "AB12" is not needed.
    bool needed;
    if (!exists) {
      needed = true;
    } else if (e->Operation != 0) {
      needed = false;
    } else {
      auto it = localCrc.find(f.Path);
      needed = it == localCrc.end() || !EqualNoCase(it->second, e->FileCRC);
    }
    if (needed) entries.push_back(std::move(e));
  }
  return entries;
}

update::TUpdateFileList TfrmMain::BuildEntries(const std::string& downloadUrl) const {
  // Exclusions come from the CloudExcludeFile setting and the CRCs from the start-up file check.
  return BuildUpdateEntries(FUpdateList, FRootPath, downloadUrl, ReadConfigValue("CloudExcludeFile"), FLocalCRC);
}

void TfrmMain::WriteServerPort(const common::Json& command) {
  const std::string path = FRootPath + common::kConfigFile;
  try {
    // A missing PortNo or a failed write is rethrown with a prefix, so the page-command handler
    // logs it and shows its failure message.
    common::WriteSettingsValue(path, "SERVERPORT", common::MemberText(command, "PortNo"));
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("SERVERPORT->") + e.what());
  }
}

std::string TfrmMain::StartPayload(common::Json& command) const {
  // These members are removed from the caller's command, which is changed in place; every other
  // member passes on to the client.
  for (const char* key : {"DownLoadUrl", "UserPass", "PubVersion", "PortNo", "VersionNo", "AppName", "FileList", "RandomStr"})
    command.erase(key);
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  // Milliseconds since the epoch modulo 1000 give the fraction that to_time_t drops.
  int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local;
  localtime_r(&secs, &local);
  command["NowTime"] = DaysSince1899(local, ms);
  command["CloundLoginHandle"] = static_cast<uint32_t>(getpid());  // SIGTERM to it closes the launcher
  // The flags are texts, not JSON booleans: "True"/"False" and "1"/"0".
  command["CloudPubNormal"] = settings_.IsLocalSession ? "True" : "False";
  command["CloudPubQuery"] = settings_.IsQueryEdition ? "1" : "0";
  return common::EncryptText(common::JsonText(command), settings_.PageCommandKey, settings_.Cipher);
}

void TfrmMain::RunTorvelStd(common::Json& command) {
  const std::string appName = OptionalText(command, "AppName");
  const std::string payload = StartPayload(command);
  pid_t pid = -1;
  // An AppName that is absolute or contains ".." is never started and leads to the failure message
  // below.
  if (IsPlainRelativePath(appName)) pid = platform::StartProgram(ClientPath(appName), {payload}, FRootPath);
  // The guard stays set while the client runs and is cleared by OnClientExited.
  FIsLanching = pid > 0;
  if (pid > 0) {
    // The wait runs in the background and its callback posts to the UI thread; the weak pointer
    // skips it when the window is already gone.
    std::weak_ptr<TfrmMain*> alive = alive_;
    platform::UiDispatcher* ui = settings_.Dispatcher;
    platform::WaitInBackground(pid, [alive, ui] {
      ui->Post([alive] {
        if (auto w = alive.lock()) (*w)->OnClientExited();
      });
    });
    view_.Minimize();
  } else {
    view_.ShowMessage("启动软件失败，请尝试以管理员身份启动zuz。");
  }
}

}  // namespace shell
