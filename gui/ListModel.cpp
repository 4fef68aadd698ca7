#include "gui/ListModel.h"

#include <QColor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

#include "gui/RenderSupport.h"

namespace gui {

int ListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int ListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max(1, list_.GetColumnCount());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return Q(list_.GetItemText(index.row(), index.column()));
  if (role == Qt::TextAlignmentRole && index.column() < list_.GetColumnCount())
    return QVariant::fromValue(AlignOf(list_.Columns()[index.column()].align) | Qt::AlignVCenter);
  if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
    // A row marked in a colour of its own: that background, with black text on it.
    const ui::Color c = list_.GetItemColor(index.row());
    if (c == ui::kDefaultRowColor) return {};
    if (role == Qt::ForegroundRole) return QColor(Qt::black);
    return QColor(static_cast<int>(ui::RedOf(c)), static_cast<int>(ui::GreenOf(c)), static_cast<int>(ui::BlueOf(c)));
  }
  return {};
}

QVariant ListModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || section >= list_.GetColumnCount()) return {};
  if (role == Qt::DisplayRole) return Q(list_.Columns()[section].title);
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(AlignOf(list_.Columns()[section].align) | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ListModel::Reset() {
  beginResetModel();
  rows_ = list_.GetItemCount();
  endResetModel();
}

bool ListModel::Follow(int dropped, int firstChanged) {
  const int now = list_.GetItemCount();
  if (dropped < 0 || dropped > rows_ || now < rows_ - dropped) return false;
  if (dropped > 0) {
    beginRemoveRows({}, 0, dropped - 1);
    rows_ -= dropped;
    endRemoveRows();
  }
  const int kept = rows_;
  if (firstChanged < kept)
    emit dataChanged(index(firstChanged, 0), index(kept - 1, columnCount() - 1));
  if (now > kept) {
    beginInsertRows({}, kept, now - 1);
    rows_ = now;
    endInsertRows();
  }
  return true;
}

// Column widths are given in pixels for the classic 8-point dialog font,
// whose average character is 6 pixels wide at 96 dots per inch, measured as
// the classic dialog units measure it: over the 52 letters. The same measure
// of the list's own font gives the factor (it also follows the screen's
// resolution, as the font's pixel size does). QFontMetrics::averageCharWidth
// is not used: it is the font's declared average, rounded, and says 6 for
// fonts that set the digits of a time a quarter wider than the classic one.
double ColumnScale(const QWidget& w) {
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  constexpr double kClassicAverage = 6.0;
  return w.fontMetrics().horizontalAdvance(letters) / (52.0 * kClassicAverage);
}

int ColumnWidth(const QTableView& v, const ui::ListColumn& col) {
  if (col.width <= 0) return 0;
  const int title = v.horizontalHeader()->fontMetrics().horizontalAdvance(Q(col.title)) + Px(12);
  const int scaled = static_cast<int>(col.width * ColumnScale(v) + 0.5);
  return std::max(scaled, col.title.empty() ? 0 : title);
}

}  // namespace gui
