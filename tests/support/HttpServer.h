#pragma once
// A real HTTP(S) server on 127.0.0.1 for tests, on a free port, stopped at the end of the test.
#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace testsupport {

class HttpServer {
 public:
  HttpServer();                                                       // plain HTTP
  HttpServer(const std::string& certPem, const std::string& keyPem);  // HTTPS
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  httplib::Server& server() { return *server_; }
  // Starts listening; call after the handlers are set.
  void Start();
  int port() const { return port_; }
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
};

// A test CA and server certificates made with the openssl command in a folder.
struct TestPki {
  explicit TestPki(const std::string& folder);
  std::string caCert, serverCert, serverKey;          // server cert for 127.0.0.1 and localhost
  std::string wrongHostCert, wrongHostKey;            // signed by the CA for another host name
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();

}  // namespace testsupport
