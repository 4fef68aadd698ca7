// The HTTP service of kavra-line on cpp-httplib: the pages and their JSON,
// read-only (GET and HEAD; any other method 405), every request checked
// before it reaches the store (at most 8 kB, known parameters only, a serial
// number that is one, a date that is one: else 400 with a one-line reason).
//
// The line's figures are computed at most once per cacheMs and shared by the
// requests of that time. A read of the store that fails marks the store
// unreachable from that moment; the pages say so and show the last figures
// read, and the next read that works clears it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "line/LineData.h"
#include "line/LineView.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace line {

inline constexpr size_t kMaxRequest = 8192;  // bytes of request line and headers

struct TServerOptions {
  int cacheMs = 1000;
  size_t maxTodayRuns = 2000000;  // runs of today read for the figures, at most
  // The clock, seconds since 1970; tests may set their own.
  std::function<int64_t()> clock;
  // Where a line of the log goes (standard error by default).
  std::function<void(const std::string&)> log;
};

// A response as the service makes it, independent of the HTTP library.
struct TReply {
  int status = 200;
  std::string type = "text/html; charset=utf-8";
  std::string body;
};

class CLineService {
 public:
  // Each store is one connection; requests read through whichever is free.
  CLineService(std::vector<std::unique_ptr<history::IProbeHistory>> stores, TServerOptions options = {});
  CLineService(std::unique_ptr<history::IProbeHistory> store, TServerOptions options = {});
  ~CLineService();

  // The reply to a GET of `path` (decoded) with its query parameters.
  TReply Get(const std::string& path, const std::vector<std::pair<std::string, std::string>>& params);

  // Binds to ADDR:PORT (port 0: a free one); false with the reason in error.
  bool Bind(const std::string& address, int port, std::string& error);
  int Port() const { return port_; }
  // Serves until Stop (from another thread or a signal's thread).
  bool Serve();
  void Stop();

 private:
  struct TSnapshot {
    TLineFigures figures;
    TStoreState store;
    int64_t takenMs = 0;
  };
  std::shared_ptr<const TSnapshot> Snapshot();
  void StoreFailed(const std::string& error);
  void StoreWorked();
  TStoreState StoreNow();
  int64_t Now() const;
  void Route(const httplib::Request& req, httplib::Response& res);

  CLineSource source_;
  TServerOptions options_;
  std::mutex snapshotMutex_;  // one computation at a time
  std::shared_ptr<const TSnapshot> snapshot_;
  std::mutex storeMutex_;
  TStoreState store_;
  std::unique_ptr<httplib::Server> http_;
  int port_ = 0;
};

// "ADDR:PORT" ("127.0.0.1:8470", "[::1]:8470", ":8470" for every address);
// false for anything else.
bool ParseListen(const std::string& text, std::string& address, int& port);

}  // namespace line
