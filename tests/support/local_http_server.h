#pragma once
// A real HTTP server on 127.0.0.1 for the tests of the HTTP client and its users.
//
//   test::LocalHttpServer server([](httplib::Server& s) {
//     s.Get("/doc", [](const httplib::Request&, httplib::Response& r) { r.set_content("{}",
//     "application/json"); });
//   });
//   engine::Http::GetText(server.Url("/doc"), ...);
//
// Routes are set before the server starts listening. A handler may hold its answer
// back with WaitForRelease(); Release() (or the destructor) lets every such handler go.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace test {

class LocalHttpServer {
 public:
  explicit LocalHttpServer(const std::function<void(httplib::Server&, LocalHttpServer&)>& routes) {
    routes(server_, *this);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the local HTTP server could not bind a port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that is already in its accept loop.
    for (int i = 0; i < 5000 && !server_.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  explicit LocalHttpServer(const std::function<void(httplib::Server&)>& routes)
      : LocalHttpServer([&](httplib::Server& s, LocalHttpServer&) { routes(s); }) {}
  ~LocalHttpServer() {
    Release();
    server_.stop();
    thread_.join();
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }

  // Called from a handler: blocks until Release(), at most `limit`.
  void WaitForRelease(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    arrived_ = true;
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, limit, [this] { return released_; });
  }
  // Whether a handler has reached WaitForRelease.
  bool RequestArrived() const { return arrived_.load(); }
  void Release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  std::atomic<bool> arrived_{false};
};

// A loopback port that nothing listens on: connections to it are refused.
inline int ClosedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  int port = ntohs(addr.sin_port);
  ::close(fd);  // bound but never listened on, then closed: nothing answers there
  return port;
}

// A loopback port that accepts connections and never answers: the kernel completes
// each handshake into the listen queue, and nobody ever reads the request.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("the silent server could not listen");
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace test
