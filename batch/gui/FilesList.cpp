/*
 * Shows the batch's jobs as a flat, single-selection list whose rows own their records. It paints
 * each row itself: an alternating tint, a hand-drawn check box at the left of Source, and elided
 * one-line texts. Clicks and Space toggle checks directly, while a right click, Delete and a drop
 * of local files only emit signals for the owner to act on.
 */
#include "batch/gui/FilesList.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "guikit/Skins.h"
#include "platform/Paths.h"

namespace vexlo::gui {

namespace {

// The selected row's fill and frame when the row lacks focus; focused rows use kHighlightFill and
// kHighlightFrame instead.
const QColor kSelectedUnfocused(0xE5, 0xEC, 0xF8);
const QColor kFrameUnfocused(0x98, 0xB5, 0xE2);
// Presses within kCheckArea + 1 pixels of column 0's left edge toggle the box, and the Source text
// starts kCheckArea + 3 pixels in.
constexpr int kCheckArea = 16;  // the check box's share of column 0
constexpr int kRowHeight = 19;

}  // namespace

TJobItem::TJobItem(std::unique_ptr<TlvFilesRecord> record) : record_(std::move(record)) {
    // The list toggles the box itself, where it draws it.
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

// Set up as a flat list: no tree decoration, one whole row selected, no editing, drops only, and a
// fixed header that ignores clicks.
TlvFiles::TlvFiles(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("lvFiles");
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    setHeaderHidden(false);
}

// Each column takes the larger of its listed width and its caption's width plus padding. Example:
// with a header margin of 4 the padding is 12, so a caption 100 pixels wide widens "Trimmed
// Length" from 90 to 112.
void TlvFiles::BuildColumns() {
    static const struct {
        const char* caption;
        int width;
    } columns[] = {
        {"Source", 140}, {"Length", 65}, {"Trimmed Length", 90}, {"Destination File", 120}, {"Progress", 60}};
    setColumnCount(5);
    QStringList captions;
    for (const auto& c : columns) captions << c.caption;
    setHeaderLabels(captions);
    // Linux fonts run wider than the ones these widths were made for: a column grows until
    // its caption fits.
    const QFontMetrics metrics(header()->font());
    const int padding = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin) + 4;
    for (int i = 0; i < 5; ++i)
        setColumnWidth(i, std::max(columns[i].width, metrics.horizontalAdvance(columns[i].caption) + padding));
}

TJobItem* TlvFiles::Row(int i) const {
    // Any index out of range, including the -1 that Selected gives for no selection, yields
    // nullptr; the cast assumes every top-level item is a TJobItem.
    return i >= 0 && i < Count() ? static_cast<TJobItem*>(topLevelItem(i)) : nullptr;
}

int TlvFiles::Selected() const {
    const auto items = selectedItems();
    return items.isEmpty() ? -1 : indexOfTopLevelItem(items.first());
}

void TlvFiles::SelectRow(int i) {
    TJobItem* row = Row(i);
    if (!row) return;
    setCurrentItem(row);
    row->setSelected(true);
    scrollToItem(row);
}

bool TlvFiles::Contains(const QString& path) const {
    for (int i = 0; i < Count(); ++i)
        if (topLevelItem(i)->text(colSource) == path) return true;
    return false;
}

// Microseconds are cut to whole seconds: 90 500 000 shows 90, and zero or negative shows 0. Both
// length columns start with the same value.
TJobItem* TlvFiles::AppendRow(std::unique_ptr<TlvFilesRecord> record, qint64 duration) {
    const qint64 lengthSeconds = duration > 0 ? duration / 1000000 : 0;
    QString caption = QString::fromStdString(record->SourceFile);
    auto* row = new TJobItem(std::move(record));
    row->Duration = duration;
    row->setText(colSource, caption);
    row->setText(colLength, QString::number(lengthSeconds));
    row->setText(colTrimmedLength, QString::number(lengthSeconds));
    row->setText(colProgress, QString());
    row->setToolTip(colSource, caption);
    row->SetChecked(true);
    row->setSizeHint(colSource, QSize(0, kRowHeight));
    addTopLevelItem(row);
    return row;
}

// Only rows that have a planned entry change. A finished job's Written path wins over the planned
// one; the cell shows the file name and the tooltip shows the full path.
void TlvFiles::ShowDestinations(const std::vector<std::string>& planned) {
    for (int i = 0; i < Count() && i < static_cast<int>(planned.size()); ++i) {
        TJobItem* row = Row(i);
        const std::string& path = row->Written.empty() ? planned[static_cast<size_t>(i)] : row->Written;
        row->setText(colDestination, QString::fromStdString(ExtractFileName(path)));
        row->setToolTip(colDestination, QString::fromStdString(path));
    }
}

bool TlvFiles::RemoveSelected() {
    int i = Selected();
    if (i < 0) return false;
    delete takeTopLevelItem(i);  // the row's record goes with it
    // Example: removing row 2 of 5 selects the new row 2; removing row 4 of 5 selects row 3, the
    // new last row.
    if (Count() > 0) SelectRow(i < Count() ? i : Count() - 1);
    viewport()->update();
    return true;
}

// clear() deletes every item, and each TJobItem's record goes with it.
void TlvFiles::ClearRows() { clear(); }

void TlvFiles::SetAllChecked(bool on) {
    for (int i = 0; i < Count(); ++i) Row(i)->SetChecked(on);
}

void TlvFiles::ReverseCheck() {
    for (int i = 0; i < Count(); ++i) Row(i)->SetChecked(!Row(i)->Checked());
}

void TlvFiles::SetSelectedChecked(bool on) {
    if (TJobItem* row = Row(Selected())) row->SetChecked(on);
}

// Paints the whole row by hand rather than through the style. An index that Row does not know
// draws nothing.
void TlvFiles::drawRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int row = index.row();
    const TJobItem* item = Row(row);
    if (!item) return;
    const bool selected = item->isSelected();
    // A selected row gets the strong colours only while the widget has focus and the row is
    // current; otherwise it gets the pale ones.
    const bool focused = hasFocus() && currentIndex().row() == row;

    QRect fill = option.rect.adjusted(1, 0, -1, 0);
    QColor background = row % 2 == 1 ? CurrentRowTint() : QColor(Qt::white);
    if (selected) background = focused ? kHighlightFill : kSelectedUnfocused;
    p->save();
    // The full rect is cleared to white first, so the one-pixel strips left and right of fill stay
    // white.
    p->fillRect(option.rect, Qt::white);
    p->fillRect(fill, background);

    // Check box, relative to the fill rectangle.
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setPen(QPen(Qt::black, 2));
    p->setBrush(Qt::NoBrush);
    // The box runs from 2 to 14 pixels into fill and 2 pixels inside its top and bottom; with
    // 19-pixel rows the tick's points, 5 to 11 down, fall inside it.
    p->drawRect(QRect(QPoint(fill.left() + 2, fill.top() + 2), QPoint(fill.left() + 14, fill.bottom() - 2)));
    if (item->Checked()) {
        p->setRenderHint(QPainter::Antialiasing, true);
        const QPoint mark[] = {
            {fill.left() + 4, fill.top() + 6}, {fill.left() + 6, fill.top() + 11}, {fill.left() + 11, fill.top() + 5}};
        p->drawPolyline(mark, 3);
        p->setRenderHint(QPainter::Antialiasing, false);
    }
    p->setPen(QPen(Qt::black, 1));

    // Texts: one line, vertically centred, cut with an ellipsis, aligned as the column.
    const QFontMetrics fm(font());
    for (int c = 0; c < columnCount(); ++c) {
        QRect cell = visualRect(index.sibling(row, c));
        cell.setTop(option.rect.top());
        cell.setBottom(option.rect.bottom());
        if (c == colSource) cell = cell.adjusted(kCheckArea + 3, 0, -3, 0);
        // Each cell takes the horizontal alignment of its header caption, and falls back to left
        // when none is set.
        Qt::Alignment align = Qt::Alignment(headerItem()->textAlignment(c)) & Qt::AlignHorizontal_Mask;
        if (!align) align = Qt::AlignLeft;
        p->drawText(cell, int(align | Qt::AlignVCenter | Qt::TextSingleLine),
                    fm.elidedText(item->text(c), Qt::ElideRight, cell.width()));
    }

    if (selected) {
        p->setPen(QPen(focused ? kHighlightFrame : kFrameUnfocused, 1));
        // Inset one pixel on the right and bottom, because a one-pixel pen's drawRect reaches one
        // pixel past the rectangle's width and height.
        p->drawRect(fill.adjusted(0, 0, -1, -1));
    }
    p->restore();
}

// A right press selects the row under the cursor, if any, and emits PopupRequested even over empty
// space; the tree's own handling is skipped.
void TlvFiles::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (QTreeWidgetItem* hit = itemAt(event->position().toPoint())) {
            setCurrentItem(hit);
            hit->setSelected(true);
        }
        emit PopupRequested(event->globalPosition().toPoint());
        return;
    }
    // The base handler runs first so the row is selected. The hit area is measured from column 0's
    // visual rect, so it follows horizontal scrolling.
    QTreeWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    QPoint pos = event->position().toPoint();
    auto* row = static_cast<TJobItem*>(itemAt(pos));
    int left = visualRect(indexFromItem(row, 0)).left();
    if (row && pos.x() >= left && pos.x() < left + kCheckArea + 1) {
        row->SetChecked(!row->Checked());
        viewport()->update();
    }
}

}  // namespace vexlo::gui

namespace vexlo::gui {
namespace {

QStringList LocalPaths(const QMimeData* data) {
    QStringList paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

}  // namespace

// Space and Delete are handled only without modifiers; every other key, and Space with no current
// row, goes to the tree's default handling.
void TlvFiles::keyPressEvent(QKeyEvent* event) {
    auto* row = static_cast<TJobItem*>(currentItem());
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && row) {
        row->SetChecked(!row->Checked());
        return;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        emit DeleteRequested();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// A drag is accepted only when it carries at least one local path; dragMoveEvent repeats the same
// test at every move.
void TlvFiles::dragEnterEvent(QDragEnterEvent* event) {
    if (LocalPaths(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void TlvFiles::dragMoveEvent(QDragMoveEvent* event) {
    if (LocalPaths(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

// The list adds no rows itself; the accepted paths go out through PathsDropped.
void TlvFiles::dropEvent(QDropEvent* event) {
    const QStringList paths = LocalPaths(event->mimeData());
    if (paths.isEmpty()) return event->ignore();
    event->acceptProposedAction();
    emit PathsDropped(paths);
}

}  // namespace vexlo::gui
