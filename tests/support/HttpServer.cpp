#include "tests/support/HttpServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace testsupport {

HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()) {}

HttpServer::HttpServer(const std::string& certPem, const std::string& keyPem)
    : server_(std::make_unique<httplib::SSLServer>(certPem.c_str(), keyPem.c_str())), tls_(true) {
  // is_valid is false when the certificate or key could not be loaded.
  if (!server_->is_valid()) throw std::runtime_error("TLS server could not load its certificate");
}

void HttpServer::Start() {
  // bind_to_any_port picks a free port and returns it, or a non-positive value on failure.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a test server");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits at most 500 × 2 ms, about one second, for listening to begin. The loop ends quietly if
  // it never does.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

HttpServer::~HttpServer() {
  // stop makes listen_after_bind return, so the join below can finish.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string HttpServer::Url(const std::string& path, const std::string& host) const {
  return std::string(tls_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_) + path;
}

namespace {
void Run(const std::string& cmd) {
  // Output is discarded, and any non-zero exit throws with the command in the message.
  if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}
}  // namespace

TestPki::TestPki(const std::string& d) {
  caCert = d + "/ca.pem";
  serverCert = d + "/server.pem";
  serverKey = d + "/server.key";
  wrongHostCert = d + "/wrong.pem";
  wrongHostKey = d + "/wrong.key";
  Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TestCA -keyout " + d + "/ca.key -out " + caCert +
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
  auto leaf = [&](const std::string& name, const std::string& san, const std::string& cert, const std::string& key) {
    Run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + name + " -keyout " + key + " -out " + d + "/" + name + ".csr");
    std::string ext = d + "/" + name + ".ext";
    std::ofstream(ext) << "subjectAltName=" << san << "\nextendedKeyUsage=serverAuth\n";
    Run("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + caCert + " -CAkey " + d + "/ca.key -CAcreateserial -days 2 -out " +
        cert + " -extfile " + ext);
  };
  leaf("localhost", "DNS:localhost,IP:127.0.0.1", serverCert, serverKey);
  leaf("wrong", "DNS:wrong.example", wrongHostCert, wrongHostKey);
}

int ClosedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A zeroed port asks the kernel for any free port, which getsockname then reports.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(s);  // bound, never listened, now closed: connections are refused
  return port;
}

}  // namespace testsupport
