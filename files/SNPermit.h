// CSNPermit: the permit of the serial number database, taken atomically.
//
// The permit byte in "SerialNum.pmt" alone cannot keep two stations apart:
// reading it and writing it are two steps, so two stations on a shared folder
// can both read "free" and both get in. This class takes the byte only under
// an exclusive lock on "SerialNum.pmt.lock" beside it, held while the
// database is being edited:
//
//  - the lock is an open-file-description lock (fcntl F_OFD_SETLK), which the
//    system drops when its holder ends, however it ends;
//  - while held, the lock file names its holder: program, process, user, host
//    and the time it was taken, so that a refused station can say who holds
//    the database and since when;
//  - under the lock the byte is read: a missing permit file is free; a byte 0
//    whose holder is still named in the lock file belongs to a program of this
//    kind that ended without releasing it (its lock is gone) and is taken
//    over; a byte 0 with no holder named was set by a station that knows only
//    the byte, and refuses, as does a permit file that cannot be read;
//  - taking writes the byte 0, releasing writes the byte 1 and then clears the
//    holder and drops the lock. The byte is written over in place and flushed
//    (a file of one byte; any other goes through files::AtomicSave); the
//    holder's record is written over the old one, cut to length and flushed
//    before the byte 0, so that a station killed while taking over never
//    leaves a byte 0 with no holder named.
//
// On a folder whose file system keeps no locks, a holder is taken over only
// when the lock file names a process of this host that has ended.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct TPermitHolder {
  std::string program;
  long pid = 0;
  std::string user;
  std::string host;
  int64_t since = 0;  // seconds since 1970

  bool Empty() const { return pid == 0 && host.empty(); }
  // "kavratool (process 4242) of user anna on host bench2"
  std::string Describe() const;
  // "since 2026-12-12 14:02:11, 3 min ago" at time now
  std::string Since(std::time_t now) const;
  // The record as kept in the lock file, and back.
  std::string Record() const;
  static TPermitHolder Parse(const std::string& record);
  // This process.
  static TPermitHolder Self(std::time_t now);
};

class CSNPermit {
 public:
  static constexpr const char* kLockName = "SerialNum.pmt.lock";

  enum class ETake {
    Taken,          // free, now held
    TakenOver,      // its holder had ended (Holder() names it); now held
    RefusedByte,    // the byte is 0 and no holder is named (or the byte cannot be read)
    RefusedHolder,  // a living program holds it (Holder() names it)
    WriteFailed,    // the byte 0 could not be written ("#4001" shown); not held
    LockFailed,     // the lock file cannot be opened or locked (Error() tells why); not held
  };

  explicit CSNPermit(std::string folder);
  // Releases a permit still held.
  ~CSNPermit();
  CSNPermit(const CSNPermit&) = delete;
  CSNPermit& operator=(const CSNPermit&) = delete;

  // Takes the permit (see above). Shows no messages of its own; the binary
  // file base shows its "#4001" when the byte cannot be written or read.
  ETake Take();
  bool Held() const { return fd_ >= 0; }
  // Writes the byte 1, clears the holder and drops the lock. False when the
  // byte could not be written: the lock is dropped all the same and the
  // holder stays named, so that the next station takes the permit over.
  bool Release();

  const std::string& Folder() const { return folder_; }
  // The holder found by the last Take (refused or taken over).
  const TPermitHolder& Holder() const { return holder_; }
  // errno of a LockFailed take.
  int Error() const { return error_; }

  // The state without taking it, for the probe list and kavractl.
  struct TState {
    bool held = false;      // a living program holds the lock
    TPermitHolder holder;   // named in the lock file (held or left behind)
    int byte = -1;          // the permit byte; -1 no permit file, -2 unreadable
    bool Free() const;      // whether Take would succeed now
  };
  static TState Inspect(const std::string& folder);

  // Frees a permit that no living program holds: byte 1, no holder named.
  enum class EFree { Freed, AlreadyFree, InUse, Failed };
  static EFree Free(const std::string& folder, TPermitHolder& holder);

  static std::string LockPath(const std::string& folder);

 private:
  std::string folder_;
  int fd_ = -1;
  TPermitHolder holder_;
  int error_ = 0;
};
