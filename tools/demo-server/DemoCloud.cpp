#include "tools/demo-server/DemoCloud.h"

#include <cstdio>

#include "common/JsonText.h"
#include "common/uAESCommon.h"

namespace democloud {
namespace {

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
  server_.Get("/LogOn.vspx", [this](const httplib::Request& req, httplib::Response& res) { LogOnPage(req, res); });
}

void TDemoCloud::Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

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
  for (auto it = parsed.begin(); it != parsed.end(); ++it)
    rows += "<tr><th>" + Html(it.key()) + "</th><td>" + Html(it->is_string() ? it->get<std::string>() : common::JsonText(*it)) +
            "</td></tr>";
  std::string user = parsed.value("UserName", std::string());
  res.set_content(Page("青禾云商账 · 云端", "<h1>欢迎，" + Html(user) + "</h1><p>登录器已自动登录。收到的登录信息：</p><table>" +
                                           rows + "</table>"),
                  "text/html; charset=utf-8");
}

bool TDemoCloud::Listen() {
  int port = options_.Port > 0 ? (server_.bind_to_port("127.0.0.1", options_.Port) ? options_.Port : -1)
                               : server_.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.Port));
  Say("LISTENING http://127.0.0.1:" + std::to_string(port));
  return server_.listen_after_bind();
}

}  // namespace democloud
