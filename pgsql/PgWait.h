// Waits on a server's connection that end by a deadline, for both stores on a
// server (serial numbers and probe history): a stopped or frozen server, or
// one behind a dead link, keeps a blocking libpq call waiting for as long as
// it stays so.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <string>
#include <vector>

namespace pgsql {

// A parameter of a statement: text, or bytes sent as they are.
struct Param {
  std::string value;
  bool binary = false;
};

// A statement's answer: its results taken, the deadline passed first, or the
// connection failed.
enum class EAnswer { Taken, Late, Broken };

// Sends sql (several statements when there are no parameters) and takes its
// results until the deadline. Taken gives in `result` the first failed result
// of several, else the last (null when there was none), to be cleared by the
// caller; Late and Broken leave it null.
EAnswer SendAndTake(PGconn* conn, const char* sql, const std::vector<Param>& params,
                    std::chrono::steady_clock::time_point deadline, PGresult*& result);

// Whether a result is a statement's success.
bool Succeeded(const PGresult* r);

// Waits until fd is ready for `events` or the deadline has passed: 1 ready,
// 0 time-out, -1 error.
int WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline);

// Asks the server to cancel the statement running on conn, waiting at most
// `limit`.
void CancelWithin(PGconn* conn, std::chrono::milliseconds limit);

}  // namespace pgsql
