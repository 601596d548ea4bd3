/*
 * Ties a TFFPlayer to a set of optional Qt controls. The constructor registers the player's open,
 * position and state callbacks and wires whichever buttons, slider, volume, mute box and surface
 * were given, skipping any that are null. The pane keeps its own opened, paused and ended flags
 * and the last position, and UpdateControls derives every control's enabled state from them after
 * each change. Keys reach it through the event filters that TakeKeys installs.
 */
#include "guikit/PreviewPane.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>

#include "guikit/PlayerSurface.h"
#include "media/TimeFormat.h"
#include "platform/Paths.h"

namespace vexlo::gui {

namespace {

// Negative times are shown as zero.
QString TimeText(int64_t us) { return QString::fromStdString(FormatPTS(std::max<int64_t>(us, 0))); }

}  // namespace

TPreviewPane::TPreviewPane(TFFPlayer& player, const TPreviewControls& controls, QObject* parent)
    : QObject(parent), player_(player), c_(controls) {
    player_.SetOnFileOpen(
        [this](TCustomPlayer*, int64_t d, int w, int h, int& sw, int& sh) { FileOpened(d, w, h, sw, sh); });
    player_.SetOnPosition([this](TCustomPlayer*, int64_t pts) { PositionChanged(pts); });
    player_.SetOnState([this](TCustomPlayer*, TPlayState s) { StateChanged(s); });

    for (QAbstractButton* b : {c_.Play, c_.Pause, c_.Stop})
        if (b) b->setFocusPolicy(Qt::NoFocus);  // Space belongs to the preview, not to a button
    if (c_.Play) connect(c_.Play, &QAbstractButton::clicked, this, &TPreviewPane::Play);
    if (c_.Pause) connect(c_.Pause, &QAbstractButton::clicked, this, &TPreviewPane::Pause);
    if (c_.Stop) connect(c_.Stop, &QAbstractButton::clicked, this, &TPreviewPane::Stop);
    if (QSlider* bar = c_.Bar) {
        // Dragging the handle seeks once, where it is let go; a key or a click beside the
        // handle seeks at once (the bar applies its action after this signal).
        connect(bar, &QSlider::sliderReleased, this, &TPreviewPane::SeekToBar);
        connect(bar, &QAbstractSlider::actionTriggered, this, [this](int action) {
            // Plain dragging (SliderMove) is left to the release handler; page and single steps
            // and clicks go on.
            if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction) return;
            QMetaObject::invokeMethod(this, &TPreviewPane::SeekToBar, Qt::QueuedConnection);
        });
    }
    if (c_.Volume) {
        // The player takes the slider's current value now, since valueChanged fires only on later
        // changes.
        player_.SetAudioVolume(c_.Volume->value());
        connect(c_.Volume, &QSlider::valueChanged, this, [this](int v) { player_.SetAudioVolume(v); });
    }
    if (c_.Mute) {
        player_.SetMute(c_.Mute->isChecked());
        connect(c_.Mute, &QCheckBox::toggled, this, [this](bool on) { player_.SetMute(on); });
    }
    if (c_.Surface) {
        c_.Surface->setFocusPolicy(Qt::StrongFocus);
        TakeKeys(c_.Surface);
    }
    if (c_.Bar) TakeKeys(c_.Bar);
    UpdateControls();
}

TPreviewPane::~TPreviewPane() {
    // The callbacks are cleared before the player stops, so none of them can reach a destroyed
    // pane.
    player_.SetOnFileOpen(nullptr);
    player_.SetOnPosition(nullptr);
    player_.SetOnState(nullptr);
    player_.SetOnHook(nullptr);
    player_.Stop(true);
}

void TPreviewPane::SetHook(std::function<void(TBitmap*, int64_t)> hook) {
    // An empty function turns hooking off and drops the callback; otherwise the callback is
    // installed before hooking is switched on.
    if (!hook) {
        player_.SetHook(false);
        player_.SetOnHook(nullptr);
        return;
    }
    player_.SetOnHook([hook = std::move(hook)](TCustomPlayer*, TBitmap* b, int64_t pts) { hook(b, pts); });
    player_.SetHook(true);
}

bool TPreviewPane::Open(const std::string& file, bool startPaused) {
    lastError_.clear();
    // The libraries load at the first Open only, from the LibAV folder under the program folder;
    // on failure the player's error is kept and the pane's state is left as it was.
    if (!player_.LibrariesLoaded() && !player_.LoadLibraries(ProgramFolder() + "LibAV")) {
        lastError_ = player_.LastError();
        return false;
    }
    opened_ = false;
    ended_ = false;
    position_ = 0;
    // A failed open clears the surface and the duration, so the controls show nothing to play; the
    // flags were already reset above.
    if (!player_.Open(file, c_.Surface, startPaused)) {
        lastError_ = player_.LastError();
        if (c_.Surface) c_.Surface->Clear();
        duration_ = 0;
        UpdateControls();
        return false;
    }
    opened_ = true;
    paused_ = startPaused;
    UpdateControls();
    return true;
}

void TPreviewPane::Play() {
    if (!opened_) {
        // With nothing open, Play passes to OnPlayClosed when one is set, and does nothing
        // otherwise.
        if (OnPlayClosed) OnPlayClosed();
        return;
    }
    if (!paused_) return;
    player_.Resume();
    paused_ = false;
    ended_ = false;
    UpdateControls();
}

void TPreviewPane::Pause() {
    if (!opened_ || paused_) return;
    player_.Pause();
    paused_ = true;
    UpdateControls();
}

void TPreviewPane::TogglePlay() {
    if (paused_)
        Play();
    else
        Pause();
}

void TPreviewPane::Stop() {
    player_.Stop(true);
    if (c_.Surface) c_.Surface->Clear();
    opened_ = false;
    // paused_ stays true, so a later Space goes through TogglePlay to Play, which then calls
    // OnPlayClosed.
    paused_ = true;
    ended_ = false;
    position_ = 0;
    ShowPosition(0);
    if (c_.Duration) c_.Duration->setText(DurationPrefix() + TimeText(0));
    UpdateControls();
}

int64_t TPreviewPane::Position() const {
    const int64_t shown = player_.CurrentPosition();
    // While a file is open, the player's own position wins when it is zero or more; otherwise the
    // last position the callbacks reported stands.
    return opened_ && shown >= 0 ? shown : position_;
}

void TPreviewPane::SeekTo(int64_t us, TSeekMode mode) {
    if (!opened_) return;
    // With a duration of 0, every seek goes to 0. The bar moves at once with its signals blocked,
    // so it does not seek a second time, and is left alone while the user holds the handle.
    us = std::clamp<int64_t>(us, 0, std::max<int64_t>(duration_, 0));
    if (c_.Bar && !c_.Bar->isSliderDown()) {
        const QSignalBlocker quiet(c_.Bar);
        c_.Bar->setValue(BarValue(us));
    }
    player_.Seek(us, 0, false, mode);
}

void TPreviewPane::StepPicture(int direction) {
    if (!opened_) return;
    // Stepping pauses first; Pause returns at once when already paused.
    Pause();
    if (direction > 0)
        player_.StepForward();
    else
        player_.StepBack();
}

// A second is 1,000,000 microseconds: Shift+Left at 0.4 s asks for -0.6 s, which SeekTo clamps to
// 0.
void TPreviewPane::StepSeconds(int seconds) { SeekTo(Position() + int64_t{seconds} * 1000000); }

void TPreviewPane::Redraw() {
    if (opened_ && paused_) player_.RefreshPaused();
}

void TPreviewPane::TakeKeys(QWidget* widget, bool spaceOnly) {
    if (!widget) return;
    if (spaceOnly)
        spaceOnly_.insert(widget);
    else
        spaceOnly_.remove(widget);
    widget->installEventFilter(this);
}

bool TPreviewPane::HandleKey(QKeyEvent* event, bool spaceOnly) {
    // The keypad flag is masked out, so keypad keys match the plain ones.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (key == Qt::Key_Space && mods == Qt::NoModifier) {
        // While closed, Space is taken only when OnPlayClosed can act on it; otherwise it goes on
        // to the widget.
        if (!opened_ && !OnPlayClosed) return false;
        TogglePlay();
        return true;
    }
    // Widgets registered as space-only, and a closed pane, pass every other key on.
    if (spaceOnly || !opened_) return false;
    const bool shift = mods == Qt::ShiftModifier;
    // Only no modifier or Shift alone; Ctrl, Alt, or Shift with anything else passes the key on.
    if (mods != Qt::NoModifier && !shift) return false;
    switch (key) {
        case Qt::Key_Right:
        case Qt::Key_Period:
            if (shift)
                StepSeconds(1);
            else
                StepPicture(1);
            return true;
        case Qt::Key_Left:
        case Qt::Key_Comma:
            if (shift)
                StepSeconds(-1);
            else
                StepPicture(-1);
            return true;
        case Qt::Key_Home:
            SeekTo(0);
            return true;
        case Qt::Key_End:
            SeekTo(duration_);
            return true;
        default:
            return false;
    }
}

bool TPreviewPane::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A handled key stops here; every other event goes on through the base filter.
        if (HandleKey(key, spaceOnly_.contains(watched))) {
            key->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TPreviewPane::FileOpened(int64_t duration, int frameWidth, int frameHeight, int& screenWidth, int& screenHeight) {
    // The surface's size in pixels is returned as the screen size; without a surface the player's
    // values are left as they were.
    if (c_.Surface) {
        screenWidth = c_.Surface->width();
        screenHeight = c_.Surface->height();
    }
    duration_ = std::max<int64_t>(duration, 0);
    position_ = 0;
    if (c_.Duration) c_.Duration->setText(DurationPrefix() + TimeText(duration_));
    if (c_.Bar) {
        const QSignalBlocker quiet(c_.Bar);
        // The bar's range is its width in pixels, one step per pixel, and at least 1 so that a
        // zero-width bar still has a range.
        c_.Bar->setMaximum(std::max(c_.Bar->width(), 1));
        c_.Bar->setValue(0);
    }
    ShowPosition(0);
    UpdateControls();
    if (OnFileOpen) OnFileOpen(duration, frameWidth, frameHeight);
}

void TPreviewPane::PositionChanged(int64_t pts) {
    if (!opened_) return;
    // A negative time is stored as 0, while OnPosition gets the time as reported.
    position_ = std::max<int64_t>(pts, 0);
    ShowPosition(position_);
    if (OnPosition) OnPosition(pts);
}

void TPreviewPane::ShowPosition(int64_t pts) {
    if (c_.Position) c_.Position->setText(PositionPrefix() + TimeText(pts));
    if (c_.Bar && !c_.Bar->isSliderDown()) {
        const QSignalBlocker quiet(c_.Bar);
        c_.Bar->setValue(BarValue(pts));
    }
}

void TPreviewPane::StateChanged(TPlayState state) {
    // Pausing and playing are the pane's own calls and already shown; a report of them may
    // arrive after a later call and must not undo it.
    if (!opened_) return;
    if (state == psEnd) {
        // Back to the start, paused there: the usual state of an edit window's preview.
        player_.Seek(0, 0, false);
        player_.Pause();
        paused_ = true;
        ended_ = true;
        position_ = 0;
        ShowPosition(0);
    }
    UpdateControls();
    // OnState sees every state after the controls are updated, and OnEnd follows it at the end.
    if (OnState) OnState(state);
    if (state == psEnd && OnEnd) OnEnd();
}

void TPreviewPane::SeekToBar() {
    // Without a bar range or a known duration nothing is sought. Example: value 150 on a 300-step
    // bar with a 60 s duration seeks to 30 s.
    if (!c_.Bar || c_.Bar->maximum() <= 0 || duration_ <= 0) return;
    SeekTo(static_cast<int64_t>(static_cast<double>(c_.Bar->value()) / c_.Bar->maximum() *
                                static_cast<double>(duration_)));
}

QString TPreviewPane::PositionPrefix() const { return c_.Prefixed ? "Time:    " : ""; }

QString TPreviewPane::DurationPrefix() const { return c_.Prefixed ? "Duration:    " : ""; }

int TPreviewPane::BarValue(int64_t t) const {
    // Example: a 300-step bar at 15 s of 60 s gives 300 * 15,000,000 / 60,000,000 = 75; the clamp
    // keeps times past the duration at the end.
    if (!c_.Bar || duration_ <= 0) return 0;
    // The maximum is the bar's width in pixels, so the product stays far inside 64 bits.
    return static_cast<int>(std::clamp<int64_t>(int64_t{c_.Bar->maximum()} * t / duration_, 0, c_.Bar->maximum()));
}

void TPreviewPane::UpdateControls() {
    // Play is enabled while paused, or while closed only if OnPlayClosed is set; the bar needs an
    // open file with a positive duration.
    if (c_.Play) c_.Play->setEnabled(opened_ ? paused_ : static_cast<bool>(OnPlayClosed));
    if (c_.Pause) c_.Pause->setEnabled(opened_ && !paused_);
    if (c_.Stop) c_.Stop->setEnabled(opened_);
    if (c_.Bar) c_.Bar->setEnabled(opened_ && duration_ > 0);
    // OnChanged runs after each update, so a caller can bring its own controls in line.
    if (OnChanged) OnChanged();
}

}  // namespace vexlo::gui
