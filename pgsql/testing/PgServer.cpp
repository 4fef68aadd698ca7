/*
 * Runs a private PostgreSQL instance for tests. The constructor picks the server binaries, makes a
 * temporary folder, runs initdb, appends settings to postgresql.conf, starts the server with
 * pg_ctl and forks a watch process tied to a pipe. Every server command goes through
 * RunAsServerUser, which runs a shell line in a forked child and reads the command's output back
 * from command.log in the folder. Start, Stop and Restart keep running_ in step with pg_ctl's
 * result and leave the reason for a failure in error_. Sql and NewDatabase connect through libpq
 * over the Unix socket in the folder.
 */
#include "pgsql/testing/PgServer.h"

#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pgsql::testing {

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binding port 0 lets the kernel choose a free loopback port, which getsockname then reports; the
// result is 0 when the socket cannot be made or bound.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// An environment variable overrides the search. Otherwise the folder under /usr/lib/postgresql
// that has bin/pg_ctl and the greatest name as a string wins, so "16" beats "14". A missing
// directory only sets ec, and the result is then empty.
std::string ServerBin() {
  const char* env = std::getenv("KAVRA_PG_BIN");
  if (env && *env) return env;
  std::error_code ec;
  std::string best;
  for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
    if (fs::exists(e.path() / "bin" / "pg_ctl") && e.path().string() > best) best = e.path().string();
  return best.empty() ? std::string() : best + "/bin";
}

// Drops server notices, so Sql writes nothing to stderr.
void Quiet(void*, const char*) {}

}  // namespace

PgServer& PgServer::Shared() {
  static PgServer server;
  return server;
}

// The creating process's pid lets the destructor tell itself apart from forked children that
// inherit this static.
PgServer::PgServer() : owner_(static_cast<long>(::getpid())) {
  bin_ = ServerBin();
  if (bin_.empty()) {
    error_ = "no PostgreSQL server under /usr/lib/postgresql (install the package postgresql)";
    return;
  }
  char tmpl[] = "/tmp/kavra-pg-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    error_ = "no temporary folder";
    return;
  }
  folder_ = tmpl;
  // As root, initdb and the server run as postgres, which must own the folder to create data in
  // it.
  if (::geteuid() == 0) {
    const passwd* pw = ::getpwnam("postgres");
    if (!pw) {
      error_ = "running as root, and there is no user postgres to run the server";
      return;
    }
    if (::chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      error_ = "cannot give " + folder_ + " to the user postgres";
      return;
    }
  }
  port_ = FreePort();
  // The file is read by initdb's --pwfile; under root it is chowned as well, so that postgres can
  // read it.
  std::ofstream(folder_ + "/pw") << kPassword << "\n";
  if (::geteuid() == 0) {
    const passwd* pw = ::getpwnam("postgres");
    (void)::chown((folder_ + "/pw").c_str(), pw->pw_uid, pw->pw_gid);
  }
  std::string out;
  if (!RunAsServerUser("'" + bin_ + "/initdb' -D '" + folder_ + "/data' -U " + kUser + " --pwfile='" + folder_ +
                           "/pw' --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --no-sync --no-instructions",
                       out)) {
    error_ = "initdb failed:\n" + out;
    return;
  }
  // These lines are appended after the defaults, and the last setting of a name wins: the server
  // listens only on loopback at port_, with its socket in the folder.
  std::ofstream(folder_ + "/data/postgresql.conf", std::ios::app)
      << "listen_addresses = '127.0.0.1'\nport = " << port_ << "\nunix_socket_directories = '" << folder_
      << "'\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\nmax_connections = 60\n"
      << "shared_buffers = 16MB\n";
  running_ = Start();
  // A watch that stops the server and removes the folder when this program
  // ends without doing it itself (killed at its time-out, or crashed): it
  // waits for the end of a pipe that only this program holds open.
  int fds[2];
  if (running_ && ::pipe2(fds, O_CLOEXEC) == 0) {
    const pid_t watch = ::fork();
    if (watch == 0) {
      ::signal(SIGINT, SIG_IGN);
      ::signal(SIGTERM, SIG_IGN);
      ::signal(SIGHUP, SIG_IGN);
      ::close(fds[1]);
      char c;
      // read returns 0 only once every write end is closed, that is, once the parent closes watch_
      // or ends; EINTR restarts the wait.
      while (::read(fds[0], &c, 1) != 0 && errno == EINTR) {
      }
      if (fs::exists(folder_ + "/data/postmaster.pid"))
        (void)RunAsServerUser("'" + bin_ + "/pg_ctl' -D '" + folder_ + "/data' -m immediate -w stop", out);
      std::error_code ec;
      fs::remove_all(folder_, ec);
      ::_exit(0);
    }
    ::close(fds[0]);
    if (watch > 0) {
      watch_ = fds[1];
      watchPid_ = watch;
    } else {
      ::close(fds[1]);
    }
  }
}

PgServer::~PgServer() {
  // Children forked by a test leave the server to the program that started it.
  if (static_cast<long>(::getpid()) != owner_ || folder_.empty()) return;
  // The server is stopped before the folder is removed. Closing watch_ afterwards wakes the watch,
  // which then finds no postmaster.pid, and waitpid reaps it.
  if (running_) {
    std::string out;
    (void)RunAsServerUser("'" + bin_ + "/pg_ctl' -D '" + folder_ + "/data' -m immediate -w stop", out);
  }
  std::error_code ec;
  fs::remove_all(folder_, ec);
  if (watch_ >= 0) {
    ::close(watch_);
    (void)::waitpid(static_cast<pid_t>(watchPid_), nullptr, 0);
  }
}

// The child clears its supplementary groups and sets the gid before the uid, because after setuid
// it could no longer change them; any failure there exits 126, and a failed exec exits 127. PGDATA
// is unset so that only -D chooses the data folder.
bool PgServer::RunAsServerUser(const std::string& command, std::string& output) {
  const std::string log = folder_ + "/command.log";
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (::geteuid() == 0) {
      const passwd* pw = ::getpwnam("postgres");
      if (!pw || ::setgroups(0, nullptr) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) ::_exit(126);
    }
    ::unsetenv("PGDATA");
    const std::string full = command + " >'" + log + "' 2>&1 </dev/null";
    ::execl("/bin/sh", "sh", "-c", full.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // Retried until waitpid succeeds, for example after an EINTR.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  output = ReadAll(log);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PgServer::PgCtl(const std::string& args) {
  std::string out;
  // -t 120 bounds how long pg_ctl waits; on failure error_ gets pg_ctl's output and the server
  // log.
  if (RunAsServerUser("'" + bin_ + "/pg_ctl' -D '" + folder_ + "/data' -l '" + folder_ + "/server.log' -t 120 " + args,
                      out))
    return true;
  error_ = "pg_ctl " + args + " failed:\n" + out + "\nserver log:\n" + ReadAll(folder_ + "/server.log");
  return false;
}

bool PgServer::Start() { return running_ = PgCtl("-w start"); }
bool PgServer::Stop() {
  // running_ stays true when the stop fails.
  running_ = !PgCtl("-m fast -w stop");
  return !running_;
}
bool PgServer::Restart() { return running_ = PgCtl("-m fast -w restart"); }

bool PgServer::Signal(int signal) {
  // The postmaster and its children; each child leads a process group of its
  // own, so they are found by their parent.
  const long pid = std::atol(ReadAll(folder_ + "/data/postmaster.pid").c_str());
  if (pid <= 1 || ::kill(static_cast<pid_t>(pid), signal) != 0) {
    error_ = "no server process to signal (postmaster.pid: " + std::to_string(pid) + ")";
    return false;
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // /proc/PID/stat: "pid (comm) state ppid ...", comm may hold spaces.
    const std::string stat = ReadAll(e.path().string() + "/stat");
    // The last ')' is used because comm itself may contain ')'; the fields after it are the state
    // and then the parent pid.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    // Only direct children of the postmaster are signalled.
    if (parent == pid) (void)::kill(static_cast<pid_t>(std::atol(name.c_str())), signal);
  }
  return true;
}

std::string PgServer::Conninfo(const std::string& database) const {
  return "host=" + folder_ + " port=" + std::to_string(port_) + " user=" + kUser + " dbname=" + database;
}

std::string PgServer::NewDatabase() {
  // The owner's pid and a counter give distinct names, for example owner 4242 on its second call
  // gives sn4242_2. The database is created from the postgres database; on failure the result is
  // empty and the reason is in error_.
  const std::string name = "sn" + std::to_string(owner_) + "_" + std::to_string(++databases_);
  std::string out;
  if (!Sql(Conninfo("postgres"), "CREATE DATABASE " + name, out)) return {};
  return Conninfo(name);
}

bool PgServer::Sql(const std::string& conninfo, const std::string& sql, std::string& out) {
  out.clear();
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    error_ = PQerrorMessage(c);
    PQfinish(c);
    return false;
  }
  PQsetNoticeProcessor(c, Quiet, nullptr);
  PGresult* r = PQexec(c, sql.c_str());
  const ExecStatusType st = PQresultStatus(r);
  const bool ok = st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
  if (!ok) error_ = PQresultErrorMessage(r);
  // Rows are collected only on success, the first column of each with a newline, so "SELECT 1"
  // yields "1\n".
  for (int i = 0; ok && i < PQntuples(r); ++i) out += std::string(PQgetvalue(r, i, 0)) + "\n";
  PQclear(r);
  PQfinish(c);
  return ok;
}

}  // namespace pgsql::testing
