/*
 * Draws and drives the format picker drop-down over a TFormatPicker, which owns the rows, the
 * highlight and the collapsed state. Every row is kPickerRowHeight high, so row numbers and pixel
 * positions convert by multiplying or dividing by it, offset by the scroll value. Mouse and key
 * input go to the picker and are followed by Refresh, which resets the scroll range and repaints.
 * MakeFormatBox builds the read-only box and drop button that open the list, and TPickerCloser
 * hides the list through an application-wide event filter.
 */
#include "profiles/gui/PickerList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "guikit/Icons.h"
#include "guikit/Skins.h"

namespace vexlo::gui {

namespace {
const QColor kRowFill(0xF6, 0xF7, 0xF8);
const QColor kFormatText(0x00, 0x00, 0x80);
}  // namespace

TPickerList::TPickerList(TFormatPicker& picker, QWidget* parent) : QAbstractScrollArea(parent), picker_(picker) {
    viewport()->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::Box);
    // One wheel or arrow step scrolls one row.
    verticalScrollBar()->setSingleStep(kPickerRowHeight);
    setFocusPolicy(Qt::StrongFocus);
}

void TPickerList::Refresh() {
    int total = picker_.RowCount() * kPickerRowHeight;
    verticalScrollBar()->setPageStep(viewport()->height());
    // The range is the content height beyond the viewport, 0 when every row fits: 20 rows of 20 px
    // in a 150 px viewport give 0 to 250.
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    viewport()->update();
}

int TPickerList::RowAt(int y) const {
    // Adding the scroll value turns a viewport y into a content y: y 30, scrolled by 40, with rows
    // 20 px high gives row 3.
    int row = (y + verticalScrollBar()->value()) / kPickerRowHeight;
    // -1 above the viewport or below the last row.
    return y >= 0 && row < picker_.RowCount() ? row : -1;
}

QRect TPickerList::RowRect(int row) const {
    return QRect(0, row * kPickerRowHeight - verticalScrollBar()->value(), viewport()->width(), kPickerRowHeight);
}

void TPickerList::ScrollToSelected() {
    if (picker_.ItemIndex < 0) return;
    QRect r = RowRect(picker_.ItemIndex);
    auto* bar = verticalScrollBar();
    // Scrolls up by the overhang when the row is above the view, or down until its bottom fits
    // when below; a row in view leaves the scroll alone.
    if (r.top() < 0)
        bar->setValue(bar->value() + r.top());
    else if (r.bottom() > viewport()->height())
        bar->setValue(bar->value() + r.bottom() - viewport()->height() + 1);
}

void TPickerList::Open() {
    show();
    raise();
    // Focus is needed for the keys in keyPressEvent.
    setFocus();
    ScrollToSelected();
}

TFormatBox MakeFormatBox(QWidget* parent, const QRect& geometry, QObject* filter) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName("edt1");
    edit->setReadOnly(true);
    edit->setCursor(Qt::ArrowCursor);
    edit->setGeometry(geometry);
    // The right margin of 20 keeps text clear of the drop button at the right end.
    edit->setTextMargins(0, 0, 20, 0);
    edit->installEventFilter(filter);
    auto* drop = new QToolButton(edit);
    drop->setObjectName("imgbtn1");
    drop->setIcon(MakeIcon(TIcon::DropDown));
    drop->setCursor(Qt::ArrowCursor);
    // The button is a child of the edit, one pixel in from the top and right: a width of 357 puts
    // it at x 336.
    drop->setGeometry(geometry.width() - 21, 1, 20, 20);
    return {edit, drop};
}

void TPickerList::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), kRowFill);
    QFont normal = font();
    QFont bold = font();
    bold.setBold(true);
    // Starts at the first row in view; RowAt returns -1 where there is none, which is clamped to
    // 0.
    int first = std::max(0, RowAt(0));
    for (int row = first; row < picker_.RowCount(); ++row) {
        QRect r = RowRect(row);
        // Stops once a row starts below the viewport.
        if (r.top() > viewport()->height()) break;
        const TPickerRow& item = picker_.Rows[static_cast<size_t>(row)];
        if (row == picker_.ItemIndex) DrawHighlight(p, r);
        QRect text = r.adjusted(0, 2, 0, 0);
        if (item.Info.IsCategory) {
            // Category rows get the expand glyph centred in an 18 px column, the icon at 20 and
            // bold text from 45; format rows have no glyph and text from 25.
            QPixmap glyph = ExpandGlyph(item.Info.Collapsed ? 0 : 1);
            p.drawPixmap(r.left() + 1 + (18 - glyph.width()) / 2, r.top() + (r.height() - glyph.height()) / 2, glyph);
            QPixmap icon = CategoryIcon(item.Info.Code);
            p.drawPixmap(r.left() + 20, r.top() + (r.height() - icon.height()) / 2, icon);
            p.setFont(bold);
            p.setPen(Qt::black);
            text.setLeft(r.left() + 45);
        } else {
            p.setFont(normal);
            p.setPen(row == picker_.ItemIndex ? QColor(Qt::black) : kFormatText);
            text.setLeft(r.left() + 25);
        }
        p.drawText(text.adjusted(0, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(QString::fromStdString(item.Text), Qt::ElideRight, text.width() - 2));
    }
}

void TPickerList::mouseMoveEvent(QMouseEvent* e) {
    int row = RowAt(e->position().toPoint().y());
    if (row >= 0 && row != picker_.ItemIndex) {
        picker_.MouseMove(row);
        viewport()->update();
    }
}

void TPickerList::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    QPoint pos = e->position().toPoint();
    // The x position goes along because what a press does depends on where in the row it lands;
    // the result is the picked format, if any.
    auto picked = picker_.MouseDown(RowAt(pos.y()), pos.x());
    Refresh();
    // Clicked comes before Picked, so the dialog places the list before it hides it and switches
    // format.
    emit Clicked();
    if (picked) emit Picked(QString::fromStdString(picked->Code), QString::fromStdString(picked->Name));
}

void TPickerList::mouseDoubleClickEvent(QMouseEvent* e) {
    picker_.DoubleClick(RowAt(e->position().toPoint().y()));
    Refresh();
    emit Clicked();
}

void TPickerList::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Escape:
            hide();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            picker_.MouseMove(
                std::clamp(picker_.ItemIndex + (e->key() == Qt::Key_Up ? -1 : 1), 0, picker_.RowCount() - 1));
            ScrollToSelected();
            viewport()->update();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const int row = picker_.ItemIndex;
            if (row < 0) return;
            // As a press on the row: on the text of a format, on the glyph of a category.
            const bool category = picker_.Rows[static_cast<size_t>(row)].Info.IsCategory;
            // x 1 lands in a category's glyph column and x 25 at the start of a format's text,
            // matching the layout in paintEvent.
            auto picked = picker_.MouseDown(row, category ? 1 : 25);
            Refresh();
            emit Clicked();
            if (picked) emit Picked(QString::fromStdString(picked->Code), QString::fromStdString(picked->Name));
            return;
        }
        default:
            QAbstractScrollArea::keyPressEvent(e);
    }
}

void TPickerList::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    Refresh();
}

TPickerCloser::TPickerCloser(QWidget* list, std::initializer_list<QWidget*> openers, QObject* parent)
    : QObject(parent), list_(list) {
    // QPointer entries turn null when an opener is destroyed, and eventFilter skips those.
    for (QWidget* w : openers) openers_.emplace_back(w);
    // An application-wide filter sees presses on every widget, not only those inside the list.
    qApp->installEventFilter(this);
}

bool TPickerCloser::eventFilter(QObject* watched, QEvent* event) {
    if (!list_ || !list_->isVisible()) return false;
    if (event->type() == QEvent::ApplicationDeactivate) {
        list_->hide();
    } else if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // A press inside the list or any opener leaves it open; the opener's own handling decides
        // whether it toggles.
        bool inside = w == list_ || list_->isAncestorOf(w);
        for (const auto& o : openers_)
            if (o && (w == o || o->isAncestorOf(w))) inside = true;
        if (!inside) list_->hide();
    }
    // Never consumes the event, so the press still reaches its widget.
    return false;
}

}  // namespace vexlo::gui
