// The folder store of the probe history (see the README, "Probe history"):
//
//   History/index.tsv                 one line per run: its summary and file
//   History/<SN>/<UTC>-<station>.toml one run (RunToToml), saved atomically
//   History/<SN>/events.toml          the probe's events, appended
//   History/recipes/<sha256>.toml     each distinct recipe text once
//   History/images/<sha256>.epr       each distinct EEPROM image once
#include "production/ProbeHistory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "files/AtomicSave.h"

namespace history {

namespace {

// Reads errno when it is called, so it must be called before anything else can change errno.
std::string Why() { return std::strerror(errno); }

bool MakeFolder(const std::string& path, std::string& error) {
  // EEXIST counts as success only if the existing path is a folder; a plain file with that name is
  // reported as an error.
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    error = "the probe history folder " + path + " is not a folder";
    return false;
  }
  error = "the probe history folder " + path + " cannot be created: " + Why();
  return false;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Reads a whole file; false with the reason (ENOENT in *missing when asked).
bool ReadAll(const std::string& path, std::string& text, std::string& error, bool* missing = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Setting *missing on ENOENT lets callers tell a file that was never written apart from one
    // that cannot be read.
    if (missing) *missing = errno == ENOENT;
    error = path + " cannot be read: " + Why();
    return false;
  }
  text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is retried. Any other error closes the descriptor and fails with the
    // reason.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + " cannot be read: " + Why();
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 counts as a failure, so the loop cannot spin without making progress.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SaveAtomically(const std::string& path, const std::string& text, std::string& error) {
  files::AtomicSave save;
  if (!save.Begin(path)) {
    error = path + " cannot be saved: " + Why();
    return false;
  }
  // Commit is reached only after every byte of the text has been written.
  if (!WriteAll(save.Fd(), text) || !save.Commit()) {
    error = path + " cannot be saved: " + Why();
    return false;
  }
  return true;
}

// Appends text as whole lines and flushes it to disk. A file whose last line
// was cut short (a program killed while appending) gets a line break first,
// so the cut line stays alone and is skipped by the readers.
bool AppendDurably(const std::string& path, const std::string& text, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = path + " cannot be opened for appending: " + Why();
    return false;
  }
  std::string out = text;
  struct stat st {};
  char last = '\n';
  // Because the descriptor is opened with O_APPEND, every write lands at the end. Reading the last
  // byte with pread decides whether a line break must come first. An empty file, or a check that
  // fails, adds none.
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
    out.insert(out.begin(), '\n');
  // fsync runs before success is reported, so an index line or event that has been reported as
  // appended is on disk.
  const bool ok = WriteAll(fd, out) && ::fsync(fd) == 0;
  if (!ok) error = path + " cannot be appended to: " + Why();
  ::close(fd);
  return ok;
}

bool FlushFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A station's name as part of a file name: letters, digits, '.', '_' and
// '-' stay, every other byte is %XX; at most 60 characters of it.
std::string SafeName(const std::string& name) {
  std::string out;
  for (unsigned char ch : name) {
    if (out.size() >= 60) break;
    // A dot is kept only after the first character that is kept, so a name never starts with '.'.
    // For example, ".a" becomes "%2Ea".
    if (std::isalnum(ch) || ch == '_' || ch == '-' || (ch == '.' && !out.empty())) {
      out += static_cast<char>(ch);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", ch);
      out += hex;
    }
  }
  // An empty station name gives "station", so the file name never begins with a bare dash.
  return out.empty() ? "station" : out;
}

// The fields of an index line: tab-separated, with \\, \t, \n, \r escaped.
std::string Field(const std::string& raw) {
  std::string out;
  // The raw text first passes through ValidUtf8 and is escaped afterwards.
  for (char ch : ValidUtf8(raw)) {
    switch (ch) {
      // The backslash is escaped too, so Fields can undo every escape. A tab inside a field
      // becomes "\t" and never splits the line.
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += ch;
    }
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  // The result starts with one empty field, so an empty line gives one field and a line with n
  // tabs gives n+1 fields.
  std::vector<std::string> out(1);
  for (size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (ch == '\t') {
      out.emplace_back();
    } else if (ch == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      out.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      out.back() += ch;
    }
  }
  return out;
}

// The index's columns, in order.
constexpr size_t kIndexFields = 19;
std::string IndexLine(const THistoryRunSummary& r, const std::string& file) {
  // The order must match the positions f[0] to f[18] that ParseIndexLine reads. The final "1"
  // marks a line that was written in full.
  const std::string fields[kIndexFields] = {std::to_string(r.start), std::to_string(r.end), std::to_string(r.serialNo),
                                            ResultText(r.result), std::to_string(r.failedStep),
                                            std::to_string(r.moduleCode), r.station, r.host, r.user, r.label,
                                            r.moduleType, r.fwVersion, r.hwVersion, r.recipePath, r.recipeSha256,
                                            r.failedName, r.reason, file, "1"};
  std::string line;
  for (size_t i = 0; i < kIndexFields; ++i) line += (i ? "\t" : "") + Field(fields[i]);
  return line + "\n";
}

bool ParseIndexLine(const std::string& line, THistoryRunSummary& r, std::string& file) {
  const std::vector<std::string> f = Fields(line);
  // The last column is "1": a line cut short before it is no run.
  if (f.size() != kIndexFields || f[18] != "1") return false;
  char* end = nullptr;
  r.start = std::strtoll(f[0].c_str(), &end, 10);
  r.end = std::strtoll(f[1].c_str(), &end, 10);
  r.serialNo = static_cast<uint32_t>(std::strtoul(f[2].c_str(), &end, 10));
  // A result text that ParseResult does not know makes the whole line count as no run.
  if (!ParseResult(f[3], r.result)) return false;
  r.failedStep = std::atoi(f[4].c_str());
  r.moduleCode = std::atoi(f[5].c_str());
  r.station = f[6];
  r.host = f[7];
  r.user = f[8];
  r.label = f[9];
  r.moduleType = f[10];
  r.fwVersion = f[11];
  r.hwVersion = f[12];
  r.recipePath = f[13];
  r.recipeSha256 = f[14];
  r.failedName = f[15];
  r.reason = f[16];
  file = f[17];
  return true;
}

bool IsSha(const std::string& s) {
  // Accepting only 64 lower-case hex digits also keeps a hash used as a file name free of '/' and
  // "..".
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

class FolderProbeHistory : public IProbeHistory {
 public:
  // root_ is "<folder>/History", with no second slash; an empty folder gives the relative path
  // "History".
  explicit FolderProbeHistory(std::string folder)
      : folder_(std::move(folder)), root_(folder_ + (folder_.empty() || folder_.back() == '/' ? "" : "/") + "History") {}

  std::string Where() const override { return root_; }
  const std::string& Error() const override { return error_; }
  std::string Warning() const override {
    // The size warning replaces the stored warning once runs_ exceeds kFolderRunsMeant. runs_ is
    // known only after a WriteRun or Runs call has counted the index.
    if (runs_ <= kFolderRunsMeant) return warning_;
    return "the probe history " + root_ + " holds " + std::to_string(runs_) + " runs, more than the " +
           std::to_string(kFolderRunsMeant) + " a folder store is meant for; keep it on the server instead";
  }

  bool WriteRun(const THistoryRun& run) override {
    error_.clear();
    const std::string probe = root_ + "/" + std::to_string(run.serialNo);
    // The parent folder, History and the probe's folder are created on every call, so a new store
    // or a probe's first run needs no setup. An empty folder_ stands for the current directory.
    if (!MakeFolder(folder_.empty() ? "." : folder_, error_) || !MakeFolder(root_, error_) ||
        !MakeFolder(probe, error_))
      return false;
    THistoryRun r = run;
    // Missing hashes are computed from their content, so that the run file and the index line can
    // name the stored recipe and image.
    if (r.recipeSha256.empty() && !r.recipeText.empty()) r.recipeSha256 = Sha256Hex(r.recipeText);
    if (r.imageSha256.empty() && !r.image.empty()) r.imageSha256 = Sha256Hex(r.image);
    // The recipe and image are stored before the run file, so a saved run never names a blob that
    // failed to be kept.
    if (!KeepOnce("recipes", r.recipeSha256, ".toml", r.recipeText) ||
        !KeepOnce("images", r.imageSha256, ".epr", r.image))
      return false;
    // The time first, so that a probe's files sort by it.
    std::string time = UtcText(r.start);
    // Dashes and colons are removed so the time can be used in a file name; the runs of a probe
    // still sort by time.
    time.erase(std::remove_if(time.begin(), time.end(), [](char ch) { return ch == '-' || ch == ':'; }), time.end());
    const std::string base = time + "-" + SafeName(r.station);
    std::string name = base + ".toml";
    // A name that is already taken gets "-2", "-3" and so on. For example, a second run from the
    // same station in the same second becomes "<base>-2.toml". Past 10000 attempts, the run is
    // refused.
    for (int n = 2; Exists(probe + "/" + name); ++n) {
      if (n > 10000) {
        error_ = "the probe history folder " + probe + " holds 10000 runs of " + base;
        return false;
      }
      name = base + "-" + std::to_string(n) + ".toml";
    }
    const std::string file = std::to_string(r.serialNo) + "/" + name;
    if (!SaveAtomically(root_ + "/" + file, RunToToml(r), error_)) return false;
    // The History folder is flushed after the run file is saved and before the index line that
    // names it is appended.
    FlushFolder(root_);
    if (!counted_) {
      // The runs so far, once, for the warning about the store's size.
      std::string index, ignored;
      // The count is the number of line breaks in the index. A missing or unreadable index leaves
      // runs_ at 0.
      if (ReadAll(root_ + "/index.tsv", index, ignored)) runs_ = static_cast<size_t>(std::count(index.begin(), index.end(), '\n'));
      counted_ = true;
    }
    // The index line is appended last, so a run file saved without its line is never listed by
    // Runs.
    if (!AppendDurably(root_ + "/index.tsv", IndexLine(r, file), error_)) return false;
    ++runs_;
    return true;
  }

  bool AppendEvent(const THistoryEvent& event) override {
    error_.clear();
    const std::string probe = root_ + "/" + std::to_string(event.serialNo);
    if (!MakeFolder(folder_.empty() ? "." : folder_, error_) || !MakeFolder(root_, error_) ||
        !MakeFolder(probe, error_))
      return false;
    // This is checked before the append, because the append creates the file. Only a newly created
    // file needs its folder flushed.
    const bool fresh = !Exists(probe + "/events.toml");
    if (!AppendDurably(probe + "/events.toml", EventToToml(event), error_)) return false;
    if (fresh) FlushFolder(probe);
    return true;
  }

  bool ProbeHistory(uint32_t serialNo, TProbeHistory& history) override {
    error_.clear();
    history = {};
    const std::string probe = root_ + "/" + std::to_string(serialNo);
    std::vector<std::string> names;
    // Run files are every ".toml" entry except "events.toml" and names that start with '.'.
    if (DIR* dir = ::opendir(probe.c_str())) {
      while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".toml") == 0 && name != "events.toml" &&
            name[0] != '.')
          names.push_back(name);
      }
      ::closedir(dir);
    } else if (errno != ENOENT) {
      error_ = "the probe history folder " + probe + " cannot be read: " + Why();
      return false;
    } else {
      // A probe without a folder has an empty history, not an error.
      return true;  // no history
    }
    // The names are sorted first, so the read order is fixed; the stable sort by start then keeps
    // runs with the same start in name order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string text, why;
      THistoryRun run;
      if (!ReadAll(probe + "/" + name, text, error_)) return false;
      if (!RunFromToml(text, run, why)) {
        error_ = probe + "/" + name + ": " + why;
        return false;
      }
      // Each run gets its recipe text and image back from the blob folders by their SHA-256. If a
      // blob file is missing, the field stays empty.
      if (!Blob("recipes", run.recipeSha256, ".toml", run.recipeText) ||
          !Blob("images", run.imageSha256, ".epr", run.image))
        return false;
      history.runs.push_back(std::move(run));
    }
    std::stable_sort(history.runs.begin(), history.runs.end(),
                     [](const THistoryRun& a, const THistoryRun& b) { return a.start < b.start; });
    std::string text;
    bool missing = false;
    if (ReadAll(probe + "/events.toml", text, error_, &missing)) {
      std::string why;
      // An events file that does not parse only sets the warning; the runs are still returned, and
      // the warning stays until it is replaced.
      if (!EventsFromToml(text, history.events, why)) warning_ = probe + "/events.toml: " + why;
    } else if (!missing) {
      // A missing events file is fine. Any other read error fails the call with ReadAll's reason.
      return false;
    }
    // This clears the text ReadAll left when events.toml is missing.
    error_.clear();
    std::stable_sort(history.events.begin(), history.events.end(),
                     [](const THistoryEvent& a, const THistoryEvent& b) { return a.time < b.time; });
    return true;
  }

  bool Runs(const THistoryFilter& filter, std::vector<THistoryRunSummary>& runs) override {
    error_.clear();
    runs.clear();
    std::string text;
    bool missing = false;
    if (!ReadAll(root_ + "/index.tsv", text, error_, &missing)) {
      if (!missing) return false;
      error_.clear();
      // No index means an empty store, so the size count is reset to zero.
      runs_ = 0;
      return true;
    }
    size_t count = 0;
    std::istringstream lines(text);
    std::string line, file;
    while (std::getline(lines, line)) {
      THistoryRunSummary r;
      // Lines that were cut short or do not parse are skipped and are not counted.
      if (!ParseIndexLine(line, r, file)) continue;
      // Every complete line is counted before the filters apply, so runs_ measures the whole store
      // and not just the filtered result.
      ++count;
      if (!filter.station.empty() && r.station != filter.station) continue;
      // since and until bound the start as a half-open range, and 0 means no bound at that end.
      // For example, since 100 and until 200 keep starts from 100 to 199.
      if (filter.since && r.start < filter.since) continue;
      if (filter.until && r.start >= filter.until) continue;
      if (filter.result && r.result != *filter.result) continue;
      runs.push_back(std::move(r));
    }
    runs_ = count;
    counted_ = true;
    // Newest first; of the same second, the one written last first.
    std::reverse(runs.begin(), runs.end());
    // Reversing the list first puts the lines written later in front, and the stable sort by
    // descending start keeps that order among equal starts.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const THistoryRunSummary& a, const THistoryRunSummary& b) { return a.start > b.start; });
    // A limit of 0 keeps every run that matches.
    if (filter.limit && runs.size() > filter.limit) runs.resize(filter.limit);
    return true;
  }

 private:
  // Keeps content once under its SHA-256 in a sub-folder of the store.
  bool KeepOnce(const char* kind, const std::string& sha, const char* suffix, const std::string& content) {
    // There is nothing to keep when either the hash or the content is empty, and that is not an
    // error.
    if (sha.empty() || content.empty()) return true;
    if (!IsSha(sha)) {
      error_ = std::string("the ") + kind + " SHA-256 \"" + sha + "\" is not 64 lower-case hex digits";
      return false;
    }
    const std::string folder = root_ + "/" + kind;
    const std::string path = folder + "/" + sha + suffix;
    // A blob file that already exists under this hash is used as it stands and is not read again.
    if (Exists(path)) return true;
    // New content must hash to the name it is stored under. A mismatch fails before any file is
    // written.
    if (Sha256Hex(content) != sha) {
      error_ = std::string("the ") + kind + " content does not have the SHA-256 " + sha + " given with it";
      return false;
    }
    return MakeFolder(folder, error_) && SaveAtomically(path, content, error_);
  }
  bool Blob(const char* kind, const std::string& sha, const char* suffix, std::string& content) {
    content.clear();
    if (sha.empty()) return true;
    if (!IsSha(sha)) {
      error_ = std::string("a run names the ") + kind + " SHA-256 \"" + sha + "\", not 64 lower-case hex digits";
      return false;
    }
    bool missing = false;
    if (ReadAll(root_ + "/" + kind + "/" + sha + suffix, content, error_, &missing)) return true;
    if (missing) {
      error_.clear();  // a run without its text (written without it)
      return true;
    }
    return false;
  }

  std::string folder_, root_, warning_;
  size_t runs_ = 0;
  bool counted_ = false;
};

}  // namespace

std::unique_ptr<IProbeHistory> OpenFolderProbeHistory(const std::string& folder) {
  return std::make_unique<FolderProbeHistory>(folder);
}

namespace {

// Removes the regular files of a folder and the folder (when it is empty then).
void RemoveFolderFiles(const std::string& folder) {
  // Only regular files are removed. lstat is used, so links are not followed, and names starting
  // with '.' are skipped. rmdir then fails quietly if anything is left.
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string path = folder + "/" + e->d_name;
      struct stat st {};
      if (e->d_name[0] != '.' && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(folder.c_str());
}

}  // namespace

bool RemoveFolderRun(const std::string& folder, const THistoryRunSummary& run, std::string& error) {
  // The root is built the same way as FolderProbeHistory's, so both use the same "History" folder.
  const std::string root = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + "History";
  const std::string indexPath = root + "/index.tsv";
  std::string text;
  bool missing = false;
  // Without an index there is nothing to remove, and the call succeeds.
  if (!ReadAll(indexPath, text, error, &missing)) {
    if (!missing) return false;
    error.clear();
    return true;
  }
  std::string kept, file;
  bool found = false, others = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    THistoryRunSummary r;
    std::string f;
    const bool isRun = ParseIndexLine(line, r, f);
    // Only the first line equal to the run is dropped, and any later duplicate is kept.
    if (!found && isRun && r == run) {
      found = true;
      file = f;
      continue;
    }
    // others becomes true as soon as any other complete run line remains.
    others = others || isRun;
    // Empty lines are dropped, and lines that were cut short are kept as they were.
    if (!line.empty()) kept += line + "\n";
  }
  // A run that is not in the index is not an error; nothing is changed.
  if (!found) return true;
  // The index first: a run whose line is gone is no longer the store's,
  // whatever happens to its file.
  if (others) {
    // While other runs remain, the index is rewritten without the line. With none left, the index
    // file is deleted rather than saved empty.
    if (!SaveAtomically(indexPath, kept, error)) return false;
  } else if (::unlink(indexPath.c_str()) != 0 && errno != ENOENT) {
    error = indexPath + " cannot be removed: " + Why();
    return false;
  }
  const std::string path = root + "/" + file;
  // A name containing ".." is not unlinked, so no index line can remove a file outside History.
  if (file.find("..") == std::string::npos && ::unlink(path.c_str()) == 0) {
    // rmdir succeeds only on an empty folder, so a probe with other runs or an events file keeps
    // its folder.
    const size_t slash = path.rfind('/');
    ::rmdir(path.substr(0, slash).c_str());  // the probe's folder, when that was its last run
  }
  if (!others) {
    // When the last run is gone, the recipe and image folders and History itself are cleared and
    // removed. While runs remain, the blobs stay, because other runs may name the same hashes.
    RemoveFolderFiles(root + "/recipes");
    RemoveFolderFiles(root + "/images");
    ::rmdir(root.c_str());
  }
  // This flushes the folder whose entries changed: History while it remains, otherwise its parent,
  // or the current directory for an empty folder.
  FlushFolder(others ? root : folder.empty() ? "." : folder);
  return true;
}

}  // namespace history
