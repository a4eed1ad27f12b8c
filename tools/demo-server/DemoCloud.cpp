#include "tools/demo-server/DemoCloud.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "common/JsonText.h"
#include "common/uAESCommon.h"
#include "platform/FileUtil.h"

namespace democloud {
namespace {

// Escapes <, >, & and " for HTML text and double-quoted attributes; every other byte, including
// UTF-8 sequences, is copied unchanged.
std::string Html(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Wraps body in a complete UTF-8 page with a fixed stylesheet; only the title is escaped here, so
// callers escape any received text in body with Html themselves.
std::string Page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + Html(title) +
         "</title><style>body{font-family:sans-serif;margin:2em;background:#f4f7f2}"
         "table{border-collapse:collapse}td,th{border:1px solid #999;padding:4px 10px;text-align:left}"
         "h1{color:#2d6a2d}</style></head><body>" +
         body + "</body></html>";
}

}  // namespace

TDemoCloud::TDemoCloud(TDemoOptions options)
    : options_(std::move(options)), deploy_(platform::LoadDeployment(options_.DeployFile)) {
  // Each handler is registered under both the plain path and the /test/ prefix, so either address
  // reaches the same code.
  auto logOn = [this](const httplib::Request& req, httplib::Response& res) { LogOnPage(req, res); };
  server_.Get("/LogOn.vspx", logOn);
  server_.Get("/test/LogOn.vspx", logOn);
  auto gateway = [this](const httplib::Request& req, httplib::Response& res) { Gateway(req, res); };
  server_.Post("/SKTorvelNew/GateWay", gateway);
  server_.Post("/test/SKTorvelNew/GateWay", gateway);
  if (!options_.FilesDir.empty()) {
    // With a throttle, files go through a regex route and ServeFile, which trickles them; without
    // one, httplib's mount point serves the folder directly, and a folder it cannot mount stops
    // construction.
    if (options_.ThrottleKiBps > 0) {
      server_.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string rel = req.matches[1];
        if (rel.find("..") != std::string::npos) {
          res.status = 404;
          return;
        }
        ServeFile(options_.FilesDir + "/" + rel, res);
      });
    } else if (!server_.set_mount_point("/files", options_.FilesDir)) {
      throw std::runtime_error("cannot serve " + options_.FilesDir);
    }
  }
  if (!options_.LauncherFile.empty())
    server_.Get("/launcher/TorvelVuzovAVI", [this](const httplib::Request&, httplib::Response& res) {
      ServeFile(options_.LauncherFile, res);
    });
  // Only downloads under /files/ and /launcher/ are logged here, as "GET path status"; the log-on
  // and gateway handlers print their own lines through Say.
  server_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    if (req.path.rfind("/files/", 0) == 0 || req.path.rfind("/launcher/", 0) == 0)
      Say("GET " + req.path + " " + std::to_string(res.status));
  });
}

void TDemoCloud::ServeFile(const std::string& path, httplib::Response& res) {
  auto bytes = platform::ReadWholeFile(path);
  if (!bytes) {
    res.status = 404;
    return;
  }
  if (options_.ThrottleKiBps <= 0) {
    res.set_content(*bytes, "application/octet-stream");
    return;
  }
  // A slow line: a tenth of the rate every 100 ms.
  auto body = std::make_shared<std::string>(std::move(*bytes));
  // Bytes sent per 100 ms tick: a tenth of the per-second rate, plus one so it is never zero. At
  // 100 KiB/s this is 100*1024/10+1 = 10241 bytes, so a 1 MiB file takes 103 ticks.
  size_t step = static_cast<size_t>(options_.ThrottleKiBps) * 1024 / 10 + 1;
  // The shared pointer keeps the bytes alive inside the provider after this function returns; each
  // call writes at most one step, starting at the offset httplib asks for.
  res.set_content_provider(body->size(), "application/octet-stream", [body, step](size_t offset, size_t, httplib::DataSink& sink) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sink.write(body->data() + offset, std::min(step, body->size() - offset));
    return true;
  });
}

std::string TDemoCloud::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Builds the start command the client receives: DownLoadUrl points at this server's /files/ route,
// AppName comes from the options, and the other fields are fixed demo values, all encrypted with
// PageCommandKey.
std::string TDemoCloud::PageCommand() const {
  common::Json c = common::Json::object();
  c["DownLoadUrl"] = BaseUrl() + "/files/";
  c["FileList"] = "UpdateList.txt";
  c["VersionNo"] = "1.0.0";
  c["PortNo"] = "8090";
  c["AppName"] = options_.ClientApp;
  c["UserPass"] = "演示密码";
  c["PubVersion"] = "1";
  c["RandomStr"] = "demo";
  c["UserName"] = "张三";
  c["AccountName"] = "青禾贸易有限公司";
  c["ServerName"] = "demo-cloud";
  return common::EncryptText(common::JsonText(c), deploy_.PageCommandKey, {deploy_.CipherInitVector, deploy_.DefaultCipherKey});
}

// Decrypts the POST body with GatewayKey, dispatches on MethodName and answers with an encrypted
// object of RetCode and RetMsg, where a successful RetMsg is itself JSON text. A body that fails
// to decrypt or parse gets 400 with no body; an unknown method still gets an encrypted reply with
// RetCode -1.
void TDemoCloud::Gateway(const httplib::Request& req, httplib::Response& res) {
  common::TCipherSettings cipher{deploy_.CipherInitVector, deploy_.DefaultCipherKey};
  std::string request;
  common::Json reply = common::Json::object();
  try {
    request = common::DecryptText(req.body, deploy_.GatewayKey, cipher);
    common::Json r = common::ParseJson(request);
    std::string method = r.value("MethodName", std::string());
    Say("GATEWAY " + request);
    if (method == "razedazu.api.cloudappinfo") {
      common::Json info = common::Json::object();
      info["AppVersion"] = options_.LauncherVersion;
      info["DownLoadUrl"] = BaseUrl() + "/launcher/TorvelVuzovAVI";
      reply["RetCode"] = 0;
      reply["RetMsg"] = common::JsonText(info);
    } else if (method == "razedazu.api.clouderpupdateinfo") {
      auto list = options_.FilesDir.empty() ? std::nullopt : platform::ReadWholeFile(options_.FilesDir + "/UpdateList.txt");
      if (!list) {
        reply["RetCode"] = -1;
        reply["RetMsg"] = "没有可用的更新列表。";
      } else {
        common::Json rows = common::Json::array();
        // Drops a leading UTF-8 byte order mark, then splits on CR and LF alike and skips empty
        // lines: "a\r\nb" yields "a", an empty piece between \r and \n, and "b", giving
        // [{"rowinfo":"a"},{"rowinfo":"b"}].
        std::string text = list->rfind("\xEF\xBB\xBF", 0) == 0 ? list->substr(3) : *list;
        size_t i = 0;
        while (i < text.size()) {
          size_t e = text.find_first_of("\r\n", i);
          std::string line = text.substr(i, e == std::string::npos ? std::string::npos : e - i);
          if (!line.empty()) rows.push_back(common::Json{{"rowinfo", line}});
          if (e == std::string::npos) break;
          i = e + 1;
        }
        reply["RetCode"] = 0;
        reply["RetMsg"] = common::JsonText(common::Json{{"UpdateList", rows}});
      }
    } else {
      reply["RetCode"] = -1;
      reply["RetMsg"] = "未知的方法：" + method;
    }
  } catch (const std::exception& e) {
    Say(std::string("GATEWAY-REFUSED ") + e.what());
    res.status = 400;
    return;
  }
  res.set_content(common::EncryptText(common::JsonText(reply), deploy_.GatewayKey, cipher), "text/plain");
}

void TDemoCloud::Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Shows the decrypted log-on record as a table, with a button that hands the client its start
// command. A missing Param gets 400 with an error page, and so does one that fails to decrypt with
// LogOnParamKey or is not a JSON object.
void TDemoCloud::LogOnPage(const httplib::Request& req, httplib::Response& res) {
  common::TCipherSettings cipher{deploy_.CipherInitVector, deploy_.DefaultCipherKey};
  if (!req.has_param("Param")) {
    Say("LOGON-REFUSED missing Param");
    res.status = 400;
    res.set_content(Page("登录失败", "<h1>登录失败</h1><p>请求中没有 Param 参数。</p>"), "text/html; charset=utf-8");
    return;
  }
  std::string record;
  common::Json parsed;
  try {
    record = common::DecryptText(req.get_param_value("Param"), deploy_.LogOnParamKey, cipher);
    parsed = common::ParseJson(record);
    if (!parsed.is_object()) throw std::runtime_error("not a JSON object");
  } catch (const std::exception& e) {
    Say(std::string("LOGON-REFUSED ") + e.what());
    res.status = 400;
    res.set_content(Page("登录失败", "<h1>登录失败</h1><p>Param 无法解密：" + Html(e.what()) + "</p>"),
                    "text/html; charset=utf-8");
    return;
  }
  Say("LOGON " + record);
  std::string rows;
  // String values are shown as they are and any other value as its JSON text, both escaped.
  for (auto it = parsed.begin(); it != parsed.end(); ++it)
    rows += "<tr><th>" + Html(it.key()) + "</th><td>" + Html(it->is_string() ? it->get<std::string>() : common::JsonText(*it)) +
            "</td></tr>";
  std::string user = parsed.value("UserName", std::string());
  // The button navigates to "#" + the encrypted command; --autostart presses it by itself.
  std::string script = "<script>var cmd=" + common::JsonString(PageCommand()) +
                       ";function startClient(){location.hash=cmd.replace(/\\s/g,'');}";
  // Each comma-separated entry of Autostart adds one timer, its seconds times 1000: "3,5,12" gives
  // timers at 3000, 5000 and 12000 ms. Each timer clears the hash before startClient sets it, so
  // the same command counts as a new hash value every time.
  std::string at = options_.Autostart;
  for (size_t p = 0; !at.empty() && p <= at.size();) {
    size_t e = at.find(',', p);
    std::string secs = at.substr(p, e == std::string::npos ? std::string::npos : e - p);
    script += "setTimeout(function(){location.hash='';startClient();}," + std::to_string(std::atof(secs.c_str()) * 1000) + ");";
    if (e == std::string::npos) break;
    p = e + 1;
  }
  script += "</script>";
  res.set_content(Page("青禾云商账 · 云端", "<h1>欢迎，" + Html(user) + "</h1><p>登录器已自动登录。收到的登录信息：</p><table>" +
                                           rows + "</table><p><button id=\"start\" onclick=\"startClient()\" style=\"font-size:18px;padding:8px 24px\">启动客户端</button></p>" + script),
                  "text/html; charset=utf-8");
}

// Port > 0 binds exactly that port; anything else lets the system pick one, and either failure
// throws. port_ is stored before listen_after_bind blocks serving, so handlers can use BaseUrl.
bool TDemoCloud::Listen() {
  int port = options_.Port > 0 ? (server_.bind_to_port("127.0.0.1", options_.Port) ? options_.Port : -1)
                               : server_.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.Port));
  port_ = port;
  Say("LISTENING http://127.0.0.1:" + std::to_string(port));
  return server_.listen_after_bind();
}

}  // namespace democloud
