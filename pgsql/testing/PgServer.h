// A PostgreSQL server of its own for the tests: initdb and pg_ctl of the
// installed server (/usr/lib/postgresql/<version>/bin) in a new temporary
// folder, listening on a Unix socket in that folder and on 127.0.0.1 at a free
// port. The server refuses to run as root, so a test run by root runs it as
// the unprivileged user "postgres" (the package's), which owns the folder.
// Local socket connections are trusted; TCP connections need the password of
// the user "kavra" (kPassword). A test program that ends without stopping it
// (killed, crashed) leaves nothing behind: a watch process stops the server
// and removes the folder then.
#pragma once

#include <string>

namespace pgsql::testing {

class PgServer {
 public:
  static constexpr const char* kUser = "kavra";
  static constexpr const char* kPassword = "Zander-41";

  // The server of this test program: started on first use, stopped when the
  // program ends.
  static PgServer& Shared();

  PgServer();
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  bool Running() const { return running_; }
  // What went wrong starting it, with the server's log.
  const std::string& Error() const { return error_; }
  const std::string& Folder() const { return folder_; }
  int Port() const { return port_; }

  // A new empty database; its connection string over the socket.
  std::string NewDatabase();
  // The connection string of a database over the socket.
  std::string Conninfo(const std::string& database) const;

  // pg_ctl restart -m fast, stop -m fast, start; false with the reason in Error().
  bool Restart();
  bool Stop();
  bool Start();

  // Sends a signal to the server: the postmaster and every process of it
  // (backends, writers). SIGSTOP freezes the server, SIGCONT lets it go on.
  bool Signal(int signal);

  // Runs SQL on a database; the first column of the result rows, one a line.
  bool Sql(const std::string& conninfo, const std::string& sql, std::string& out);

 private:
  bool PgCtl(const std::string& args);
  bool RunAsServerUser(const std::string& command, std::string& output);

  std::string folder_, bin_, error_;
  int port_ = 0;
  bool running_ = false;
  int databases_ = 0;
  long owner_ = 0;
  int watch_ = -1;      // the pipe the watch waits on
  long watchPid_ = 0;
};

}  // namespace pgsql::testing
