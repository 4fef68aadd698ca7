// CMaterial: the dialog "Material Property Calibration" (dialog 165). It shows
// the probe's sixteen material calibrations beside a file set (a .loc file
// and its .cal/.tdc/.den files), marks where they differ ("=?"), copies the
// table in either direction and sets the active and the default calibration.
#pragma once

#include <cstdint>
#include <string>

#include "calib/CalibrationTable.h"
#include "kit/Configuration.h"
#include "ui/Dialog.h"
#include "calib/MatModuleData.h"
#include "kit/QRBBus.h"
#include "calib/TxtLocFile.h"

class CMaterial : public ui::Dialog {
 public:
  enum {
    IDD = 165,
    IDC_EDIT_FILE = 1060,
    IDC_CAL_LIST = 1083,
    IDC_COEFF_LIST = 1084,
    IDC_PROBE_INFO = 1085,
    IDC_FILE_PATH = 1086,
    IDC_FILE_TO_INFILE = 1087,
    IDC_INFILE_TO_PROBE = 1088,
    IDC_SET_ACTIVE = 1089,
    IDC_PROBE_TO_FILE = 1090,
    IDC_SET_DEFAULT = 1091,
    IDC_DEFAULT = 1101,
  };
  static constexpr int kNone = 255;  // no calibration selected

  static constexpr const char* kEditFilter =
      "LocFiles(*.LOC)|*.LOC|MaterialFiles(*.cal)|*.cal|TemperatureFiles(*.tdc)|*.tdc|DensityFiles(*.den)|*.den|"
      "AllFiles(*.*)|*.*||";
  static constexpr const char* kMsgFileWritten = "Write file succeeded!";
  static constexpr const char* kMsgModuleWritten = "Write module succeeded!";
  static constexpr const char* kMsgProbeNotRead =
      "#0707,The calibrations of the probe have not been read completely,\n"
      "so their files would get wrong values. Read them from the probe again?";
  static constexpr const char* kMsgReplaceFiles =
      "#0708,These coefficient files hold other values and will be replaced:\n%s\nReplace them?";
  static constexpr const char* kMsgFileSetIncomplete =
      "#0709,The file set is not complete: read a .loc file whose coefficient files can all be read first!";
  static constexpr const char* kMsgPartlyWritten =
      "#0710,Failed to write calibration %d to the probe!\n%s\nThe list shows what the probe holds now.";
  static constexpr const char* kWritingStatus = "Writing calibration %d to the probe ...";

  // title: the probe's name and serial number ("%s    %d"); folder: the
  // folder of the material coefficient files.
  CMaterial(CQRBBus& bus, uint32_t serialNo, const TConfiguration& config, const std::string& title,
            const std::string& folder);

  const TCalibrationTable& ProbeSet() const { return m_Probe; }
  const TCalibrationTable& FileSet() const { return m_File; }
  bool ProbeSetRead() const { return m_ProbeRead; }
  bool HaveFileSet() const { return m_HaveFile; }
  bool FileSetComplete() const { return m_FileComplete; }
  int Selected() const { return m_Selected; }
  const std::string& Folder() const { return m_Folder; }

  void OnCalListClick(int row);
  void OnEditFile();
  void OnFileToInFile();
  void OnProbeToFile();
  void OnInFileToProbe();
  void OnSetActive();
  void OnSetDefault();

  // Which calibrations a write that failed at calibration `failed` left
  // written, partly written and untouched, as the failure message says it.
  static std::string WriteOutcome(int failed);

 protected:
  bool OnInitDialog() override;

 private:
  bool ReadProbeSet();
  bool ReadFileSet(CTxtLocFile& loc, bool again);
  void Refresh();
  void FillCoeffList();

  CMatModuleData m_Data;  // reaches the probe: the dialog keeps no bus of its own
  std::string m_Title;
  std::string m_Folder;
  TCalibrationTable m_Probe{}, m_File{};
  bool m_ProbeRead = false, m_HaveFile = false, m_FileComplete = false;
  int m_Selected = kNone;
};
