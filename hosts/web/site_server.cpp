/*
 * Serves files over HTTP from one thread built around ppoll. Accept adds a client with a deadline,
 * Read gathers its request until the blank line, and Answer maps the target to a file through
 * Resolve and replies through Send. A false result from Read makes the loop close the connection,
 * so each one carries a single answer. Sending blocks the loop, for which reason accepted sockets
 * get a send timeout.
 */
#include "hosts/web/site_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "hosts/common/errors.h"
#include "hosts/common/interrupt.h"
#include "hosts/web/content_types.h"

namespace tressil::host {
namespace {

constexpr std::size_t kMostRequestBytes = 16 * 1024;
constexpr std::int64_t kRequestMs = 10'000;  // a client that sends no whole request in this is dropped
constexpr std::size_t kMostClients = 64;

// The steady clock keeps deadlines right when the system time is changed.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a request target, %-escapes decoded; empty for one that cannot be a file's.
std::string DecodedPath(const std::string& target) {
  // The query is cut off before decoding, so an escaped %3F stays part of the file name.
  // "/main.js?x=1#y" becomes "/main.js".
  const std::string path = target.substr(0, target.find_first_of("?#"));
  if (path.empty() || path[0] != '/') return {};
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    // Both digits must lie within the path, so a trailing "%6" is refused. "%61" gives 6 * 16 + 1
    // = 97, the letter a.
    const int high = i + 2 < path.size() ? HexDigit(path[i + 1]) : -1;
    const int low = i + 2 < path.size() ? HexDigit(path[i + 2]) : -1;
    if (high < 0 || low < 0) return {};
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // A NUL would end the name early in the C calls: "/main.js%00.html" would open main.js.
  if (out.find('\0') != std::string::npos) return {};
  // No segment may climb out: "..", as written or escaped.
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t next = out.find('/', at + 1);
    const std::string segment =
        out.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (segment == "..") return {};
    at = next;
  }
  return out;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the process, and an expired send timeout also
    // ends up as false.
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

// `folder` must be a real path without a trailing slash, because Resolve compares it with the
// output of realpath.
SiteServer::SiteServer(std::string folder, int port) : folder_(std::move(folder)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) ThrowSystemError("cannot make a socket", errno);
  const int on = 1;
  // Lets the server start again on a port whose old connections are still in TIME_WAIT.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // close may overwrite errno, so it is saved first. The socket is closed by hand because the
    // destructor does not run when the constructor throws.
    const int error = errno;
    close(listener_);
    if (error == EADDRINUSE) {
      throw UserError("port " + std::to_string(port) +
                      " is in use; choose another with --port (0 takes a free one)");
    }
    ThrowSystemError("cannot listen on 127.0.0.1:" + std::to_string(port), error);
  }
  socklen_t length = sizeof address;
  if (listen(listener_, 32) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int error = errno;
    close(listener_);
    ThrowSystemError("cannot listen on 127.0.0.1:" + std::to_string(port), error);
  }
  // For port 0 this is the port the kernel picked, as getsockname reported it.
  port_ = ntohs(address.sin_port);
}

SiteServer::~SiteServer() {
  for (const Client& c : clients_) close(c.fd);
  close(listener_);
}

void SiteServer::ServeUntilInterrupted() {
  sigset_t stops, waiting;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  // `waiting` receives the old mask and then loses both stops. ppoll swaps it in only for the
  // wait, so elsewhere in the loop a stop stays pending.
  pthread_sigmask(SIG_BLOCK, &stops, &waiting);
  sigdelset(&waiting, SIGINT);
  sigdelset(&waiting, SIGTERM);
  while (!InterruptRequested()) {
    std::vector<pollfd> fds;
    // fds[0] is the listener and fds[i + 1] belongs to clients_[i]. With 64 clients the listener
    // asks for no events, and new connections wait in the kernel's queue.
    fds.push_back({listener_, static_cast<short>(clients_.size() < kMostClients ? POLLIN : 0), 0});
    std::int64_t soonest = -1;
    for (const Client& c : clients_) {
      fds.push_back({c.fd, POLLIN, 0});
      if (soonest < 0 || c.deadline < soonest) soonest = c.deadline;
    }
    timespec wait{};
    timespec* timeout = nullptr;
    if (soonest >= 0) {
      // An overdue client gives 0 rather than a negative time, which ppoll would reject. 1500 ms
      // becomes 1 s and 500,000,000 ns. Without clients the timeout stays null and the wait has no
      // limit.
      const std::int64_t ms = std::max<std::int64_t>(0, soonest - NowMs());
      wait.tv_sec = static_cast<time_t>(ms / 1000);
      wait.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
      timeout = &wait;
    }
    // The stops are let in only here, so none lands between the check and the wait.
    const int ready = ppoll(fds.data(), fds.size(), timeout, &waiting);
    if (ready < 0) {
      // A stop signal ends the wait this way; the loop condition then sees the request.
      if (errno == EINTR) continue;
      ThrowSystemError("cannot wait for clients", errno);
    }
    const std::int64_t now = NowMs();
    std::vector<Client> kept;
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      Client& c = clients_[i];
      // A client with nothing to read is kept until its deadline, which is set once in Accept and
      // not extended by partial requests.
      const bool more = (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) ? Read(c) : c.deadline > now;
      if (more) {
        kept.push_back(std::move(c));
      } else {
        close(c.fd);
      }
    }
    clients_ = std::move(kept);
    // Accepting comes last because it appends to clients_, which must match fds by index during
    // the loop above.
    if (fds[0].revents & POLLIN) Accept();
  }
  pthread_sigmask(SIG_SETMASK, &waiting, nullptr);
}

void SiteServer::Accept() {
  const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;  // gone already, or out of files for now: the next one may do
  // A client that stops reading holds the server up for no longer than this.
  const timeval sendTimeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
  clients_.push_back({fd, {}, NowMs() + kRequestMs});
}

bool SiteServer::Read(Client& client) {
  char buffer[4096];
  const ssize_t got = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  // Nothing to read after all, so the client is kept. A result of 0 below means the peer has
  // closed its side.
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (got <= 0) return false;
  client.request.append(buffer, static_cast<std::size_t>(got));
  // The search covers all bytes received so far, so a blank line split between two reads is found.
  // Anything after it, such as a body, is ignored.
  if (client.request.find("\r\n\r\n") != std::string::npos) {
    Answer(client);
    return false;
  }
  if (client.request.size() > kMostRequestBytes) {
    Send(client.fd, 431, "Request Header Fields Too Large", "text/plain; charset=utf-8", "too long\n", false);
    return false;
  }
  return true;
}

std::string SiteServer::Resolve(const std::string& target) const {
  std::string path = DecodedPath(target);
  if (path.empty()) return {};
  if (path.back() == '/') path += "index.html";
  char resolved[PATH_MAX];
  // realpath follows links and fails for a missing file, which leaves the result empty and leads
  // to a 404.
  if (realpath((folder_ + path).c_str(), resolved) == nullptr) return {};
  std::string file = resolved;
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return {};
  if (S_ISDIR(info.st_mode)) {
    file += "/index.html";
    if (stat(file.c_str(), &info) != 0) return {};
  }
  // Inside the folder, wherever a link pointed.
  if (!S_ISREG(info.st_mode) || file.compare(0, folder_.size() + 1, folder_ + "/") != 0) return {};
  return file;
}

void SiteServer::Answer(const Client& client) {
  const std::string& request = client.request;
  const std::size_t lineEnd = request.find("\r\n");
  const std::string line = request.substr(0, lineEnd);
  const std::size_t first = line.find(' ');
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the two characters from 4. A
  // line with fewer than two spaces gets a 400.
  const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  if (second == std::string::npos) {
    Send(client.fd, 400, "Bad Request", "text/plain; charset=utf-8", "bad request\n", false);
    return;
  }
  const std::string method = line.substr(0, first);
  const std::string target = line.substr(first + 1, second - first - 1);
  if (method != "GET" && method != "HEAD") {
    Send(client.fd, 405, "Method Not Allowed", "text/plain; charset=utf-8", "GET or HEAD only\n", false);
    return;
  }
  const bool head = method == "HEAD";
  const std::string file = Resolve(target);
  std::string body;
  if (!file.empty()) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // The file is read completely before anything is sent, so Content-Length matches the body and
    // a failed read can still become a 404.
    bool whole = fd >= 0;
    char chunk[65536];
    while (whole) {
      const ssize_t got = read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) whole = false;
      if (got <= 0) break;
      body.append(chunk, static_cast<std::size_t>(got));
    }
    if (fd >= 0) close(fd);
    if (whole) {
      Send(client.fd, 200, "OK", std::string(ContentTypeOf(file)), body, head);
      return;
    }
  }
  Send(client.fd, 404, "Not Found", "text/plain; charset=utf-8", "not found\n", head);
}

// Content-Length gives the body's size even when headOnly holds the body back, as HEAD requires.
// Shutting down the sending side tells the client that the answer is complete; the serving loop
// closes the descriptor.
void SiteServer::Send(int fd, int status, const std::string& reason, const std::string& type,
                      const std::string& body, bool headOnly) const {
  const std::string header = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                             "\r\nContent-Type: " + type +
                             "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nCache-Control: no-cache\r\nX-Content-Type-Options: nosniff"
                             "\r\nConnection: close\r\n\r\n";
  if (SendAll(fd, header.data(), header.size()) && !headOnly) SendAll(fd, body.data(), body.size());
  shutdown(fd, SHUT_WR);
}

}  // namespace tressil::host
