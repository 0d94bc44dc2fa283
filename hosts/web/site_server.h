#pragma once
// A static file server for the page's site on 127.0.0.1 only: GET and HEAD of
// the folder's regular files (a folder's index.html for a path ending in /),
// each answered whole on a connection of its own, several clients at once.
// Nothing outside the folder is served, through ".." or a symbolic link alike.

#include <cstdint>
#include <string>
#include <vector>

namespace tressil::host {

class SiteServer {
 public:
  // Listens on 127.0.0.1:port (0: a free port). Throws UserError when the
  // port is taken or cannot be had.
  SiteServer(std::string folder, int port);
  ~SiteServer();
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  int Port() const { return port_; }

  // Serves until SIGINT or SIGTERM (the host's interrupt handlers must be
  // installed); blocks them except while waiting, so that none is missed.
  void ServeUntilInterrupted();

 private:
  struct Client {
    int fd;
    std::string request;
    std::int64_t deadline;  // steady milliseconds
  };

  void Accept();
  // False when the client is done with (answered or gone).
  bool Read(Client& client);
  void Answer(const Client& client);
  void Send(int fd, int status, const std::string& reason, const std::string& type, const std::string& body,
            bool headOnly) const;
  std::string Resolve(const std::string& target) const;  // empty: not served

  std::string folder_;
  int listener_ = -1;
  int port_ = 0;
  std::vector<Client> clients_;
};

}  // namespace tressil::host
