// The site server answering real requests on 127.0.0.1: what it serves, with
// which type, and what it refuses, however the path is written; an idle
// client does not hold up another; SIGINT ends the serving.

#include "hosts/web/site_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "hosts/common/interrupt.h"

namespace tressil::host {
namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next step uses it.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// The whole answer to `request`, sent as written.
std::string Ask(int port, const std::string& request) {
  const int fd = Connect(port);
  EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string answer;
  char buffer[4096];
  // The server closes each connection after its answer, so reading until recv returns 0 collects
  // the whole of it.
  for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
  close(fd);
  return answer;
}

// Runs a real server on a second thread against a small site with a file placed just outside it,
// sends each request on a connection of its own, then stops the server with a signal and joins the
// thread.
TEST(SiteServer, ServesTheSiteAloneWithItsTypesAndStopsOnSigint) {
  const fs::path top = fs::temp_directory_path() / ("tressil-web-" + std::to_string(getpid()));
  fs::remove_all(top);
  fs::create_directories(top / "site" / "sub");
  Write(top / "site" / "index.html", "<p>page</p>");
  // The length is given because the text begins with a NUL, at which a plain C string would end.
  Write(top / "site" / "tressil.wasm", std::string("\0asm", 4));
  Write(top / "site" / "main.js", "export {};");
  Write(top / "site" / "sub" / "index.html", "sub");
  Write(top / "secret.txt", "not for the web");
  // One link leads out of the site and must be refused; the next stays inside and must be served.
  fs::create_symlink(top / "secret.txt", top / "site" / "out");
  fs::create_symlink(top / "site" / "main.js", top / "site" / "in.js");

  // Must come before the SIGINT below, whose default action would end the test process.
  InstallInterruptHandlers();
  // The server compares real paths, so the folder is made canonical in case the temporary folder
  // lies behind a link. Port 0 avoids clashes with other programs.
  SiteServer server(fs::canonical(top / "site").string(), 0);
  const int port = server.Port();
  pthread_t serving{};
  std::thread thread([&] {
    // Stored before serving starts, so once the requests below have been answered the id is there
    // for pthread_kill.
    serving = pthread_self();
    server.ServeUntilInterrupted();
  });
  // A client that connects and says nothing must not hold up the others.
  const int idle = Connect(port);

  struct Case {
    std::string request;
    std::string start;  // of the answer
    std::string type;   // empty: not checked
    std::string body;   // empty: not checked
  };
  // The refused paths try to climb out plainly, escaped and half escaped, through a link, with a
  // NUL, with a bad escape and without a leading slash. "/sub" and "/sub/" must both give the
  // folder's index.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", "text/html; charset=utf-8", "<p>page</p>"},
      {"GET /tressil.wasm HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "application/wasm", std::string("\0asm", 4)},
      {"GET /main.js?x=1#y HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "text/javascript; charset=utf-8",
       "export {};"},
      {"GET /sub/ HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "", "sub"},
      {"GET /sub HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "", "sub"},
      {"GET /in.js HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "", "export {};"},
      {"GET /m%61in.js HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "", "export {};"},
      {"GET /none.js HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "", ""},
      {"GET /../secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "", ""},
      {"GET /%2e%2e/secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "", ""},
      {"GET /sub/%2E./../secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "", ""},
      {"GET /out HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "", ""},
      {"GET /main.js%00.html HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "", ""},
      {"GET /%zz HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "", ""},
      {"GET secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", "", ""},
      {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", "", ""},
      {"nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string answer = Ask(port, c.request);
    // rfind from position 0 matches only at the very start, so this is a prefix test. The answer
    // is printed on failure.
    EXPECT_EQ(answer.rfind(c.start, 0), 0u) << answer;
    if (!c.type.empty()) EXPECT_NE(answer.find("\r\nContent-Type: " + c.type + "\r\n"), std::string::npos);
    if (!c.body.empty()) {
      const std::size_t end = answer.find("\r\n\r\n");
      ASSERT_NE(end, std::string::npos);
      // The body begins after the four characters of the blank line; the comparison also covers
      // the NUL in the wasm case.
      EXPECT_EQ(answer.substr(end + 4), c.body);
    }
  }
  // HEAD: the headers of GET, no body.
  const std::string head = Ask(port, "HEAD /main.js HTTP/1.1\r\n\r\n");
  // "export {};" is 10 bytes, and HEAD must report that size although the answer ends at the blank
  // line.
  EXPECT_NE(head.find("Content-Length: 10\r\n"), std::string::npos);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");

  close(idle);
  // Aimed at the serving thread so that its ppoll is interrupted. A signal sent to the whole
  // process could be handled on this thread and leave the server waiting.
  pthread_kill(serving, SIGINT);
  // Returns only once ServeUntilInterrupted has ended, so a server that missed the signal would
  // hang the test here.
  thread.join();
  EXPECT_EQ(InterruptSignal(), SIGINT);
  fs::remove_all(top);
}

}  // namespace
}  // namespace tressil::host
