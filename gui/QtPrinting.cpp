// The host's printouts (on a printer the user chooses, or to a PDF file for
// tests) and its pictures written as PNG images and PDF pages.
#include <cmath>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>

#include "gui/QtCanvas.h"
#include "gui/QtHost.h"
#include "gui/Renderer.h"

namespace gui {

bool QtHost::PrintOn(QPrinter& printer, const ui::PrintJob& job) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  for (int i = 0; i < job.pageCount; ++i) {
    if (i > 0 && !printer.newPage()) return false;
    painter.save();
    QtCanvas canvas(painter, {page.width(), page.height()}, printer.resolution());
    if (job.paint) job.paint(canvas, i);
    painter.restore();
  }
  return painter.end();
}

bool QtHost::Print(const ui::PrintJob& job) {
  Binder::FlushAll();
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(Q(job.title));
  printer.setPageOrientation(job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  if (!printToPdf.isEmpty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printToPdf);
  } else {
    // The print dialog offers the printers and printing to a PDF file.
    QPrintDialog dlg(&printer, TopWindow());
    dlg.setWindowTitle(QStringLiteral("Print"));
    if (dlg.exec() != QDialog::Accepted) return false;
    // The dialog may have switched the orientation (or taken the printer's
    // default): a job's orientation holds for whatever printer was chosen.
    printer.setPageOrientation(job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  }
  return PrintOn(printer, job);
}

bool QtHost::WriteImage(const std::string& path, ui::Size size, const std::function<void(ui::Canvas&)>& paint) {
  if (size.cx <= 0 || size.cy <= 0) return false;
  QImage image(size.cx, size.cy, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QtCanvas canvas(painter, size, 96);
    if (paint) paint(canvas);
  }
  return image.save(Q(path), "PNG");
}

bool QtHost::WritePdf(const std::string& path, ui::Size pageSize, const ui::PrintJob& job) {
  if (pageSize.cx <= 0 || pageSize.cy <= 0) return false;
  QPdfWriter writer(Q(path));
  writer.setCreator(QStringLiteral("KavraTool"));
  writer.setTitle(Q(job.title));
  // One page of the picture's size: its pixels at 96 per inch. A picture
  // laid out for A4 (794 x 1123 pixels, within a point) goes on an A4 page.
  const QSizeF points(pageSize.cx * 72.0 / 96.0, pageSize.cy * 72.0 / 96.0);
  const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
  if (std::abs(points.width() - a4.width()) <= 1.0 && std::abs(points.height() - a4.height()) <= 1.0)
    writer.setPageSize(QPageSize(QPageSize::A4));
  else
    writer.setPageSize(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setResolution(96);
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  for (int i = 0; i < job.pageCount; ++i) {
    if (i > 0 && !writer.newPage()) return false;
    painter.save();
    QtCanvas canvas(painter, pageSize, 96);
    if (job.paint) job.paint(canvas, i);
    painter.restore();
  }
  return painter.end();
}

}  // namespace gui
