// AtomicSave: how every whole data file (text and binary) is replaced on disk.
//
// The new content goes to a temporary file beside the target,
// ".kavra-<host>_<system>-<pid>-<n>.tmp" (system: 16 hex digits from the boot
// and the PID namespace), which is flushed to disk and then renamed over the
// target; the folder is flushed after the rename. A save that fails or is
// killed at any moment therefore leaves the old file byte for byte or the new
// one, never a mixture.
//
// The target is what the path names after following symbolic links, so a save
// through a link updates the linked file and the link stays a link. A target
// that is not a regular file (folder, device, FIFO) or that is write-protected
// (no write permission for this process, or no write bit at all, which also
// stops a program running as root) is refused: it is never silently replaced.
//
// A program killed during a save leaves its temporary file behind. Each save
// first removes the temporary files in its folder that this system made and
// whose process has ended. A folder may be shared (a network folder, or one
// seen by a container): files of another host, boot or PID namespace are
// never removed, since their process numbers mean nothing here.
#pragma once

#include <string>

namespace files {

class AtomicSave {
 public:
  enum class Refusal { None, NoPath, NotRegular, ReadOnly, NoTemporary };

  AtomicSave() = default;
  // An uncommitted save removes its temporary file.
  ~AtomicSave();
  AtomicSave(const AtomicSave&) = delete;
  AtomicSave& operator=(const AtomicSave&) = delete;

  // Checks the target, clears stale temporary files from its folder and
  // creates the temporary file. False (and Why() says why) when the target is
  // refused or no temporary file can be made in its folder.
  bool Begin(const std::string& path);
  // The temporary file, open for writing, while a save is under way.
  int Fd() const { return fd_; }
  Refusal Why() const { return why_; }
  // The file that the save replaces (links followed).
  const std::string& Target() const { return target_; }

  // Flushes the temporary file to disk, closes it, renames it over the target
  // and flushes the folder. False when any step fails; the target then holds
  // its old content, the temporary file is gone, Error() says which step
  // failed and why, and errno holds the system's reason.
  bool Commit();
  // Why the last Commit failed ("flushing it to disk failed: Input/output
  // error"); "" after a good one.
  const std::string& Error() const { return error_; }
  // Drops the save: the temporary file goes, the target is untouched.
  void Abort();

  // The folder part of a path ("." for a bare name).
  static std::string FolderOf(const std::string& path);
  // The path with its symbolic links followed (also a link to a file not yet
  // there); the path itself when it is no link.
  static std::string FollowLinks(const std::string& path);
  // Removes this system's temporary files of ended processes from the
  // folder; how many.
  static int RemoveStaleTemporaries(const std::string& folder);
  // Whether a name is one of the temporary files of a save; ownSystem tells
  // whether this system (host, boot, PID namespace) made it.
  static bool IsTemporaryName(const std::string& name, long* pid = nullptr, bool* ownSystem = nullptr);
  // The name of this system's temporary file n of process pid.
  static std::string TemporaryName(long pid, unsigned n);

 private:
  int fd_ = -1;
  Refusal why_ = Refusal::None;
  std::string target_;
  std::string temp_;
  std::string error_;
};

// Saves committed in this thread while one of these is started leave their
// folder's flush to it: Sync flushes each such folder once. For a batch of
// saves whose order on disk does not matter among themselves (files made again
// from one flushed source, a note of which every entry is kept in both its old
// and new content); each file's content is flushed before its rename as
// always. Also for removals (FlushFolder). The destructor syncs what is left.
class FolderSyncLater {
 public:
  FolderSyncLater() = default;
  ~FolderSyncLater();
  FolderSyncLater(const FolderSyncLater&) = delete;
  FolderSyncLater& operator=(const FolderSyncLater&) = delete;

  void Start();
  // Flushes the folders saved into since Start and ends the deferral; false
  // when one could not be flushed.
  bool Sync();

 private:
  friend bool FlushFolder(const std::string& folder);
  bool started_ = false;
  std::string folders_[4];
  int count_ = 0;  // more folders than kept are flushed at once
  FolderSyncLater* previous_ = nullptr;
};

// Flushes a folder's entries (a rename, a removal) to disk, or leaves it to
// this thread's started FolderSyncLater.
bool FlushFolder(const std::string& folder);

}  // namespace files
