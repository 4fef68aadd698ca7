// Writes the seed corpora of the fuzz targets (corpus/<Name>/) with the
// program's own writers, so that every seed is a file as the program makes
// it: fuzz_make_corpus <corpus folder>. Only files the program reads but never
// writes (the basic reference file, recipes and parameter sets) are composed
// here from their documented layout; the configuration file's seed is also
// the default KavraTool.con of shell/data.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "buslink/BusLinkHooks.h"
#include "buslink/NeloProtocol.h"
#include "buslink/testing/FakeLine.h"
#include "calib/BnrCalNameFile.h"
#include "calib/TxtAsicTCMeasFile.h"
#include "calib/TxtLocFile.h"
#include "calib/TxtMatCoeffFile.h"
#include "files/BnrSNPermitFile.h"
#include "files/SNPermit.h"
#include "files/ServicePassword.h"
#include "files/TxtFile.h"
#include "kit/Configuration.h"
#include "measure/ResultFiles.h"
#include "production/BnrEPRImageFile.h"
#include "production/BnrModuleTypFile.h"
#include "production/BnrSNFile.h"
#include "production/SNFiles.h"
#include "production/TxtTDRAnalyse.h"
#include "production/TxtTDRScanFile.h"
#include "sdi12/SDI12Link.h"
#include "shell/BnrConfigFile.h"
#include "shell/ProgramSettings.h"
#include "ui/testing/ScriptedHost.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Set from the first argument in main; every seed is written to g_root/<target>/<name>, with the
// target's folder made on first use.
fs::path g_root;
// Points at main's ScriptedHost and stays null until main sets it, so the writers that take their
// path from the host's file chooser can only run after that.
ui::testing::ScriptedHost* g_host = nullptr;
// Counts seeds that could not be written or whose writer failed; each failure is reported and the
// run goes on, and main returns 1 when any occurred.
int g_failures = 0;

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector rather than an
// error.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates any seed of the same name, so running again over a corpus folder replaces seeds
// instead of appending to them.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
  fs::create_directories(g_root / target);
  std::ofstream out(g_root / target / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "%s/%s: cannot be written\n", target.c_str(), name.c_str());
    ++g_failures;
  }
}

// The text's bytes go out unchanged, with no line end added, so callers spell out their own "\n"
// or "\r\n".
void PutText(const std::string& target, const std::string& name, const std::string& text) {
  Put(target, name, Bytes(text.begin(), text.end()));
}

// A fresh scratch folder for one writer. Its path is fixed, as the text
// files name their path in their header: the corpus comes out the same.
fs::path Scratch(const std::string& tag) {
  // The folder is emptied first so that Take's scan of a folder, and any writer that refuses an
  // existing file, never meets a file from an earlier writer or run.
  const fs::path p = fs::temp_directory_path() / "kavra-corpus" / tag;
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Takes the file a writer made (the only one of the folder when no name is given).
void Take(const std::string& target, const std::string& name, const fs::path& written, int ok) {
  fs::path file = written;
  // When a folder is given, the last regular file the iteration yields wins; as that order is not
  // fixed, a folder is passed only where the writer leaves a single file there.
  if (fs::is_directory(written))
    for (const auto& e : fs::directory_iterator(written))
      if (e.is_regular_file()) file = e.path();
  // A writer that reports success but leaves no file is counted as failed too.
  if (!ok || !fs::is_regular_file(file)) {
    std::fprintf(stderr, "%s/%s: the writer failed\n", target.c_str(), name.c_str());
    ++g_failures;
    return;
  }
  Put(target, name, ReadAll(file));
}

// One image is saved three times and changed between saves, so each seed carries the earlier
// settings it does not reset: long-comment.epr keeps the module type and firmware version of
// pico64.epr.
void EprFiles() {
  auto image = std::make_unique<TEprImage>();
  const fs::path dir = Scratch("epr");
  auto save = [&](const std::string& name) {
    // A new file object for each save; the int that Save returns is the success flag Take checks.
    Take("EprFile", name, dir / name, std::make_unique<CBnrEPRImageFile>()->Save((dir / name).string(), *image));
  };
  save("empty.epr");
  image->Comment = "after calibration\r\nbench 2";
  image->ModuleType = "PICO64";
  image->FWVersion = 2.3f;
  image->Length = 64;
  // Image bytes are i*7+1, so byte 0 is 1 and byte 2 is 15.
  for (int i = 0; i < image->Length; ++i) image->Image[i] = static_cast<uint8_t>(i * 7 + 1);
  save("pico64.epr");
  image->Comment = std::string(300, 'c');  // a comment past the one-byte length
  image->Length = 512;
  // The uint8_t cast wraps past the lowest value: byte 255 is 0 and byte 256 is 255 again.
  for (int i = 0; i < image->Length; ++i) image->Image[i] = static_cast<uint8_t>(255 - i);
  save("long-comment.epr");
}

void TdrScanFiles() {
  // Seeds with no points, a few points and 128 points; 128 still fits the uint8_t Count.
  for (int points : {0, 5, 128}) {
    TTDRScanCurve curve{};
    curve.Count = static_cast<uint8_t>(points);
    for (int i = 0; i < points; ++i) {
      curve.TDRLevel[i] = static_cast<uint8_t>(i);
      // Transit times rise by 37 from 1000, so the last of 128 points is 5699.
      curve.TransitTime[i] = 1000 + 37 * i;
    }
    curve.MeasTime = 1500;
    curve.MeasLevel = 12;
    curve.ReflectTime = 2100;
    curve.ReflectLevel = 90;
    curve.Moisture = 12.345f;
    const fs::path dir = Scratch("trp");
    const fs::path path = dir / "TDRScan30000.trp";
    // The writer takes its file from the host's chooser, so the chooser is scripted with the path
    // Take then reads.
    g_host->ChooseFile(path.string());
    CTxtTDRScanFile file;
    Take("TdrScanFile", std::to_string(points) + "-points.trp", path, file.WriteScanFile(dir.string(), 30000, curve));
  }
}

void TdrAnalyseFiles() {
  const fs::path dir = Scratch("ana");
  const fs::path path = dir / "TDRAna30000.ana";
  g_host->ChooseFile(path.string());
  CTxtTDRAnalyse file;
  // Every cell is text; the second row's negative value gives the reader a signed field.
  std::vector<CTxtTDRAnalyse::Row> rows{{"1", "120", "14", "6", "80", "1810", "12"},
                                        {"2", "-35", "15", "6", "81", "1822", "12"}};
  Take("TdrAnalyseFile", "two-rows.ana", path, file.WriteResultFile(dir.string(), 30000, rows));
}

void LocFiles() {
  TCalibrationTable table{};
  // Slot k gets CalID k+1 and MatID 100+k; TempID is 0 only in slot 0, and DenID is 65535, the
  // largest uint16_t, only in slot 3.
  for (int k = 0; k < TCalibrationTable::kCount; ++k) {
    auto& cal = table.Cal[static_cast<size_t>(k)];
    cal.CalID = static_cast<uint16_t>(k + 1);
    cal.SetName(k == 0 ? "Standard" : "Sand " + std::to_string(k));
    cal.MatID = static_cast<uint16_t>(100 + k);
    cal.TempID = static_cast<uint16_t>(k ? 200 + k : 0);
    cal.DenID = static_cast<uint16_t>(k == 3 ? 65535 : 0);
  }
  // A name of 32 characters, longer than the others, in one slot.
  table.Cal[15].SetName(std::string(32, 'N'));
  const fs::path dir = Scratch("loc");
  const fs::path path = dir / "probe.loc";
  g_host->ChooseFile(path.string());
  CTxtLocFile file;
  Take("LocFile", "probe.loc", path, file.WriteLocFile(dir.string(), table));
}

void AsicTCMeasFiles() {
  const fs::path dir = Scratch("atm");
  std::vector<std::string> lines;
  for (int i = 1; i <= 4; ++i)
    lines.push_back(CTxtAsicTCMeasFile::FormatLine(i, CTxtAsicTCMeasFile::DateText(1800000000 + 60 * i),
                                                   -10.5 + 12.25 * i, 51000 - 130 * i));
  CTxtAsicTCMeasFile file;
  // The && makes the append run only after the file was written; the seed counts as made only when
  // both steps succeed.
  const int ok = file.WriteMeasFile(dir.string(), 30000, lines) &&
                 file.AppendMeasLine(CTxtAsicTCMeasFile::FormatLine(5, "12:00:00-13:12:2026", 45.0, 50000));
  // The folder is passed because the writer picks the file's name itself.
  Take("AsicTCMeasFile", "run.atm", dir, ok);
}

void ResultFiles() {
  // index becomes the seed's first byte; name is the folder, the file extension and the seed's
  // suffix.
  struct Kind {
    uint8_t index;
    const char* name;
    std::unique_ptr<CTxtCyclicResultFile> file;
  };
  Kind kinds[] = {{0, "ca", std::make_unique<CTxtTestCAFile>()}, {1, "ck", std::make_unique<CTxtTestCKFile>()},
                  {2, "cf", std::make_unique<CTxtTestCFFile>()}, {3, "cc", std::make_unique<CTxtTestCCFile>()},
                  {4, "ch", std::make_unique<CTxtTestCHFile>()}, {5, "cs", std::make_unique<CTxtTestCSFile>()}};
  for (Kind& k : kinds) {
    // Number, time, date, then the reals: statistics (MoistAve, MatTemp, EC,
    // ...) or, for CS, moisture and TDR value.
    std::vector<std::string> lines;
    for (int i = 1; i <= 3; ++i)
      lines.push_back(k.index == 5 ? std::to_string(i) + "   12:00:0" + std::to_string(i) + "   13.12.2026   12.5" +
                                         std::to_string(i) + "   1834\n"
                                   : std::to_string(i) + "   12:00:0" + std::to_string(i) + "   13.12.2026   12.5" +
                                         std::to_string(i) + "   21.3   0.45   0.02   11.9   13.1\n");
    const fs::path dir = Scratch(std::string("result-") + k.name);
    const fs::path path = dir / (std::string("result.") + k.name);
    g_host->ChooseFile(path.string());
    // A failed kind is counted and skipped, and the remaining kinds are still written.
    if (!k.file->SaveLines(dir.string(), 30000, lines)) {
      std::fprintf(stderr, "ResultFile/%s: the writer failed\n", k.name);
      ++g_failures;
      continue;
    }
    // The seed is the kind's index byte followed by the file exactly as written.
    Bytes bytes{k.index};
    const Bytes file = ReadAll(path);
    bytes.insert(bytes.end(), file.begin(), file.end());
    Put("ResultFile", std::string("three-lines-") + k.name, bytes);
  }
}

void CoeffFiles() {
  const fs::path dir = Scratch("cal");
  CTxtMatCoeffFile file;
  // Coefficients include a zero and one as small as -7.5e-12, so the writer's exponent notation
  // shows up in the seed.
  const TCoeffsSingle c{0.5f, -1.25e-3f, 3.0e-6f, 0.0f, -7.5e-12f, 1.0f};
  // The seed keeps a fixed name, while the path read back is built the same way the writer names
  // its numbered file.
  Take("CoeffFile", "Mat00042.cal", dir / ("Mat" + CTxtFile::FiveDigits(42) + ".cal"),
       file.WriteNumberedFile(dir.string(), 42, c));
}

void CalNameFiles() {
  const fs::path dir = Scratch("calname");
  // The entries cover a field with bytes above 127, empty fields, and 65535 in every number with a
  // 300-character name.
  TCalNameRegister reg{{1, "Sand", "Sand", "\xc9\xb3", 101, 201, 0},
                       {7, "Clay loam", "Lehm", "", 107, 0, 0},
                       {65535, std::string(300, 'x'), "", "", 65535, 65535, 65535}};
  Take("CalNameFile", "three-entries.dat", dir / CBnrCalNameFile::kFileName, SaveCalNames(dir.string(), reg));
}

void ModuleTypeFiles() {
  const fs::path dir = Scratch("moduletype");
  CModuleTyp types;
  // Codes 3, 4 and 255, the last with a name containing a space.
  types.Append(3, "PICO64");
  types.Append(4, "PICO32");
  types.Append(255, "TRIME-PICO IPH");
  Take("ModuleTypeFile", "three-types.dat", dir / CBnrModuleTypFile::kFileName, SaveModuleTypes(dir.string(), types));
}

void SerialNumFiles() {
  const fs::path dir = Scratch("serialnum");
  CSNData data;
  // Two records of adjacent serial numbers with the same date, user and bench.
  data.Append({30000, 3, "PICO64", "1.20", "2.300000", "13.12.2026", "12:00:01", "anna", "bench2"});
  data.Append({30001, 4, "PICO32", "1.10", "2.200000", "13.12.2026", "12:05:44", "anna", "bench2"});
  Take("SerialNumFile", "two-records.dat", dir / CBnrSNFile::kFileName, SaveSNDatabase(dir.string(), data));
}

void NoteFiles() {
  const fs::path dir = Scratch("note");
  CSNIssueNote note(dir.string());
  std::string error;
  // Adds stop at the first failure; 4294967295 is the largest 32-bit unsigned number, and error is
  // shared by all three calls.
  const bool ok = note.Add(30000, error) && note.Add(4294967295u, error) && note.Add(7, error);
  Take("SNNote", "three-numbers.note", note.Path(), ok);
}

void PermitFiles() {
  // The permit byte 0 gives the held seed and 1 gives the free one; Scratch clears the folder
  // between them.
  for (uint8_t byte : {0, 1}) {
    const fs::path dir = Scratch("permit");
    const int ok = SavePermit(dir.string(), byte);
    const Bytes permit = ReadAll(dir / CBnrSNPermitFile::kFileName);
    // A permit file over three bytes cannot be put in a seed, since the permit target treats a
    // first byte of 4 or more as no permit file.
    if (!ok || permit.size() > 3) {
      std::fprintf(stderr, "PermitFile: the writer failed\n");
      ++g_failures;
      continue;
    }
    // Seed layout: the permit file's length, its bytes, then the lock file's content, which is
    // empty for the free seed.
    Bytes bytes{static_cast<uint8_t>(permit.size())};
    bytes.insert(bytes.end(), permit.begin(), permit.end());
    if (byte == 0) {
      // The holder's time equals the host's fixed time set in main.
      const std::string record = TPermitHolder{"kavratool", 4242, "anna", "bench2", 1800000000}.Record();
      bytes.insert(bytes.end(), record.begin(), record.end());
    }
    Put("PermitFile", byte ? "free" : "held-by-bench2", bytes);
  }
}

void PasswordFiles() {
  for (const char* password : {"kestrel", "s3rvice!"}) {
    // Scratch empties the folder in each pass, so each password is written to a new file; the
    // first password's seed is named default-password.
    const fs::path path = Scratch("password") / files::kServicePasswordFileName;
    std::string error;
    Take("PasswordFile", std::string(password) == "kestrel" ? "default-password" : "other-password", path,
         files::SetServicePassword(password, path.string(), error));
  }
}

void SettingsFiles() {
  TProgramSettings s;
  s.echoRecognition = false;
  s.serialNumberDatabase = "host=db.lab port=5432 dbname=serials";
  s.others = {{"WindowWidth", "1024"}, {"Theme", "dark"}};
  const fs::path path = Scratch("settings") / TProgramSettings::kFileName;
  std::string why;
  // Both settings are saved to one path, and each is copied right after its save, before the
  // second save overwrites it.
  Take("SettingsFile", "settings.txt", path, s.Save(path.string(), why));
  TProgramSettings folder;
  // A folder form of the database setting, next to the connection-string form above.
  folder.serialNumberDatabase = "folder:/srv/serials";
  Take("SettingsFile", "folder.txt", path, folder.Save(path.string(), why));
}

void ConfigFiles(const fs::path& source) {
  // The default file is read from the source folder given as the second argument.
  Put("ConfigFile", "default.con", ReadAll(source / "shell/data/KavraTool.con"));
  const fs::path path = Scratch("config") / "KavraTool.con";
  CBnrConfigFile file("/opt/kavra/");
  Take("ConfigFile", "at-construction.con", path,
       file.Save(path.string(), TConfiguration::AtConstruction("/opt/kavra/")));
}

void Sdi12Answers() {
  const std::string plain[] = {"0+12.5+21.3+0.45", "a-0.1+0.0+1234567", "Z+99.99-40.0+3.5+1.0"};
  int n = 0;
  for (const std::string& answer : plain) {
    // n is incremented in the first call, so values-1 and values-crc-1 share a number; the first
    // byte is 0 for a plain answer and 1 for one with its CRC.
    PutText("Sdi12Values", "values-" + std::to_string(++n), std::string(1, '\0') + answer + "\r\n");
    PutText("Sdi12Values", "values-crc-" + std::to_string(n),
            std::string(1, '\1') + answer + CSDI12Link::CrcText(CSDI12Link::Crc16(answer)) + "\r\n");
  }
  PutText("Sdi12Values", "identification", std::string(1, '\0') + "013IMKO     PICO64 0 30000 1.2023\r\n");
}

// The frames of real exchanges: the protocol code talks to the fake line
// while the traffic observer records what the decoder is fed.
class TrafficRecorder {
 public:
  // Installs the observer and keeps the one before, which the destructor puts back, so only
  // traffic during the recorder's lifetime is recorded.
  TrafficRecorder() {
    previous_ = buslink::SetTrafficObserver([this](const buslink::TrafficEvent& e) { Record(e); });
  }
  ~TrafficRecorder() { buslink::SetTrafficObserver(std::move(previous_)); }
  const Bytes& Events() const { return events_; }

 private:
  // As the fuzz target reads them: kind, then length and bytes, or the verdict.
  void Record(const buslink::TrafficEvent& e) {
    const uint8_t timeBits = 0x10;
    switch (e.direction) {
      case buslink::TrafficDirection::Sent:
      case buslink::TrafficDirection::Received: {
        const bool sent = e.direction == buslink::TrafficDirection::Sent;
        const bool more = e.requested > e.length;
        // Every kind byte carries 0x10; 8 is added when fewer bytes came than were requested, and
        // 1 for received data: a short reception gives 0x19 and a full send 0x10.
        events_.push_back(static_cast<uint8_t>(timeBits | (more ? 8 : 0) | (sent ? 0 : 1)));
        // Frames are cut to 63 bytes, so the length byte never goes above 63.
        const int n = std::min(e.length, 63);
        events_.push_back(static_cast<uint8_t>(n));
        events_.insert(events_.end(), e.data, e.data + n);
        break;
      }
      case buslink::TrafficDirection::Verdict:
        // A verdict is 0x12, then the receive status and the probe status bytes.
        events_.push_back(timeBits | 2);
        events_.push_back(e.rxStat);
        events_.push_back(e.probeStat);
        break;
    }
  }
  Bytes events_;
  buslink::TrafficObserver previous_;
};

class OpenProtocol : public CNeloProtocol {};

void BusFiles() {
  using buslink::testing::MakeReply;
  // Messages the protocol code raises during these exchanges are dropped.
  buslink::ScopedMessageHandler quiet([](const std::string&, const std::string&) {});
  // Traffic of a parameter read, a failed one and a short acknowledgement.
  {
    TrafficRecorder recorder;
    buslink::testing::FakeBus bus;
    OpenProtocol protocol;
    Bytes data(36);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 1);
    // The fake line answers the first request with 36 data bytes and status 0, and the second with
    // status 110 and no data.
    bus.line->Script({MakeReply(0, data, 10, 30000), MakeReply(110, {}, 10, 30000)});
    uint8_t rx = 0, st = 0, buf[36];
    // The two identical reads use up the two scripted replies in order; rx and st are overwritten
    // by each.
    protocol.GetSysPara(&bus.port, 30000, 255, 0, rx, st, 36, buf);
    protocol.GetSysPara(&bus.port, 30000, 255, 0, rx, st, 36, buf);
    // Written inside the block, while the recorder still exists and holds the events.
    Put("TrafficDecoder", "parameter-reads", recorder.Events());
  }
  // Frame receiver: mode 0 (one reply of length a), mode 2 (scripted replies).
  Bytes reply = MakeReply(0, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 12, 30000);
  Bytes one{0, 8, 0};
  one.insert(one.end(), reply.begin(), reply.end());
  Put("BusLinkFrame", "one-reply", one);
  Bytes shortReply{1, 0, 0, 0x5A};
  Put("BusLinkFrame", "short-reply", shortReply);
  // 40 equals the 32 and 8 data bytes of the two blocks written below.
  Bytes multi{2, 40, 0};
  for (int block = 0; block < 2; ++block) {
    Bytes d(block ? 8 : 32);
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(block * 50 + i);
    const Bytes r = MakeReply(0, d, 12, 30000);
    // Each block's frame is preceded by its size as one byte.
    multi.push_back(static_cast<uint8_t>(r.size()));
    multi.insert(multi.end(), r.begin(), r.end());
  }
  Put("BusLinkFrame", "two-blocks", multi);
}

// Files the program reads and never writes, from their documented layout.
void ComposedFiles() {
  // One header serves all the composed text files, with a fixed path and time so they come out the
  // same on each run.
  const std::string header = CTxtFile::StandardHeader("/home/anna/ref/sand.trs", 1800000000);
  PutText("RefFile", "sand.trs",
          header + "; No   tp/ps   Moisture/%   Weight\n1   1234.5   0.0   1.0 ; air\n2   2950   12.5   0.5 ; sand\n"
                   "3   6000   100   1 ; water\n");
  PutText("TxtFile", "values.txt",
          header + "; coefficients\nm0 = 0.5 ; offset\nm1 = -1.25E-003\nCount = 12\n 42\n");
  PutText("Recipe", "full.toml",
          "[probe]\nmodule_code = 3\nname = \"PICO64\"\nfirmware = [2.2, 2.3]\n\n"
          "[[step]]\nkind = \"find\"\n[[step]]\nkind = \"serial_number\"\n[[step]]\nkind = \"record\"\n"
          "[[step]]\nkind = \"tdr_scan\"\nreflect_level = [80, 95]\nreflect_time = [1000, 4000]\n"
          "[[step]]\nkind = \"self_test\"\ntests = [1, 2]\nvoltage = [10.0, 30.0]\n"
          "[[step]]\nkind = \"measure\"\nreadings = 3\nmedium = \"air\"\nmoisture = [-1.0, 1.0]\n"
          "temperature = [0.0, 40.0]\nec = [0.0, 0.5]\n[[step]]\nkind = \"event_zero\"\n");
  PutText("Recipe", "known-probe.toml",
          "# a probe that has its number\n[probe]\nmodule_code = 4\n\n[[step]]\nkind = \"find\"\nserial_no = 30000\n"
          "[[step]]\nkind = \"measure\"\n");
  // Each of u8, s8, u16, s16, u32 and f32 appears, with -1 and 65535 at the edges, and a blank
  // line and a comment in between.
  PutText("ParamSet", "set.txt",
          "# analog output\nApplPara 1 0 u8 3\nApplPara 2 1 s16 -120\nSystemPara 5 0 u32 30000\n\n"
          "MeasurePara 7 2 f32 1.5\nApplPara 3 0 s8 -1\nApplPara 4 0 u16 65535\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Both the corpus folder and the source folder are required.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CORPUS-FOLDER SOURCE-FOLDER\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  ui::testing::ScriptedHost host;
  // A fixed time, so writers that take the time from the host give the same bytes on every run.
  host.SetNow(1800000000);
  g_host = &host;
  EprFiles();
  TdrScanFiles();
  TdrAnalyseFiles();
  LocFiles();
  AsicTCMeasFiles();
  ResultFiles();
  CoeffFiles();
  CalNameFiles();
  ModuleTypeFiles();
  SerialNumFiles();
  NoteFiles();
  PermitFiles();
  PasswordFiles();
  SettingsFiles();
  ConfigFiles(argv[2]);
  Sdi12Answers();
  BusFiles();
  ComposedFiles();
  // All seeds are copied by now, so the writers' scratch folders can go.
  fs::remove_all(fs::temp_directory_path() / "kavra-corpus");
  // Messages the host collected while the writers ran are shown to help find why one failed.
  for (const std::string& text : host.Texts()) std::fprintf(stderr, "message: %s\n", text.c_str());
  return g_failures ? 1 : 0;
}
