// GCC 12 at -O3 reports a false -Wmismatched-new-delete where Asio frees a coroutine
// frame it allocated itself.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "net/http_server.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace tessiv::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
constexpr auto kTupleAwaitable = asio::as_tuple(asio::use_awaitable);

// The request line and headers; the body is the caller's to fill.
template <typename Body>
HttpRequest ToPlainRequest(const http::request<Body>& req, std::string remote) {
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

HttpResponse InternalError() {
  return {500, {{"Content-Type", "text/plain; charset=utf-8"}}, "internal error\n"};
}

HttpResponse PlainText(int status, std::string text) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text) + "\n"};
}

// Request line plus headers, and the request line alone: past these a request is
// answered 431 or 414 instead of being read.
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kTargetLimit = 8 * 1024;
// How long a refused connection is still read (and the input dropped) after its answer,
// so that a client still sending gets the answer instead of a reset.
constexpr auto kLinger = std::chrono::seconds(2);

std::string_view FirstLine(const beast::flat_buffer& buffer) {
  const std::string_view data(static_cast<const char*>(buffer.cdata().data()),
                              buffer.cdata().size());
  return data.substr(0, data.find("\r\n"));
}

// "HTTP/" followed by a version number of some other HTTP than 1.0 or 1.1.
bool IsOtherHttpVersion(std::string_view line) {
  const auto space = line.rfind(' ');
  if (space == std::string_view::npos) return false;
  const std::string_view version = line.substr(space + 1);
  if (version.size() < 6 || version.substr(0, 5) != "HTTP/") return false;
  for (char c : version.substr(5)) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
  }
  return true;
}

// The answer to a request the parser refused, or nothing when the client went away
// or fell silent.
std::optional<HttpResponse> RefusalFor(const boost::system::error_code& ec,
                                       const beast::flat_buffer& buffer,
                                       bool request_line_read = true) {
  if (ec == http::error::header_limit) {
    // The parser may have taken the request line already; if not, it is what is left.
    const std::string_view line = FirstLine(buffer);
    if (!request_line_read && (line.size() > kTargetLimit || line.size() == buffer.size())) {
      return PlainText(414, "the request address is too long");
    }
    return PlainText(431, "the request headers are too large");
  }
  if (ec == http::error::body_limit) return PlainText(413, "request body too large");
  if (ec == http::error::bad_version && IsOtherHttpVersion(FirstLine(buffer))) {
    return PlainText(505, "only HTTP/1.0 and HTTP/1.1 are served");
  }
  if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message &&
      ec != http::error::need_more) {
    return PlainText(400, "malformed request: " + ec.message());
  }
  return std::nullopt;
}

// What the parser lets through but this server does not serve.
template <typename Body>
std::optional<HttpResponse> RefusalFor(const http::request<Body>& req) {
  if (req.method() == http::verb::unknown) {
    return PlainText(501, "the method " + std::string(req.method_string()) + " is not served");
  }
  if (req.target().size() > kTargetLimit) return PlainText(414, "the request address is too long");
  if (auto te = req.find(http::field::transfer_encoding); te != req.end()) {
    // Only chunked is served, and it comes exactly once.
    int chunked = 0;
    for (const auto& coding : http::token_list{te->value()}) {
      if (!beast::iequals(coding, "chunked")) {
        return PlainText(501, "the transfer coding " + std::string(coding) + " is not served");
      }
      ++chunked;
    }
    if (chunked != 1) return PlainText(400, "malformed request: bad Transfer-Encoding");
  }
  return std::nullopt;
}

class AnswerSlot;

// Lets answers that arrive from other threads know whether the server still exists. A
// slot's executor refers to the server's io_context, so the server drops the executors of
// the slots still held (by slow handlers) before that context goes away.
struct ServerLife {
  std::mutex mutex;
  bool alive = true;            // Guarded by mutex.
  std::set<AnswerSlot*> slots;  // Guarded by mutex.
  void End();
};

// One request's answer on its way back to its connection. Handlers may answer from any
// thread; `waiter` and the coroutine that waits live on the connection's strand.
struct PendingAnswer {
  std::mutex mutex;
  std::optional<HttpResponse> response;  // Guarded by mutex.
  asio::steady_timer* waiter = nullptr;  // Strand only.
};

// Shared by every copy of a Responder: the first answer wins, and dropping the last
// copy unanswered answers 500, so a forgetful handler never leaves a connection hanging.
class AnswerSlot {
 public:
  AnswerSlot(std::shared_ptr<PendingAnswer> pending, asio::any_io_executor strand,
             std::shared_ptr<ServerLife> life)
      : pending_(std::move(pending)), strand_(std::move(strand)), life_(std::move(life)) {
    std::lock_guard lock(life_->mutex);
    life_->slots.insert(this);
  }
  ~AnswerSlot() {
    Deliver(InternalError());
    std::lock_guard lock(life_->mutex);
    life_->slots.erase(this);
    strand_.reset();
  }
  AnswerSlot(const AnswerSlot&) = delete;
  AnswerSlot& operator=(const AnswerSlot&) = delete;

  void Deliver(HttpResponse response) {
    if (answered_.exchange(true)) return;
    {
      std::lock_guard lock(pending_->mutex);
      pending_->response = std::move(response);
    }
    std::lock_guard lock(life_->mutex);
    if (!life_->alive || !strand_) return;
    asio::post(*strand_, [pending = pending_] {
      if (pending->waiter) pending->waiter->cancel();
    });
  }

  // With life's mutex held, while the io_context still exists.
  void DropExecutor() { strand_.reset(); }

 private:
  std::shared_ptr<PendingAnswer> pending_;
  std::optional<asio::any_io_executor> strand_;  // Guarded by life_->mutex.
  std::shared_ptr<ServerLife> life_;
  std::atomic<bool> answered_{false};
};

void ServerLife::End() {
  std::lock_guard lock(mutex);
  alive = false;
  for (auto* slot : slots) slot->DropExecutor();
}

}  // namespace

class HttpServer::Impl {
 public:
  Impl(ServerOptions options, AsyncHttpHandler handler, RequestObserver observer)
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

  void AddWebSocketRoute(std::string path, WebSocketAcceptor acceptor, WebSocketOptions options) {
    ws_routes_.push_back({std::move(path), std::move(acceptor), options});
  }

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
    life_->End();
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
    // Replies and live snapshots often go out as two small writes in a row; Nagle's
    // algorithm would hold the second until the peer's delayed ACK, 40 ms later.
    socket.set_option(tcp::no_delay(true), ignored);
    std::string remote = socket.remote_endpoint(ignored).address().to_string();
    beast::tcp_stream stream(std::move(socket));
    {
      std::lock_guard lock(sessions_mutex_);
      sessions_.insert(&stream.socket());
    }
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::empty_body> head;
      head.header_limit(kHeaderLimit);
      head.body_limit(boost::none);  // The route's limit applies once the path is known.
      stream.expires_after(std::chrono::seconds(options_.idle_timeout_seconds));
      auto [read_ec, read_bytes] =
          co_await http::async_read_header(stream, buffer, head, kTupleAwaitable);
      (void)read_bytes;
      std::optional<HttpResponse> refusal;
      if (read_ec) {
        refusal = RefusalFor(read_ec, buffer, !head.get().target().empty());
        if (refusal) co_await Refuse(stream, std::move(*refusal), 11);
        break;
      }
      const unsigned version = head.get().version();
      if ((refusal = RefusalFor(head.get()))) {
        co_await Refuse(stream, std::move(*refusal), version);
        break;
      }
      if (websocket::is_upgrade(head.get())) {
        const std::string target(head.get().target());
        const std::string path = target.substr(0, target.find('?'));
        const WsRoute* route = nullptr;
        for (const auto& r : ws_routes_) {
          if (r.path == path) route = &r;
        }
        if (route) {
          {
            std::lock_guard lock(sessions_mutex_);
            sessions_.erase(&stream.socket());
          }
          // A coroutine of its own, so this one's frame, buffer and parser are freed
          // while the connection stays open, often idle, for hours.
          auto executor = stream.get_executor();
          asio::co_spawn(executor,
                         RunWebSocket(std::move(stream), head.release(), std::move(remote), *route),
                         asio::detached);
          co_return;
        }
      }
      const auto started = std::chrono::steady_clock::now();
      const bool is_head = head.get().method() == http::verb::head;
      const bool wants_keep_alive = head.get().keep_alive();
      HttpRequest request = ToPlainRequest(head.get(), remote);
      const BodyRoute& body_route = BodyRouteFor(request.target);
      if (head.content_length() && *head.content_length() > body_route.limit) {
        co_await Refuse(stream, PlainText(413, "request body too large"), version);
        break;
      }
      if (!head.is_done()) {
        if (beast::iequals(request.Header("expect"), "100-continue")) {
          http::response<http::empty_body> go_on{http::status::continue_, version};
          auto [ec, n] = co_await http::async_write(stream, go_on, kTupleAwaitable);
          (void)n;
          if (ec) break;
        }
        boost::system::error_code body_ec;
        if (body_route.to_file) {
          http::request_parser<http::file_body> parser(std::move(head));
          parser.body_limit(body_route.limit);
          request.body_file = SpoolPath();
          parser.get().body().open(request.body_file.c_str(), beast::file_mode::write_new, body_ec);
          if (body_ec) {
            request.body_file.clear();
            co_await Refuse(stream, InternalError(), version);
            break;
          }
          std::tie(body_ec, read_bytes) =
              co_await http::async_read(stream, buffer, parser, kTupleAwaitable);
          parser.get().body().close();
        } else {
          http::request_parser<http::string_body> parser(std::move(head));
          parser.body_limit(body_route.limit);
          std::tie(body_ec, read_bytes) =
              co_await http::async_read(stream, buffer, parser, kTupleAwaitable);
          request.body = std::move(parser.get().body());
        }
        if (body_ec) {
          RemoveSpooled(request);
          if ((refusal = RefusalFor(body_ec, buffer))) {
            co_await Refuse(stream, std::move(*refusal), version);
          }
          break;
        }
      }
      auto strand = stream.get_executor();
      HttpResponse plain = co_await Answer(request, std::move(strand));
      RemoveSpooled(request);
      const bool keep_alive = wants_keep_alive && !stopping_;
      const int status = plain.status;
      auto res = ToBeastResponse(std::move(plain), version, keep_alive);
      if (is_head) res.body().clear();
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

  // Answers a request that will not be served, then closes. The input still arriving
  // is read and dropped for a moment first: closing with unread input would reset the
  // connection, and the client could lose the answer.
  asio::awaitable<void> Refuse(beast::tcp_stream& stream, HttpResponse response, unsigned version) {
    auto res = ToBeastResponse(std::move(response), version, false);
    stream.expires_after(kLinger);
    auto [ec, n] = co_await http::async_write(stream, res, kTupleAwaitable);
    (void)n;
    if (ec) co_return;
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    std::array<char, 16 * 1024> sink;
    for (;;) {
      auto [read_ec, got] = co_await stream.async_read_some(asio::buffer(sink), kTupleAwaitable);
      (void)got;
      if (read_ec) break;
    }
  }

  const BodyRoute& BodyRouteFor(const std::string& target) const {
    const BodyRoute* best = &default_body_route_;
    for (const auto& route : options_.body_routes) {
      if (target.rfind(route.prefix, 0) == 0 && route.prefix.size() >= best->prefix.size()) {
        best = &route;
      }
    }
    return *best;
  }

  std::string SpoolPath() {
    const std::filesystem::path folder = options_.spool_dir.empty()
                                             ? std::filesystem::temp_directory_path()
                                             : std::filesystem::path(options_.spool_dir);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return (folder / ("upload-" + std::to_string(::getpid()) + "-" + std::to_string(++spooled_) +
                      "-" + std::to_string(std::random_device{}())))
        .string();
  }

  static void RemoveSpooled(HttpRequest& request) {
    if (request.body_file.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(request.body_file, ignored);
    request.body_file.clear();
  }

  // Runs the handler and waits, without holding the thread, until it answers.
  asio::awaitable<HttpResponse> Answer(const HttpRequest& request, asio::any_io_executor strand) {
    auto pending = std::make_shared<PendingAnswer>();
    asio::steady_timer wake(strand, asio::steady_timer::time_point::max());
    pending->waiter = &wake;
    {
      auto slot = std::make_shared<AnswerSlot>(pending, strand, life_);
      try {
        handler_(request, [slot](HttpResponse response) { slot->Deliver(std::move(response)); });
      } catch (const std::exception&) {
        slot->Deliver(InternalError());
      }
    }
    for (;;) {
      {
        std::lock_guard lock(pending->mutex);
        if (pending->response) break;
      }
      // Woken by the slot's post to this strand, which cannot run before this wait starts.
      auto [ec] = co_await wake.async_wait(kTupleAwaitable);
      (void)ec;
    }
    pending->waiter = nullptr;
    std::lock_guard lock(pending->mutex);
    co_return std::move(*pending->response);
  }

  struct WsRoute {
    std::string path;
    WebSocketAcceptor acceptor;
    WebSocketOptions options;
  };

  asio::awaitable<void> RunWebSocket(beast::tcp_stream stream, http::request<http::empty_body> req,
                                     std::string remote, const WsRoute& route);

  ServerOptions options_;
  BodyRoute default_body_route_{"", options_.body_limit, false};
  std::atomic<uint64_t> spooled_{0};
  std::vector<WsRoute> ws_routes_;
  AsyncHttpHandler handler_;
  RequestObserver observer_;
  std::shared_ptr<ServerLife> life_ = std::make_shared<ServerLife>();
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

namespace {

// One upgraded connection. The read loop hands messages to the handler; a writer runs
// only while there is something to send, pulling frames from the handler, so nothing
// queues here and an idle connection holds no writer. The WebSocket sits on the bare
// socket: its own timer gives the idle timeout and keep-alive pings.
class WsPeer final : public WebSocketPeer, public std::enable_shared_from_this<WsPeer> {
 public:
  WsPeer(tcp::socket socket, std::size_t max_message_bytes)
      : ws_(std::move(socket)),
        max_message_bytes_(max_message_bytes),
        close_done_(ws_.get_executor(), asio::steady_timer::time_point::max()) {}

  websocket::stream<tcp::socket>& ws() { return ws_; }
  void SetHandler(std::shared_ptr<WebSocketHandler> handler) { handler_ = std::move(handler); }

  // On the strand, once the handshake is done: frames and a close asked for meanwhile
  // may go out now.
  void Opened() {
    open_ = true;
    StartWriter();
  }

  void WakeWriter() override {
    if (wake_pending_.exchange(true)) return;
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->StartWriter(); });
  }

  void Close(uint16_t code, std::string reason) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), code, reason = std::move(reason)] {
      self->RequestClose(code, reason);
    });
  }

  void Abort() override {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
      self->closed_ = true;
      self->close_done_.cancel();
      boost::system::error_code ignored;
      beast::get_lowest_layer(self->ws_).shutdown(tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(self->ws_).close(ignored);
    });
  }

  asio::awaitable<void> ReadLoop() {
    for (;;) {
      // Per message, and small until the message starts arriving: an idle connection
      // waits with a few bytes reserved instead of a full frame's worth.
      beast::flat_buffer buffer;
      auto [ec, n] = co_await ws_.async_read_some(buffer, kFirstReadBytes, kTupleAwaitable);
      while (!ec && !ws_.is_message_done() && buffer.size() <= max_message_bytes_) {
        std::tie(ec, n) = co_await ws_.async_read_some(buffer, kReadBytes, kTupleAwaitable);
      }
      if (ec) break;
      if (buffer.size() > max_message_bytes_) {
        // Reading stops here: the close step drops the rest of the message while it
        // waits for the client's answer, so a client still sending gets the close
        // frame rather than a reset.
        RequestClose(kCloseTooBig,
                     "message too big: at most " + std::to_string(max_message_bytes_) + " bytes");
        auto [wait_ec] = co_await close_done_.async_wait(kTupleAwaitable);
        (void)wait_ec;
        break;
      }
      if (!ws_.got_text()) {
        Close(1003, "binary frames are not supported; send JSON text frames");
        continue;
      }
      const auto data = buffer.cdata();
      handler_->OnMessage(std::string_view(static_cast<const char*>(data.data()), data.size()));
    }
    closed_ = true;
    handler_->OnClose();
  }

 private:
  static constexpr std::size_t kFirstReadBytes = 64;
  static constexpr std::size_t kReadBytes = 64 * 1024;

  // On the strand.
  void RequestClose(uint16_t code, std::string reason) {
    if (close_requested_) return;
    if (reason.size() > 123) reason.resize(123);
    close_requested_ = true;
    close_code_ = code;
    close_reason_ = std::move(reason);
    // The close handshake, the reading of what the client still sends included, may
    // take this long before the connection is cut.
    websocket::stream_base::timeout timeouts{};
    ws_.get_option(timeouts);
    timeouts.handshake_timeout = kLinger;
    ws_.set_option(timeouts);
    StartWriter();
  }

  // On the strand. A writer already running sees the wake or the close request itself.
  void StartWriter() {
    if (!open_ || writing_ || closed_) return;
    writing_ = true;
    asio::co_spawn(ws_.get_executor(), WriteLoop(shared_from_this()), asio::detached);
  }

  // Holds `self` so the peer outlives the read side when a write is still in flight.
  asio::awaitable<void> WriteLoop(std::shared_ptr<WsPeer> self) {
    (void)self;
    std::string frame;
    for (;;) {
      wake_pending_ = false;
      while (!closed_ && !close_requested_ && handler_->NextFrame(&frame)) {
        ws_.text(true);
        auto [ec, n] = co_await ws_.async_write(asio::buffer(frame), kTupleAwaitable);
        (void)n;
        if (ec) {
          closed_ = true;
          break;
        }
      }
      if (closed_) break;
      if (close_requested_) {
        // Frames already prepared go out before the close frame.
        while (handler_->NextFrame(&frame)) {
          auto [ec, n] = co_await ws_.async_write(asio::buffer(frame), kTupleAwaitable);
          (void)n;
          if (ec) break;
        }
        websocket::close_reason why(close_code_);
        why.reason = close_reason_;
        auto [ec] = co_await ws_.async_close(why, kTupleAwaitable);
        (void)ec;
        closed_ = true;
        close_done_.cancel();
        break;
      }
      // A wake that came while writing may have found this writer still running.
      if (!wake_pending_) break;
    }
    writing_ = false;
  }

  websocket::stream<tcp::socket> ws_;
  const std::size_t max_message_bytes_;
  asio::steady_timer close_done_;  // Cancelled once the close handshake is over.
  std::shared_ptr<WebSocketHandler> handler_;
  std::atomic<bool> wake_pending_{false};
  bool open_ = false;  // Strand only, as are the flags below.
  bool writing_ = false;
  bool closed_ = false;
  bool close_requested_ = false;
  uint16_t close_code_ = 1000;
  std::string close_reason_;
};

}  // namespace

asio::awaitable<void> HttpServer::Impl::RunWebSocket(beast::tcp_stream stream,
                                                     http::request<http::empty_body> req,
                                                     std::string remote, const WsRoute& route) {
  stream.expires_never();
  auto peer = std::make_shared<WsPeer>(stream.release_socket(), route.options.max_message_bytes);
  auto& ws = peer->ws();
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(30);
  timeouts.idle_timeout = std::chrono::seconds(std::max(1, route.options.ping_interval_seconds));
  timeouts.keep_alive_pings = true;
  ws.set_option(timeouts);
  // The peer enforces the limit itself (see ReadLoop), and closes more gently.
  ws.read_message_max(0);
  ws.write_buffer_bytes(1024);
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(http::field::server, "tessiv"); }));

  std::shared_ptr<WebSocketHandler> handler =
      route.acceptor(ToPlainRequest(req, std::move(remote)), peer);
  boost::system::error_code ignored;
  if (!handler) {
    auto res = ToBeastResponse(
        HttpResponse{403, {{"Content-Type", "text/plain; charset=utf-8"}}, "forbidden\n"},
        req.version(), false);
    co_await http::async_write(ws.next_layer(), res, kTupleAwaitable);
    ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    co_return;
  }
  peer->SetHandler(handler);
  auto [accept_ec] = co_await ws.async_accept(req, kTupleAwaitable);
  req = {};  // Its headers are not needed again.
  if (accept_ec) {
    handler->OnClose();
    co_return;
  }
  {
    std::lock_guard lock(sessions_mutex_);
    sessions_.insert(&ws.next_layer());
  }
  peer->Opened();
  co_await peer->ReadLoop();
  {
    std::lock_guard lock(sessions_mutex_);
    sessions_.erase(&ws.next_layer());
  }
}

HttpServer::HttpServer(ServerOptions options, HttpHandler handler, RequestObserver observer)
    : HttpServer(std::move(options), AnswerAtOnce(std::move(handler)), std::move(observer)) {}
HttpServer::HttpServer(ServerOptions options, AsyncHttpHandler handler, RequestObserver observer)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler), std::move(observer))) {}
HttpServer::~HttpServer() = default;
bool HttpServer::Listen(std::string* error) { return impl_->Listen(error); }
uint16_t HttpServer::Port() const { return impl_->Port(); }
void HttpServer::AddWebSocketRoute(std::string path, WebSocketAcceptor acceptor,
                                   WebSocketOptions options) {
  impl_->AddWebSocketRoute(std::move(path), std::move(acceptor), options);
}
void HttpServer::Start() { impl_->Start(); }
void HttpServer::Run(bool handle_signals) { impl_->Run(handle_signals); }
void HttpServer::Stop() { impl_->Stop(); }

}  // namespace tessiv::net
