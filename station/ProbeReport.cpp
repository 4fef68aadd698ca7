#include "station/ProbeReport.h"

#include "chart/GraphCtl.h"
#include "ui/Host.h"

namespace station {

namespace {

std::string TimeText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[32];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local));
}

}  // namespace

bool WriteProbeReport(const std::string& folder, const TProbeResult& r, const std::string& recipe,
                      const std::string& stationName, std::string& path, std::string& error) {
  const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  path = dir + (r.serialNo ? "Probe" + std::to_string(r.serialNo) : "Probe-" + std::to_string(r.number)) + ".pdf";
  // The chart draws the curve once; its recorded picture goes on the page.
  const ui::Size chartSize{800, 420};
  CGraphCtl chart;
  chart.OnSize(chartSize);
  TTDRScanCurve curve = r.curve;
  const bool drawn = r.hasCurve && chart.DrawTdrCurve(curve) != 0;
  const ui::Size page{800, 1130};
  ui::PrintJob job;
  job.title = "KavraTool";
  job.paint = [&](ui::Canvas& canvas, int) {
    const ui::Size real = canvas.GetSize();
    const double s = real.cx > 0 ? double(real.cx) / page.cx : 1.0;
    canvas.SetScale(s, s);
    canvas.FillRect({0, 0, page.cx, page.cy}, ui::Rgb(255, 255, 255));
    // The TDR curve on top of the page (the canvas has no origin to move),
    // the text below it.
    if (drawn) chart.Picture().Replay(canvas);
    canvas.SetScale(s, s);
    canvas.SetTextColor(ui::Rgb(0, 0, 0));
    canvas.SetBkColor(ui::Rgb(255, 255, 255), false);
    int y = chartSize.cy + 30;
    const auto line = [&](const std::string& text, int height, int weight) {
      canvas.SetFont(ui::Font{"Arial", height, weight});
      canvas.TextOut(40, y, text);
      y += height + 8;
    };
    line("End-of-line report: " + std::string(r.passed ? "PASS" : "FAIL"), 28, 700);
    line("Serial number " + (r.serialNo ? std::to_string(r.serialNo) : std::string("none")) + "    station " +
             stationName + "    " + TimeText(r.when), 14, 400);
    line("Recipe " + recipe, 14, 400);
    if (!r.label.empty()) line("Label " + r.label, 14, 400);
    if (!r.passed)
      line("First failing step " + std::to_string(r.failedStep) + " " + r.failedName + ": " + r.reason, 14, 700);
    if (!drawn) line("No TDR curve", 14, 400);
    y += 8;
    for (size_t i = 0; i < r.steps.size(); ++i) {
      const TStepResult& st = r.steps[i];
      line(std::to_string(i + 1) + ". " + st.name + "  " + (st.passed ? "PASS" : "FAIL") + "   value: " + st.value +
               "   limit: " + st.limit,
           13, st.passed ? 400 : 700);
    }
  };
  if (!ui::CurrentHost().WritePdf(path, page, job)) {
    error = "cannot write the report " + path;
    return false;
  }
  return true;
}

}  // namespace station
