// Launch-to-first-paint and memory of the desktop host, against Debian's
// Chromium showing the same client files in app mode, in the same run.
//
//   host_bench --host <tessiv-desktop> --bare <tessiv-desktop without client>
//              --client <out dir> [--chromium /usr/bin/chromium] [--runs 5]
//
// Needs an X display (run-host-bench starts Xvfb and a session bus). First
// paint is read from the screen itself, the same way for both programs: the
// moment the window area shows the client (many colours) instead of an empty
// frame. Memory is the PSS summed over the program's whole process tree,
// read once the page has settled.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/path_rule.h"

// The spawned programs inherit this process's own environment, including the X display and session
// bus variables, plus any extra entries the caller adds.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The screen rectangle, in root-window coordinates, that is watched for the first paint.
// Chromium's window is given the same position and size.
constexpr int kX = 160, kY = 90, kW = 1280, kH = 820;

// Reads a whole file as bytes. A file that cannot be opened, such as the /proc entry of a process
// that has already exited, gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Serves the client export on loopback for Chromium, with the host's path rule.
class StaticServer {
 public:
  // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back into
  // port_. The serving thread starts only after listen.
  explicit StaticServer(fs::path root) : root_(std::move(root)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 64);
    thread_ = std::thread([this] { Loop(); });
  }
  ~StaticServer() {
    // Loop checks stop_ at least every 50 ms, so the join returns soon. The socket is closed only
    // after the loop can no longer poll it.
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void Loop() {
    // The 50 ms poll timeout is what lets stop_ be seen while no client connects. Each accepted
    // connection is handled on its own detached thread.
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c >= 0) std::thread([this, c] { Handle(c); }).detach();
    }
  }
  void Handle(int c) {
    // Reads only up to the end of the headers. The path is the text between the first two spaces,
    // without its query: "GET /app.js?v=2 HTTP/1.1" gives "/app.js". Every answer closes the
    // connection, so each connection carries one request.
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      req.append(buf, n);
    }
    auto a = req.find(' '), b = req.find(' ', a + 1);
    std::string path = a == std::string::npos ? "/" : req.substr(a + 1, b - a - 1);
    path = path.substr(0, path.find('?'));
    // The same path rule as the host, with existence checked as a regular file under the served
    // directory.
    auto choice = tessiv::host::ResolveAsset(path, [this](std::string_view key) {
      return fs::is_regular_file(root_ / std::string(key));
    });
    std::string body = choice ? ReadFile(root_ / choice->key) : "not found";
    std::string type =
        choice ? tessiv::host::ContentTypeFor(choice->requested_path, body) : "text/plain";
    std::string head = std::string("HTTP/1.1 ") + (choice ? "200 OK" : "404 Not Found") +
                       "\r\nContent-Type: " + type +
                       "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    std::string out = head + body;
    // write can send less than asked, so the loop keeps going from the offset until everything is
    // sent or an error occurs.
    for (std::size_t sent = 0; sent < out.size();) {
      ssize_t n = write(c, out.data() + sent, out.size() - sent);
      if (n <= 0) break;
      sent += n;
    }
    close(c);
  }
  fs::path root_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int DistinctColours(Display* d) {
  // Returns 0 when the grab fails. Samples every 8th pixel from offset 4: x takes 160 values and y
  // takes 102 (4 to 812), so at most 16320 samples.
  XImage* img = XGetImage(d, DefaultRootWindow(d), kX, kY, kW, kH, AllPlanes, ZPixmap);
  if (!img) return 0;
  std::set<unsigned long> colours;
  for (int y = 4; y < kH; y += 8) {
    for (int x = 4; x < kW; x += 8) colours.insert(XGetPixel(img, x, y));
  }
  XDestroyImage(img);
  return static_cast<int>(colours.size());
}

std::vector<int> Descendants(int root) {
  // Builds parent-to-children links from every numeric /proc entry. The stat line is parsed after
  // the last ')', because the command name inside the parentheses may contain spaces or ')'. The
  // state letter comes first, then the parent pid.
  std::map<int, std::vector<int>> children;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::string stat = ReadFile(e.path() / "stat");
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(close_paren + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    children[ppid].push_back(std::stoi(name));
  }
  // Breadth-first walk from the root. The root is always included, even if it has already exited.
  std::vector<int> out{root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (int c : children[out[i]]) out.push_back(c);
  }
  return out;
}

long PssKb(int root) {
  long total = 0;
  for (int pid : Descendants(root)) {
    // Only the "Pss:" line counts. The colon excludes "Pss_Anon:" and similar lines, and atol
    // skips the spaces and stops at " kB". An unreadable file adds 0.
    std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("Pss:", 0) == 0) total += std::atol(line.c_str() + 4);
    }
  }
  return total;
}

struct Sample {
  // A value of -1 means not measured. A failed spawn returns both fields at -1.
  double paint_ms = -1;
  double pss_mb = -1;
};

Sample Measure(Display* d, std::vector<std::string> argv,
               const std::vector<std::string>& env_extra) {
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  env_store.insert(env_store.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> envp, args;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // The baseline is taken before the spawn, so colours already on the screen do not count as a
  // paint.
  int baseline = DistinctColours(d);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child gets its own process group (pgroup 0 means its own pid), so kill(-pid) below reaches
  // the children that stay in that group.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  auto t0 = Clock::now();
  if (posix_spawn(&pid, args[0], nullptr, &attr, args.data(), envp.data()) != 0) return {};
  posix_spawnattr_destroy(&attr);
  Sample s;
  while (Clock::now() - t0 < std::chrono::seconds(30)) {
    // An empty window is one flat colour; the client's first screen is not.
    if (DistinctColours(d) >= std::max(3, baseline + 2)) {
      s.paint_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  std::this_thread::sleep_for(
      std::chrono::seconds(3));  // let the page settle before reading memory
  s.pss_mb = PssKb(pid) / 1024.0;
  // Asks the group to end, waits up to 100 × 20 ms = 2 s for the leader, then kills the group and
  // reaps the leader.
  kill(-pid, SIGTERM);
  for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // screen back to empty
  return s;
}

double Median(std::vector<double> v) {
  // Sorts a copy and takes the upper middle for an even count: {10, 20, 30, 40} gives index 2, so
  // 30. An empty list gives -1.
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt{{"--chromium", "/usr/bin/chromium"}, {"--runs", "5"}};
  // Options are read in pairs: a later duplicate overrides an earlier one, and an unpaired last
  // argument is ignored.
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  for (const char* required : {"--host", "--bare", "--client"}) {
    if (!opt.count(required)) {
      std::cerr << "usage: host_bench --host <exe> --bare <exe> --client <out dir> [--chromium "
                   "<exe>] [--runs N]\n";
      return 2;
    }
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::cerr << "host_bench: no X display\n";
    return 2;
  }
  // A missing, non-numeric or negative count becomes 1.
  const int runs = std::max(1, std::atoi(opt["--runs"].c_str()));
  StaticServer server(opt["--client"]);
  fs::path scratch = fs::temp_directory_path() / ("tessiv-bench-" + std::to_string(getpid()));

  std::vector<double> host_paint, host_pss, chrome_paint, chrome_pss;
  for (int i = 0; i <= runs; ++i) {  // run 0 warms the page cache and is not counted
    fs::path home = scratch / ("host" + std::to_string(i));
    // Each run gets fresh data and cache folders for the host and a fresh profile for Chromium, so
    // only the operating system's file cache carries over between runs.
    Sample h = Measure(d, {opt["--host"]},
                       {"XDG_DATA_HOME=" + (home / "data").string(),
                        "XDG_CACHE_HOME=" + (home / "cache").string()});
    fs::path profile = scratch / ("chromium" + std::to_string(i));
    Sample c = Measure(
        d,
        {opt["--chromium"], "--app=" + server.url(), "--user-data-dir=" + profile.string(),
         "--no-sandbox", "--no-first-run", "--no-default-browser-check", "--password-store=basic",
         "--window-position=" + std::to_string(kX) + "," + std::to_string(kY),
         "--window-size=" + std::to_string(kW) + "," + std::to_string(kH)},
        {});
    std::printf("run %d: host %.0f ms %.0f MB | chromium %.0f ms %.0f MB%s\n", i, h.paint_ms,
                h.pss_mb, c.paint_ms, c.pss_mb, i == 0 ? " (warm-up)" : "");
    if (i == 0) continue;
    // Runs whose paint timed out (-1) are left out of the paint medians, while memory is always
    // kept.
    if (h.paint_ms > 0) host_paint.push_back(h.paint_ms);
    if (c.paint_ms > 0) chrome_paint.push_back(c.paint_ms);
    host_pss.push_back(h.pss_mb);
    chrome_pss.push_back(c.pss_mb);
  }
  fs::remove_all(scratch);

  fs::path bare = opt["--bare"];
  fs::path stripped = fs::temp_directory_path() / ("tessiv-bare-" + std::to_string(getpid()));
  // Strips a copy, so the given executable is left untouched. If strip fails, the size is -1 and
  // the verdict is over target.
  fs::copy_file(bare, stripped, fs::copy_options::overwrite_existing);
  std::string strip = "strip " + stripped.string();
  double size_mb = std::system(strip.c_str()) == 0 ? fs::file_size(stripped) / 1e6 : -1;
  fs::remove(stripped);

  double hp = Median(host_paint), cp = Median(chrome_paint), hm = Median(host_pss),
         cm = Median(chrome_pss);
  auto verdict = [](bool ok) { return ok ? "ok" : "OVER TARGET"; };
  std::printf("\nmedian of %d runs (1600x1000 Xvfb)\n", runs);
  std::printf(
      "start to first paint: host %.0f ms, chromium %.0f ms, ratio %.2f (target <= 0.75) %s\n", hp,
      cp, hp / cp, verdict(hp > 0 && cp > 0 && hp / cp <= 0.75));
  std::printf(
      "memory (PSS, process tree): host %.0f MB, chromium %.0f MB, ratio %.2f (target <= 0.75) "
      "%s\n",
      hm, cm, hm / cm, verdict(hm / cm <= 0.75));
  std::printf("stripped executable without client files: %.2f MB (target <= 3 MB) %s\n", size_mb,
              verdict(size_mb > 0 && size_mb <= 3.0));
  XCloseDisplay(d);
  return 0;
}
