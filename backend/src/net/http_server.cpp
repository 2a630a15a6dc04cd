#include "net/http_server.h"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tessiv::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
constexpr auto kTupleAwaitable = asio::as_tuple(asio::use_awaitable);

HttpRequest ToPlainRequest(const http::request<http::string_body>& req, std::string remote) {
  HttpRequest out;
  out.method = std::string(req.method_string());
  out.target = std::string(req.target());
  out.remote_address = std::move(remote);
  out.headers.reserve(std::distance(req.begin(), req.end()));
  for (const auto& field : req) {
    std::string name(field.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers.emplace_back(std::move(name), std::string(field.value()));
  }
  out.body = req.body();
  return out;
}

http::response<http::string_body> ToBeastResponse(HttpResponse&& plain, unsigned version,
                                                  bool keep_alive) {
  http::response<http::string_body> res;
  res.version(version);
  res.result(static_cast<unsigned>(plain.status));
  res.set(http::field::server, "tessiv");
  for (auto& [name, value] : plain.headers) res.set(name, value);
  res.body() = std::move(plain.body);
  res.keep_alive(keep_alive);
  res.prepare_payload();
  return res;
}

}  // namespace

class HttpServer::Impl {
 public:
  Impl(ServerOptions options, HttpHandler handler, RequestObserver observer)
      : options_(std::move(options)),
        handler_(std::move(handler)),
        observer_(std::move(observer)),
        io_(options_.threads),
        acceptor_(io_) {}

  bool Listen(std::string* error) {
    boost::system::error_code ec;
    auto address = asio::ip::make_address(options_.address, ec);
    if (ec) {
      *error = "invalid listen address '" + options_.address + "'";
      return false;
    }
    tcp::endpoint endpoint(address, options_.port);
    const std::string where = options_.address + ":" + std::to_string(options_.port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (ec == asio::error::address_in_use) {
      *error = "port " + std::to_string(options_.port) + " is already in use on " +
               options_.address + "; stop the other program or choose another port";
      return false;
    }
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      *error = "cannot listen on " + where + ": " + ec.message();
      return false;
    }
    port_ = acceptor_.local_endpoint().port();
    return true;
  }

  uint16_t Port() const { return port_; }

  void Start() {
    Spawn();
    for (int i = 0; i < std::max(1, options_.threads); ++i) {
      threads_.emplace_back([this] { io_.run(); });
    }
  }

  void Run(bool handle_signals) {
    std::unique_ptr<asio::signal_set> signals;
    if (handle_signals) {
      signals = std::make_unique<asio::signal_set>(io_, SIGINT, SIGTERM);
      signals->async_wait([this](const boost::system::error_code& ec, int) {
        if (!ec) Stop();
      });
    }
    Spawn();
    for (int i = 1; i < options_.threads; ++i) {
      threads_.emplace_back([this] { io_.run(); });
    }
    io_.run();
    Join();
  }

  void Stop() {
    if (stopping_.exchange(true)) return;
    asio::post(io_, [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      std::lock_guard lock(sessions_mutex_);
      for (auto* socket : sessions_) {
        socket->shutdown(tcp::socket::shutdown_both, ignored);
        socket->close(ignored);
      }
    });
    // Connections that are mid-request finish on their own; a stuck one gets
    // two seconds before the loop is stopped under it.
    stop_timer_ = std::thread([this] {
      std::unique_lock lock(stop_mutex_);
      if (!stop_cv_.wait_for(lock, std::chrono::seconds(2), [this] { return joined_; })) {
        io_.stop();
      }
    });
  }

  void Join() {
    for (auto& t : threads_) {
      if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    }
    threads_.clear();
    {
      std::lock_guard lock(stop_mutex_);
      joined_ = true;
    }
    stop_cv_.notify_all();
    io_.stop();
    if (stop_timer_.joinable()) stop_timer_.join();
  }

  ~Impl() {
    Stop();
    Join();
  }

 private:
  void Spawn() { asio::co_spawn(io_, AcceptLoop(), asio::detached); }

  asio::awaitable<void> AcceptLoop() {
    while (!stopping_) {
      auto [ec, socket] = co_await acceptor_.async_accept(asio::make_strand(io_), kTupleAwaitable);
      if (ec) {
        if (stopping_ || ec == asio::error::operation_aborted) co_return;
        continue;  // Transient accept failure (e.g. EMFILE); keep serving.
      }
      asio::co_spawn(socket.get_executor(), Session(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> Session(tcp::socket socket) {
    boost::system::error_code ignored;
    std::string remote = socket.remote_endpoint(ignored).address().to_string();
    beast::tcp_stream stream(std::move(socket));
    {
      std::lock_guard lock(sessions_mutex_);
      sessions_.insert(&stream.socket());
    }
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(options_.body_limit);
      stream.expires_after(std::chrono::seconds(options_.idle_timeout_seconds));
      auto [read_ec, read_bytes] =
          co_await http::async_read(stream, buffer, parser, kTupleAwaitable);
      (void)read_bytes;
      if (read_ec) {
        if (read_ec == http::error::body_limit) {
          HttpResponse too_large{
              413, {{"Content-Type", "text/plain; charset=utf-8"}}, "request body too large\n"};
          auto res = ToBeastResponse(std::move(too_large), 11, false);
          co_await http::async_write(stream, res, kTupleAwaitable);
        }
        break;
      }
      auto req = parser.release();
      const auto started = std::chrono::steady_clock::now();
      HttpResponse plain;
      HttpRequest request = ToPlainRequest(req, remote);
      try {
        plain = handler_(request);
      } catch (const std::exception& e) {
        plain =
            HttpResponse{500, {{"Content-Type", "text/plain; charset=utf-8"}}, "internal error\n"};
      }
      const bool keep_alive = req.keep_alive() && !stopping_;
      const int status = plain.status;
      auto res = ToBeastResponse(std::move(plain), req.version(), keep_alive);
      if (req.method() == http::verb::head) res.body().clear();
      const std::size_t bytes = res.body().size();
      if (observer_) {
        RequestRecord record{
            remote,
            request.method,
            request.target,
            status,
            bytes,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count()};
        observer_(record);
      }
      auto [write_ec, written] = co_await http::async_write(stream, res, kTupleAwaitable);
      (void)written;
      if (write_ec || !keep_alive) break;
    }
    {
      std::lock_guard lock(sessions_mutex_);
      sessions_.erase(&stream.socket());
    }
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  ServerOptions options_;
  HttpHandler handler_;
  RequestObserver observer_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
  std::thread stop_timer_;
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool joined_ = false;
  std::mutex sessions_mutex_;
  std::set<tcp::socket*> sessions_;
};

HttpServer::HttpServer(ServerOptions options, HttpHandler handler, RequestObserver observer)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler), std::move(observer))) {}
HttpServer::~HttpServer() = default;
bool HttpServer::Listen(std::string* error) { return impl_->Listen(error); }
uint16_t HttpServer::Port() const { return impl_->Port(); }
void HttpServer::Start() { impl_->Start(); }
void HttpServer::Run(bool handle_signals) { impl_->Run(handle_signals); }
void HttpServer::Stop() { impl_->Stop(); }

}  // namespace tessiv::net
