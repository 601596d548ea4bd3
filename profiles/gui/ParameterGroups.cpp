/*
 * Builds the ten parameter combo boxes and binds each one to a TComboModel of a TParameterBoxes
 * model through boxes_. Widget events (a picked item, edited text, a key, loss of focus) become
 * model calls, and after each one Show copies the whole model back into the widgets. The mode
 * decides the path: StoreAtOnce runs the model's change handlers, while EditOnly only changes the
 * model and leaves checks to OnLeave. Keys typed into editable boxes are judged by the model
 * before the widget gets them.
 */
#include "profiles/gui/ParameterGroups.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include "guikit/Skins.h"
#include "platform/Text.h"
#include "profiles/DeliveryTargets.h"
#include "profiles/FormatFile.h"

namespace vexlo::gui {

void TComboItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Hot means selected or under the mouse; the text is elided to the row width minus 3 px of
    // padding on each side.
    const bool hot = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
    p->save();
    p->fillRect(option.rect, Qt::white);
    if (hot) DrawHighlight(*p, option.rect);
    QRect text = option.rect.adjusted(3, 0, -3, 0);
    p->setPen(Qt::black);
    p->setFont(option.font);
    p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    p->restore();
}

QSize TComboItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Adds 6 px to the width and keeps the height at least the font height plus 6, which leaves
    // room for the padding paint uses.
    return {s.width() + 6, std::max(s.height(), option.fontMetrics.height() + 6)};
}

namespace {

QComboBox* MakeBox(const char* name, bool editable, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(editable);
    // NoInsert: typed text stays edit text and never becomes a list item, so the model's Items
    // remain the only list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setItemDelegate(new TComboItemDelegate(box));
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(5);
    if (editable) box->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    return box;
}

QGroupBox* MakeGroup(const char* name, const char* caption,
                     std::initializer_list<std::pair<const char*, QComboBox*>> rows, QWidget* parent) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(6, 12, 6, 6);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(5);
    int i = 0;
    // Two label and box pairs per grid row: i=0 fills row 0 columns 0-1, i=1 row 0 columns 2-3,
    // i=2 row 1 columns 0-1; five boxes take three rows, the last half empty.
    for (const auto& [label, box] : rows) {
        auto* l = new QLabel(label, group);
        l->setBuddy(box);
        l->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);  // captions never clipped
        // Moved into the group; MakeBox created it under the dialog parent.
        box->setParent(group);
        grid->addWidget(l, i / 2, (i % 2) * 2);
        grid->addWidget(box, i / 2, (i % 2) * 2 + 1);
        ++i;
    }
    // Only the box columns 1 and 3 stretch; the label columns keep their minimum width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    return group;
}

}  // namespace

TParameterGroups::TParameterGroups(TParameterBoxes& model, TMode mode, QWidget* parent)
    : QObject(parent), model_(model), mode_(mode) {
    cmbVideoSize = MakeBox("cmbVideoSize", true, parent);
    cmbVideoEncoder = MakeBox("cmbVideoEncoder", false, parent);
    cmbVideoBitRate = MakeBox("cmbVideoBitRate", true, parent);
    cmbFrameRate = MakeBox("cmbFrameRate", false, parent);
    cmbZoom = MakeBox("cmbZoom", false, parent);
    cmbSamplerate = MakeBox("cmbSamplerate", true, parent);
    cmbAudioEncoder = MakeBox("cmbAudioEncoder", false, parent);
    cmbChannel = MakeBox("cmbChannel", false, parent);
    cmbAudioBitRate = MakeBox("cmbAudioBitRate", true, parent);
    cmbVolume = MakeBox("cmbVolume", false, parent);
    grpbxVideo = MakeGroup("grpbxVideo", "Video Options",
                           {{"Frame Size:", cmbVideoSize},
                            {"Encoder:", cmbVideoEncoder},
                            {"BitRate (Kbps):", cmbVideoBitRate},
                            {"FrameRate (Fps):", cmbFrameRate},
                            {"Zoom:", cmbZoom}},
                           parent);
    grpbxAudio = MakeGroup("grpbxAudio", "Audio Options",
                           {{"SampleRate (Hz):", cmbSamplerate},
                            {"Encoder:", cmbAudioEncoder},
                            {"Channel:", cmbChannel},
                            {"BitRate (Kbps):", cmbAudioBitRate},
                            {"Volume:", cmbVolume}},
                           parent);
    // Found by its buddy so Show can change its caption; it stays null when nothing matches.
    for (auto* label : grpbxVideo->findChildren<QLabel*>())
        if (label->buddy() == cmbVideoBitRate) lblVideoBitRate = label;
    boxes_ = {{cmbVideoSize, &model.cmbVideoSize},
              {cmbVideoEncoder, &model.cmbVideoEncoder},
              {cmbVideoBitRate, &model.cmbVideoBitRate},
              {cmbFrameRate, &model.cmbFrameRate},
              {cmbZoom, &model.cmbZoom},
              {cmbSamplerate, &model.cmbSamplerate},
              {cmbAudioEncoder, &model.cmbAudioEncoder},
              {cmbChannel, &model.cmbChannel},
              {cmbAudioBitRate, &model.cmbAudioBitRate},
              {cmbVolume, &model.cmbVolume}};
    // The model reports rejected input through OnBeep, which sounds the system beep here.
    model.OnBeep = [] { QApplication::beep(); };
    for (auto& [box, m] : boxes_) {
        QComboBox* b = box;
        // activated fires only for the user's choice, and ShowBox blocks signals anyway, so
        // showing the model never comes back here.
        connect(b, &QComboBox::activated, this, [this, b](int i) { Picked(b, i); });
        if (b->isEditable()) {
            connect(b->lineEdit(), &QLineEdit::textEdited, this, [this, b](const QString& t) { TextEdited(b, t); });
            // Both the line edit and the box are filtered, since key and focus events may arrive
            // at either.
            b->lineEdit()->installEventFilter(this);
            b->installEventFilter(this);
        }
    }
    // The widgets start with the model's state.
    Show();
}

TComboModel& TParameterGroups::ModelOf(QComboBox* box) {
    for (auto& [b, m] : boxes_)
        if (b == box) return *m;
    // Only widgets listed in boxes_ have a model box.
    throw std::logic_error("not a parameter box");
}

void TParameterGroups::ShowBox(QComboBox* box, const TComboModel& m) {
    // Signals are blocked so that setting items, index and text here does not feed back into
    // Picked or TextEdited.
    QSignalBlocker block(box);
    QStringList items;
    for (const auto& s : m.Items) items << QString::fromStdString(s);
    QStringList current;
    for (int i = 0; i < box->count(); ++i) current << box->itemText(i);
    // The list is rebuilt only when its items differ, so an unchanged box keeps its current state.
    if (items != current) {
        box->clear();
        box->addItems(items);
    }
    // The popup shows every item without scrolling, and room for at least one when empty.
    box->setMaxVisibleItems(std::max(1, int(items.size())));
    if (box->currentIndex() != m.ItemIndex) box->setCurrentIndex(m.ItemIndex);
    if (box->isEditable()) {
        QString text = QString::fromStdString(m.Text);
        // Editable boxes show the model's Text, which may differ from the selected item after
        // typing; it is set only when it differs.
        if (box->currentText() != text) box->setEditText(text);
    }
    box->setEnabled(m.Enabled);
}

void TParameterGroups::Show() {
    for (auto& [box, m] : boxes_) ShowBox(box, *m);
    // The share format's video bit-rate box holds the size the file must fit.
    const TDeliveryTarget* target = DeliveryTargetOf(ToLowerAscii(ReadFormatKeyword(model_.CurrentFormatCode)));
    // With no delivery target, or a SizeLimit of zero, the bit-rate caption stays.
    if (lblVideoBitRate) lblVideoBitRate->setText(target && target->SizeLimit ? "File Size (MB):" : "BitRate (Kbps):");
}

void TParameterGroups::Picked(QComboBox* box, int index) {
    TComboModel& m = ModelOf(box);
    // StoreAtOnce goes through the model's PickItem handler; EditOnly only moves the selection.
    if (mode_ == TMode::StoreAtOnce)
        model_.PickItem(m, index);
    else
        m.Select(index);
    Show();
}

void TParameterGroups::TextEdited(QComboBox* box, const QString& text) {
    TComboModel& m = ModelOf(box);
    m.SetText(text.toStdString());
    if (mode_ == TMode::StoreAtOnce) {
        // Only these three boxes have text change handlers; the size box's text is acted on when
        // the box is left.
        if (box == cmbVideoBitRate)
            model_.cmbVideoBitRateChange();
        else if (box == cmbSamplerate)
            model_.cmbSamplerateChange();
        else if (box == cmbAudioBitRate)
            model_.cmbAudioBitRateChange();
    }
    Show();
}

void TParameterGroups::Left(QComboBox* box) {
    // leaving_ blocks re-entry while a leave is being handled, for example while OnLeave shows a
    // message.
    if (leaving_) return;
    leaving_ = true;
    // The final text reaches the model before any check runs.
    ModelOf(box).SetText(box->currentText().toStdString());
    bool keep = false;
    if (mode_ == TMode::StoreAtOnce) {
        if (box == cmbVideoSize) model_.cmbVideoSizeExit();
    } else if (OnLeave) {
        // OnLeave returning false means the check failed, so the focus goes back to the box after
        // Show.
        keep = !OnLeave(box);
    }
    Show();
    if (keep) box->setFocus();
    leaving_ = false;
}

bool TParameterGroups::KeyAllowed(QComboBox* box, QChar key) {
    // Characters beyond ASCII reach the model as '?', one byte per key.
    char c = key.unicode() < 128 ? char(key.unicode()) : '?';
    // The model's text is brought up to date first, because the key handlers judge the key against
    // the current text.
    ModelOf(box).SetText(box->currentText().toStdString());
    return box == cmbVideoSize ? model_.cmbVideoSizeKeyPress(c) : model_.NumericKeyPress(c);
}

bool TParameterGroups::eventFilter(QObject* watched, QEvent* event) {
    QComboBox* box = nullptr;
    for (auto& [b, m] : boxes_)
        if (watched == b || watched == b->lineEdit()) box = b;
    if (!box) return false;
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        QString text = key->text();
        // Typed means Backspace, or one printable character without Ctrl; arrows and shortcuts
        // pass unfiltered.
        bool typed = key->key() == Qt::Key_Backspace ||
                     (text.size() == 1 && text[0].isPrint() && !(key->modifiers() & Qt::ControlModifier));
        // Returning true swallows the key; Backspace goes to the model as '\b'.
        if (typed && !KeyAllowed(box, key->key() == Qt::Key_Backspace ? QChar('\b') : text[0])) return true;
    } else if (event->type() == QEvent::FocusOut) {
        auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus lost to the popup is not a leave. The check is deferred to the event loop so a
        // move between the box and its own line edit settles first; Left runs only if the box
        // still has no focus then.
        if (reason != Qt::PopupFocusReason && !box->hasFocus())
            QTimer::singleShot(0, this, [this, box] {
                if (!box->hasFocus()) Left(box);
            });
    }
    // Only rejected keys are consumed; every other event goes on.
    return false;
}

}  // namespace vexlo::gui
