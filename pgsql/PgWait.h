// Waits on a server's connection that end by a deadline, for both stores on a
// server (serial numbers and probe history): a stopped or frozen server, or
// one behind a dead link, keeps a blocking libpq call waiting for as long as
// it stays so.
#pragma once

#include <libpq-fe.h>

#include <chrono>

namespace pgsql {

// Waits until fd is ready for `events` or the deadline has passed: 1 ready,
// 0 time-out, -1 error.
int WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline);

// Asks the server to cancel the statement running on conn, waiting at most
// `limit`.
void CancelWithin(PGconn* conn, std::chrono::milliseconds limit);

}  // namespace pgsql
