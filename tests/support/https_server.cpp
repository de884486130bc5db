/*
 * Serves HTTPS on a loopback port with certificates generated in the constructor. One thread
 * accepts connections and starts another for each, which does the TLS handshake, reads one request
 * head, looks its path up in the routes and lets the handler answer through an HttpsExchange. A
 * mutex guards the routes and the list of open sockets. Finished threads stay listed until the
 * destructor joins them.
 */
#include "tests/support/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace test_support {

namespace {

struct Free {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(X509* x) const { X509_free(x); }
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using CertPtr = std::unique_ptr<X509, Free>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test HTTPS server: ") + what);
}

// The context names both certificates because "hash" and "keyid:always" are computed from them:
// the subject's public key must already be set, and the issuer must already carry its key
// identifier. X509_add_ext stores a copy, so ext is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value);
  require(ext && X509_add_ext(cert, ext, -1), "certificate extension");
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by `issuerKey` (itself when `issuer` is null).
CertPtr makeCertificate(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuerKey, long serial) {
  CertPtr cert(X509_new());
  X509* x = cert.get();
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  require(X509_set_version(x, 2) && ASN1_INTEGER_set(X509_get_serialNumber(x), serial), "certificate");
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name),
                             -1, -1, 0);
  X509_set_issuer_name(x, X509_get_subject_name(issuer ? issuer : x));
  X509* signer = issuer ? issuer : x;
  addExtension(x, signer, NID_subject_key_identifier, "hash");
  if (!issuer) {
    addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(x, signer, NID_ext_key_usage, "serverAuth");
    // The URL holds an address, so a client's host check looks for an IP entry here, not at the
    // common name.
    addExtension(x, signer, NID_subject_alt_name, "IP:127.0.0.1");
  }
  // Signing comes last because the signature covers everything set above.
  require(X509_sign(x, issuerKey, EVP_sha256()) > 0, "signing");
  return cert;
}

int listenOnLoopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  require(fd >= 0, "socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port is still zero here, so the kernel picks a free one and getsockname reads it back.
  require(bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(fd, 16) == 0, "listen");
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// The request's head, up to its blank line; empty when the client sent none.
std::string readHead(SSL* ssl) {
  std::string head;
  char buf[1024];
  // The whole head is searched after each read because the blank line can straddle two reads. From
  // 16384 bytes on the loop gives up and returns what it has.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return {};
    head.append(buf, std::size_t(n));
  }
  return head;
}

std::string pathOf(const std::string& head) {
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so substr(4, 2) gives "/a".
  const auto a = head.find(' '), b = head.find(' ', a + 1);
  return a == std::string::npos || b == std::string::npos ? "" : head.substr(a + 1, b - a - 1);
}

}  // namespace

struct HttpsServer::Tls {
  std::unique_ptr<SSL_CTX, Free> ctx;
};

bool HttpsExchange::send(std::string_view bytes) {
  auto* ssl = static_cast<SSL*>(ssl_);
  while (!bytes.empty()) {
    const int n = SSL_write(ssl, bytes.data(), int(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

// Each line in headers must end in \r\n, as the blank line that closes the head follows directly.
bool HttpsExchange::respond(int status, std::string_view body, const std::string& headers) {
  return send("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n" + headers + "\r\n") &&
         send(body);
}

bool HttpsExchange::waitForClose(std::chrono::milliseconds limit) {
  auto* ssl = static_cast<SSL*>(ssl_);
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[256];
    if (SSL_read(ssl, buf, sizeof buf) > 0) continue;
    // The destructor's shutdown of the socket also ends the read, and must not count as the client
    // closing.
    if (server_->stopping_) return false;
    ++server_->closedByClient_;
    server_->changed_.notify_all();
    return true;
  }
  return false;
}

HttpsServer::HttpsServer(const std::filesystem::path& folder) : tls_(std::make_unique<Tls>()) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that went away must not end the test program
  KeyPtr caKey(EVP_EC_gen("P-256")), key(EVP_EC_gen("P-256"));
  require(caKey && key, "key");
  CertPtr ca = makeCertificate(caKey.get(), "Sorvik test authority", nullptr, caKey.get(), 1);
  CertPtr cert = makeCertificate(key.get(), "127.0.0.1", ca.get(), caKey.get(), 2);
  std::filesystem::create_directories(folder);
  caFile_ = folder / "test-ca.pem";
  FILE* f = std::fopen(caFile_.c_str(), "w");
  require(f && PEM_write_X509(f, ca.get()), "writing the authority");
  std::fclose(f);
  tls_->ctx.reset(SSL_CTX_new(TLS_server_method()));
  require(tls_->ctx && SSL_CTX_use_certificate(tls_->ctx.get(), cert.get()) == 1 &&
              SSL_CTX_use_PrivateKey(tls_->ctx.get(), key.get()) == 1,
          "TLS context");
  listener_ = listenOnLoopback(&port_);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// Shutting the listener down wakes the blocked accept. With the acceptor joined first, no new
// socket or thread can appear while the lists are walked. The lock is dropped before the last
// joins because serve needs it to finish.
HttpsServer::~HttpsServer() {
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  {
    std::lock_guard lock(m_);
    for (int fd : open_) shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : threads_) t.join();
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsServer::route(const std::string& path, Handler h) {
  std::lock_guard lock(m_);
  routes_[path] = std::move(h);
}

bool HttpsServer::waitClosedByClient(int n, std::chrono::milliseconds limit) {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, limit, [&] { return closedByClient_ >= n; });
}

void HttpsServer::acceptLoop() {
  while (!stopping_) {
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard lock(m_);
    if (stopping_) {
      close(fd);
      break;
    }
    open_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpsServer::serve(int fd) {
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  SSL* ssl = SSL_new(tls_->ctx.get());
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    const std::string head = readHead(ssl);
    // The handler is copied out so that it runs without the lock; one that holds its body open
    // would otherwise stall route and the other connections.
    Handler h;
    {
      std::lock_guard lock(m_);
      if (auto it = routes_.find(pathOf(head)); it != routes_.end()) h = it->second;
    }
    HttpsExchange x(ssl, fd, pathOf(head), this);
    if (!head.empty() && h) h(x);
    else if (!head.empty()) x.respond(404, "not here");
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  // The descriptor leaves the list and is closed under one lock, so the destructor cannot shut
  // down a number the system has since given to something else.
  std::lock_guard lock(m_);
  std::erase(open_, fd);
  close(fd);
}

// The kernel completes connections into the listen backlog without accept being called, so a
// client connects and then waits.
SilentListener::SilentListener() { fd_ = listenOnLoopback(&port_); }
SilentListener::~SilentListener() { close(fd_); }

// Once the listener is closed, the kernel refuses connections to the port until something binds it
// again.
int closedPort() {
  int port = 0;
  close(listenOnLoopback(&port));
  return port;
}

}  // namespace test_support
