// A loopback HTTPS server for tests of the HTTP client, on OpenSSL: a certificate
// authority made for the run signs the server's certificate (for 127.0.0.1), and each
// path answers as its handler says, so a test can send a body slowly, hold it, cut it
// short or never answer at all.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

class HttpsServer;

// One request on one connection, as a handler sees it.
class HttpsExchange {
 public:
  HttpsExchange(void* ssl, int fd, std::string path, HttpsServer* server)
      : ssl_(ssl), fd_(fd), path_(std::move(path)), server_(server) {}
  const std::string& path() const { return path_; }
  // False once the client has gone.
  bool send(std::string_view bytes);
  bool respond(int status, std::string_view body, const std::string& headers = "");
  // Waits until the client closes the connection (true) or `limit` passes (false).
  bool waitForClose(std::chrono::milliseconds limit);

 private:
  void* ssl_;
  int fd_;
  std::string path_;
  HttpsServer* server_;
};

class HttpsServer {
 public:
  using Handler = std::function<void(HttpsExchange&)>;
  // Makes the authority and the server's certificate; the authority's PEM goes into
  // `folder` for the client to trust.
  explicit HttpsServer(const std::filesystem::path& folder);
  ~HttpsServer();  // ends every connection and joins its thread
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;  // https://127.0.0.1:port + path
  const std::filesystem::path& caFile() const { return caFile_; }
  void route(const std::string& path, Handler h);

  // Connections that have ended because the client closed them.
  int closedByClient() const { return closedByClient_; }
  // Waits until closedByClient() reaches `n`.
  bool waitClosedByClient(int n, std::chrono::milliseconds limit);

 private:
  friend class HttpsExchange;
  void acceptLoop();
  void serve(int fd);

  struct Tls;
  std::unique_ptr<Tls> tls_;
  std::filesystem::path caFile_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex m_;
  std::condition_variable changed_;
  std::map<std::string, Handler> routes_;
  std::vector<int> open_;  // sockets being served, shut down when the server stops
  std::vector<std::thread> threads_;
  std::atomic<int> closedByClient_{0};
  std::thread acceptor_;
};

// A port on 127.0.0.1 that takes TCP connections and never answers on them.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (taken and let go again).
int closedPort();

}  // namespace test_support
