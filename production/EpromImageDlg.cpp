/*
 * Lets the user move EEPROM images between the open probe and .epr files in one folder. The
 * folder's files are listed by title, and clicking one loads it into work_, the image a later
 * Compare checks the probe against. Reading saves the probe's image, together with the dialog's
 * comment and the probe's module type and firmware, to a chosen file and a text copy. Writing
 * refuses unless the file loaded whole and matches the probe in length, module type and serial
 * number. It then saves a backup, writes and verifies, restores the serial number and, after a
 * failed write, offers the backup back.
 */
#include "production/EpromImageDlg.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "kit/Operations.h"
#include "kit/ProbeAccess.h"
#include "kit/QRBBus.h"
#include "production/EpromImageWrite.h"
#include "production/SNModuleWrite.h"
#include "production/ServiceUnlock.h"
#include "files/TextNumbers.h"
#include "kit/ProgDlg.h"
#include "kit/Tips.h"
#include "production/TxtEprFile.h"
#include "files/TxtFile.h"

namespace fs = std::filesystem;

namespace {

constexpr char kSep = CTxtFile::kSeparator;
const char* const kSaveFilter = "EEPROM Files(*.epr)|*.epr|All(*.*)|*.*||";
const char* const kFolderFilter = "EEPROMFiles(*.epr)|*.epr|All(*.*)|*.*||";
// Appended to every refusal that happens before the probe write starts.
const char* const kNothingWritten = "\nNothing was written to the probe.";

// The check ignores case, so "A.EPR" passes. Names shorter than four characters are rejected.
bool HasImageExtension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".epr";
}

// Firmware versions are shown with six decimals, for the probe as well as for the file.
std::string Fw(float version) { return files::FormatFixed(version, 6); }

}  // namespace

// openSerialNo_ addresses the probe on the bus. m_SerialNo is the number shown, compared with the
// probe's answer and written back after an image write.
CEpromImageDlg::CEpromImageDlg(CQRBBus& bus, uint32_t serialNo, TConfiguration& config)
    : ui::Dialog(IDD, "EEPROM Image Operation"),
      m_SerialNo(serialNo),
      m_Folder(config.EepromFolder),
      bus_(bus),
      openSerialNo_(serialNo),
      config_(config),
      compare_(std::make_unique<CEpromImage>()),
      work_(std::make_unique<CEpromImage>()) {
  using namespace ui::lay;
  // Each value field is read-only and 14 characters wide.
  const auto shown = [](int id) { return Edit(id).Style(ui::style::ReadOnly).Chars(14); };
  SetLayout(Column({
      Row({
          Group("Actual Module Info", {Field("Serial Num", shown(IDC_SERIAL)), Field("Module Type", shown(IDC_MODULE_TYPE)),
                                       Field("Hardware", shown(IDC_HARDWARE)), Field("Firmware", shown(IDC_FIRMWARE))}),
          Column({
              Group("File Path", {Row({Edit(IDC_FOLDER).Chars(30), Button(IDC_CHOOSE_FOLDER, "File Path")})}),
              Group("Selected File's Info",
                    {Field("Module Type", shown(IDC_FILE_TYPE)), Field("FirmWare", shown(IDC_FILE_FIRMWARE))}),
          }),
      }),
      Row({
          Report(IDC_FILE_LIST).Style(ui::style::FullRowSelect | ui::style::GridLines).Size(290, 200),
          Column({Button(IDC_READ, "Read EEPROM to File"), Button(IDC_WRITE, "Write File to EEPROM "),
                  Button(IDC_COMPARE, "Compare Written Data "), Button(IDC_DELETE, "Delete File"), Stretch(),
                  Button(ui::IDCANCEL, "Close")}),
      }),
      Label("Selected File's Comment:"),
      Edit(IDC_COMMENT).Style(ui::style::Multiline | ui::style::WantReturn).Lines(3),
  }));
  OnClick(IDC_READ, [this] { OnReadToFile(); });
  OnClick(IDC_WRITE, [this] { OnWriteToEeprom(); });
  OnClick(IDC_COMPARE, [this] { OnCompare(); });
  OnClick(IDC_DELETE, [this] { OnDeleteFile(); });
  OnClick(IDC_CHOOSE_FOLDER, [this] { OnChooseFolder(); });
  On(IDC_FILE_LIST, ui::Event::ListClick, [this](const ui::Notification&) { OnListClick(); });
}

CEpromImageDlg::~CEpromImageDlg() = default;

// m_FWVersion is formatted before the base class's initialisation, so the first data exchange
// shows it.
bool CEpromImageDlg::OnInitDialog() {
  m_FWVersionText = Fw(m_FWVersion);
  ui::ReportList& list = List(IDC_FILE_LIST);
  list.InsertColumn(0, "No", 40, ui::Align::Left);
  list.InsertColumn(1, "File Name", 225, ui::Align::Left);
  RefreshFileList();
  return ui::Dialog::OnInitDialog();
}

void CEpromImageDlg::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_SERIAL, m_SerialNo);
  dx.Text(IDC_MODULE_TYPE, m_ModuleType);
  dx.Text(IDC_HARDWARE, m_HWVersion);
  dx.Text(IDC_FIRMWARE, m_FWVersionText);
  dx.Text(IDC_FOLDER, m_Folder);
  dx.Text(IDC_COMMENT, m_Comment);
  dx.Text(IDC_FILE_TYPE, m_FileModuleType);
  dx.Text(IDC_FILE_FIRMWARE, m_FileFWVersionText);
}

// An empty string is returned for any position outside the list. The path uses listedFolder_, the
// folder of the last refresh, not the folder field as edited since.
std::string CEpromImageDlg::PathOf(int position) const {
  if (position < 0 || position >= static_cast<int>(files_.size())) return {};
  return listedFolder_ + kSep + files_[static_cast<size_t>(position)].fileName;
}

// The selected title is remembered before the lists are rebuilt, so the selection can follow its
// file to its new row.
void CEpromImageDlg::RefreshFileList() {
  const std::string selectedTitle = selected_ >= 0 && selected_ < static_cast<int>(titles_.size())
                                        ? titles_[static_cast<size_t>(selected_)]
                                        : std::string();
  const bool hadSelection = selected_ >= 0;
  files_.clear();
  listedFolder_ = m_Folder;
  std::error_code ec;
  // An empty folder name means the current directory. Any iteration error ends the loop quietly,
  // keeping the files found so far.
  for (fs::directory_iterator it(listedFolder_.empty() ? "." : listedFolder_, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only regular .epr files are listed. An error from is_regular_file also ends the loop through
    // ec.
    if (!HasImageExtension(name) || !it->is_regular_file(ec)) continue;
    // The title is the name without its four-character extension, for example "Probe1" from
    // "Probe1.EPR".
    files_.push_back({name.substr(0, name.size() - 4), name});
  }
  // Byte-wise, case-sensitive order of the titles (capital letters first).
  std::stable_sort(files_.begin(), files_.end(),
                   [](const Listed& a, const Listed& b) { return a.title.compare(b.title) < 0; });
  titles_.clear();
  for (const Listed& f : files_) titles_.push_back(f.title);

  ui::ReportList& list = List(IDC_FILE_LIST);
  list.DeleteAllItems();
  for (size_t i = 0; i < titles_.size(); ++i) {
    const int row = list.InsertItem(static_cast<int>(i), std::to_string(i + 1));
    list.SetItemText(row, 1, titles_[i]);
  }
  // The selection stays with its file, wherever the file is now listed.
  selected_ = -1;
  if (hadSelection) {
    const auto it = std::find(titles_.begin(), titles_.end(), selectedTitle);
    if (it != titles_.end()) selected_ = static_cast<int>(it - titles_.begin());
  }
  if (selected_ >= 0) {
    list.SetItemState(selected_, ui::state::Selected | ui::state::Focused, ui::state::Selected | ui::state::Focused);
  } else if (hadSelection) {
    // The selected file has gone, so its shown info is cleared. A dialog that had no selection is
    // left as it was.
    ShowSelectedFile(nullptr);
  }
}

// A null image clears the comment, module type and firmware fields.
void CEpromImageDlg::ShowSelectedFile(const TEprImage* image) {
  m_Comment = image ? image->Comment : std::string();
  m_FileModuleType = image ? image->ModuleType : std::string();
  m_FileFWVersionText = image ? Fw(image->FWVersion) : std::string();
}

// A click on empty space finds no selected row, keeps the earlier selection_ and reloads that
// file. An index outside files_ does nothing.
void CEpromImageDlg::OnListClick() {
  ui::ReportList& list = List(IDC_FILE_LIST);
  const int row = list.GetNextItem(-1, ui::state::Selected);
  if (row >= 0) selected_ = row;
  if (selected_ < 0 || selected_ >= static_cast<int>(files_.size())) return;
  list.SetItemState(selected_, ui::state::Selected | ui::state::Focused, ui::state::Selected | ui::state::Focused);
  // Images are put on the heap because each one carries a 16384-byte array.
  auto image = std::make_unique<TEprImage>();
  CBnrEPRImageFile file;
  if (file.Load(PathOf(selected_), *image)) {
    work_->CopyImage(*image);
    ShowSelectedFile(image.get());
  } else {
    // The loader has said what is wrong with the file. The working image is
    // emptied, so that a comparison never takes the previous file for it.
    ShowSelectedFile(nullptr);
    work_->CopyImage(TEprImage{});
  }
  UpdateData(false);
}

// A 0 return means either a failure or a cancel. readCancelled_ tells the caller which one it was.
int CEpromImageDlg::ReadEeprom(CEpromImage& into) {
  // A read long enough to wait for shows its blocks, with Cancel: stopping
  // between two blocks leaves the probe as it was and writes no file.
  CStepProgress progress(this, kReadingStatus, true);
  readCancelled_ = false;
  const int read =
      production::ReadProbeImage(bus_, openSerialNo_, into, [&](int k, int n) { return progress.Step(k, n); });
  readCancelled_ = progress.Cancelled();
  return read;
}

// Returns 0 when the save dialog is cancelled, the name lacks .epr or the image save fails.
// Otherwise it returns the result of writing the text copy.
int CEpromImageDlg::SaveImageAs(const CEpromImage& image) {
  CBnrEPRImageFile file;
  std::string path;
  if (!file.ChooseSavePath(0, "epr", m_Folder + kSep + "*.epr", kSaveFilter, path)) return 0;
  // The text copy goes beside the image with the last letter changed to 't':
  // any other extension could make it replace the image itself.
  if (!HasImageExtension(path)) {
    ui::MessageBox("#1408,EEPROM images are saved only as .epr files, not as " + path + "!");
    return 0;
  }
  if (!file.Save(path, image)) return 0;
  CTxtEprFile text;
  return text.WriteTextCopy(path, image);
}

void CEpromImageDlg::OnReadToFile() {
  if (!UpdateData(true)) return;
  if (!ReadEeprom(*work_)) return;
  // The comment comes from the edit box. Module type and firmware come from the probe's info
  // fields, not from the file list.
  work_->Comment = m_Comment;
  work_->ModuleType = m_ModuleType;
  work_->FWVersion = m_FWVersion;
  // work_ now holds the probe's image even when saving it fails.
  if (!SaveImageAs(*work_)) {
    ui::MessageBox(kMsgReadFailed);
    return;
  }
  RefreshFileList();
  UpdateData(false);
}

// The backup path is built from the listed folder, the dialog's serial number and the host's
// current time.
std::string CEpromImageDlg::BackupPathFor() const {
  return production::ImageBackupPath(listedFolder_, m_SerialNo, ui::CurrentHost().Now());
}

// partlyWritten is set for any outcome of the image write that was not stored, because blocks may
// already be in the probe. It stays false when only the serial number restore fails. The wait tip
// closes before the serial number is written.
bool CEpromImageDlg::WriteVerifyRestore(CEpromImage& image, bool& partlyWritten) {
  partlyWritten = false;
  {
    CTipsScope wait(this, kWritingStatus);
    const kit::TVerifiedWrite written = production::WriteProbeImage(bus_, openSerialNo_, image);
    if (!written.Stored()) {
      if (written.outcome == kit::TVerifiedWrite::Outcome::Differs) ui::MessageBox(kMsgCompareFailed);
      partlyWritten = true;
      return false;
    }
  }
  // The probe keeps its own number whatever the image carried.
  CSNModuleWrite writer(bus_, openSerialNo_);
  if (!writer.WriteSerialNo(m_SerialNo)) {
    ui::MessageBox("#1416,The image is written, but the serial number " + std::to_string(m_SerialNo) +
                   " could not be restored!\nSet the probe's serial number before using it.");
    return false;
  }
  return true;
}

void CEpromImageDlg::OfferWriteBack(CEpromImage& writer, const std::string& backupPath) {
  ui::MessageBox("#1414,Writing the EEPROM failed: the EEPROM may be partly written and the probe must not be used!"
                 "\nIts old image is saved in " + backupPath + ".",
                 ui::Buttons::Ok, ui::Icon::Error);
  // The question defaults to No. A Yes loads the backup, unlocks the probe again and writes it the
  // same way as the first attempt, including the serial number restore.
  if (!ui::AskYesNoDefaultNo("Write the old image " + backupPath + " back into the probe?")) return;
  auto old = std::make_unique<TEprImage>();
  CBnrEPRImageFile file;
  bool partly = false;
  if (file.Load(backupPath, *old)) {
    writer.CopyImage(*old);
    CServiceUnlock unlock;
    if (unlock.Unlock(bus_, openSerialNo_) && WriteVerifyRestore(writer, partly)) {
      ui::MessageBox("The old image has been written back into the probe.");
      return;
    }
  }
  // This is reached when the backup cannot be loaded, the unlock fails or the write-back fails.
  ui::MessageBox("#1415,The old image could not be written back: the probe must not be used!\nIts old image is saved in " +
                     backupPath + ".",
                 ui::Buttons::Ok, ui::Icon::Error);
}

// The checks run in this order: a selection, a whole file, a probe length of at most 16384, equal
// lengths, equal module types, the user's consent, an unlock and a matching serial number answer.
// Only then is a backup taken and the image written.
void CEpromImageDlg::OnWriteToEeprom() {
  if (selected_ < 0 || selected_ >= static_cast<int>(files_.size())) {
    ui::MessageBox(kMsgChooseFile);
    return;
  }
  const std::string path = PathOf(selected_);
  // Only a file that loaded whole is written.
  auto image = std::make_unique<CEpromImage>();
  {
    CBnrEPRImageFile file;
    if (!file.Load(path, *image)) {
      ui::MessageBox("#1407,The image file " + path + " could not be loaded whole!" + kNothingWritten);
      return;
    }
  }
  uint16_t probeLength = 0;
  // A failed length read returns here, and the bus errors have already been shown.
  if (!image->ReadImageLength(bus_, openSerialNo_, probeLength)) return;
  if (probeLength > epr::kMaxImageBytes) {
    ui::MessageBox("#1409,The probe reports an EEPROM of " + std::to_string(probeLength) +
                   " bytes, more than an image holds (16384)!" + kNothingWritten);
    return;
  }
  if (image->Length != probeLength) {
    ui::MessageBox("#1410,The image file " + path + " holds " + std::to_string(image->Length) +
                   " bytes, the probe's EEPROM " + std::to_string(probeLength) + " bytes!" + kNothingWritten);
    return;
  }
  if (image->ModuleType != m_ModuleType) {
    ui::MessageBox("#1411,The image file " + path + " is of module type " + image->ModuleType +
                   ", the probe of module type " + m_ModuleType + "!" + kNothingWritten);
    return;
  }
  if (!ui::AskYesNoDefaultNo("Write the image file " + path + "\n(module type " + image->ModuleType + ", firmware " +
                             Fw(image->FWVersion) + ")\ninto the probe with serial number " +
                             std::to_string(m_SerialNo) + "?"))
    return;

  CServiceUnlock unlock;
  if (!unlock.Unlock(bus_, openSerialNo_)) return;
  CSNModuleWrite check(bus_, openSerialNo_);
  uint32_t answered = 0;
  if (!check.ReadSerialNo(answered)) return;
  if (answered != m_SerialNo) {
    ui::MessageBox("#1412,The probe answers with serial number " + std::to_string(answered) + " instead of " +
                   std::to_string(m_SerialNo) + "!" + kNothingWritten);
    return;
  }

  // The probe's present image goes to the backup folder first.
  const std::string backupPath = BackupPathFor();
  {
    auto old = std::make_unique<CEpromImage>();
    bool saved = false;
    // ReadEeprom also returns 0 on Cancel, so readCancelled_ must be checked before a 0 is
    // reported as a failed backup.
    saved = ReadEeprom(*old) != 0;
    if (readCancelled_) return;  // nothing written, as the user asked
    if (saved) {
      old->Comment = "Saved before writing " + path;
      old->ModuleType = m_ModuleType;
      old->FWVersion = m_FWVersion;
      std::error_code ec;
      // Any error here is ignored. A missing folder makes the Save fail, and that is reported as
      // #1413.
      fs::create_directories(fs::path(backupPath).parent_path(), ec);
      CBnrEPRImageFile file;
      saved = file.Save(backupPath, *old) != 0;
    }
    if (!saved) {
      ui::MessageBox("#1413,The probe's present image could not be saved to " + backupPath + "!" + kNothingWritten);
      return;
    }
    lastBackup_ = backupPath;
  }

  // work_ takes the image before the write, so Compare afterwards checks the probe against what
  // was sent.
  work_->CopyImage(*image);
  bool partlyWritten = false;
  if (!WriteVerifyRestore(*image, partlyWritten)) {
    if (partlyWritten) OfferWriteBack(*image, backupPath);
    return;
  }
  ui::MessageBox(kMsgWriteDone);
}

// Compares the probe with work_, which is the last file clicked, read or written. A work_ emptied
// by a failed load has Length 0, so any probe image then reports lengths that differ.
void CEpromImageDlg::OnCompare() {
  UpdateData(false);
  if (!ReadEeprom(*compare_)) return;
  if (compare_->Length != work_->Length) {
    ui::MessageBox(kMsgLengthsDiffer);
    return;
  }
  // The byte comparison covers only Length bytes, which the check above has made equal for both
  // images.
  if (!std::equal(compare_->Image, compare_->Image + compare_->Length, work_->Image)) {
    ui::MessageBox(kMsgCompareFailed);
    return;
  }
  ui::MessageBox(kMsgCompareDone);
}

void CEpromImageDlg::OnDeleteFile() {
  if (selected_ < 0 || selected_ >= static_cast<int>(files_.size())) {
    ui::MessageBox(kMsgChooseFile);
    return;
  }
  if (!ui::AskYesNoDefaultNo(kAskDelete)) return;
  std::error_code ec;
  // fs::remove returns false both for a missing file and for an error, and both are reported as a
  // failed delete.
  if (!fs::remove(PathOf(selected_), ec)) {
    ui::MessageBox(kMsgDeleteFailed);
    return;
  }
  RefreshFileList();
  UpdateData(false);
}

// Only the directory part of the chosen path is kept. A name without a separator gives ".", and
// "/EEPROM.epr" gives "/" because a separator at position 0 is kept.
void CEpromImageDlg::OnChooseFolder() {
  ui::FileDialogRequest request;
  request.open = true;
  request.defaultExt = "epr";
  request.fileName = m_Folder + kSep + "EEPROM.epr";
  request.filter = kFolderFilter;
  request.fileMustExist = false;  // a folder without images can be chosen too
  std::string chosen;
  if (!ui::CurrentHost().FileDialog(request, chosen)) return;
  const auto slash = chosen.find_last_of(kSep);
  m_Folder = slash == std::string::npos ? std::string(".") : chosen.substr(0, slash == 0 ? 1 : slash);
  config_.EepromFolder = m_Folder;
  // The chosen folder is written to the configuration at once, so it is used the next time the
  // dialog opens.
  kit::SaveConfiguration(config_);
  // The selection is dropped before the refresh, so no title from the old folder is searched for
  // in the new one.
  selected_ = -1;
  ShowSelectedFile(nullptr);
  RefreshFileList();
  UpdateData(false);
}

namespace production {

}  // namespace production
