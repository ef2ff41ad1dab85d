/*
 * Joins the transport buttons, the timeline and the system buttons into one bar and lays them out
 * in one or two rows by width. Player signals update the children, and after each of them the
 * timeline is asked again whether seeking is possible, which enables or rests the skip buttons.
 * Skips from the buttons and from the arrow keys both end in the timeline's skip. Keys arrive
 * through an event filter on the parent, so the parent must be passed at construction.
 */
#include "ui/stage/VideoTransportOverlay.h"

#include "ui/kit/ThemeTokens.h"
#include "ui/stage/VideoScrubber.h"
#include "ui/stage/VideoSystemButtons.h"
#include "ui/stage/VideoTransportButtons.h"
#include "ui/stage/VideoTransportLogic.h"
#include "ui/stage/VideoTransportPlayer.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace corvanel {
namespace {

// The bar sits on the picture, not on a themed surface: its colours are its
// own and stay the same in every theme.
const QColor kBarBackground = QColor::fromRgbF(0, 0, 0, 0.72);
const QColor kForeground = QColor::fromRgbF(1, 1, 1, 0.9);

constexpr int kSpacing = 8;
constexpr int kRowSpacing = 6;
constexpr int kPaddingH = 12;
constexpr int kPaddingV = 8;
constexpr int kMinimumHeight = 48;

}  // namespace

VideoTransportOverlay::VideoTransportOverlay(const AppContext& context, VideoTransportPlayer* player,
                                             VideoSystemControlsCoordinator& systemControls,
                                             std::function<void()> onUserInteraction,
                                             std::function<void()> toggleFullScreen, QWidget* parent)
    : QWidget(parent), player_(player), onUserInteraction_(std::move(onUserInteraction)) {
    setFont(ThemeTokens::systemFont(11, QFont::Medium));
    // Starts from the present palette so that only the two text roles change; child widgets
    // inherit them unless they set their own.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, kForeground);
    pal.setColor(QPalette::Text, kForeground);
    setPalette(pal);
    setMinimumHeight(kMinimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // Made in tab order: transport, timeline, system.
    transport_ = new VideoTransportButtons(context, player, onUserInteraction_, this);
    // The children copy the callback from the member, because the constructor parameter was
    // already moved from in the initializer list.
    scrubber_ = new VideoScrubber(player, onUserInteraction_, this);
    system_ = new VideoSystemButtons(context, systemControls, onUserInteraction_, std::move(toggleFullScreen), this);
    // The buttons know no position or duration, so the timeline carries out the skip.
    connect(transport_, &VideoTransportButtons::skipRequested, scrubber_, &VideoScrubber::skip);

    grid_ = new QGridLayout(this);
    // The bar picks its arrangement for the width it gets, so the single
    // row's width must not become its minimum.
    grid_->setSizeConstraint(QLayout::SetNoConstraint);
    grid_->setContentsMargins(kPaddingH, kPaddingV, kPaddingH, kPaddingV);
    grid_->setHorizontalSpacing(kSpacing);
    grid_->setVerticalSpacing(kRowSpacing);

    // The keys reach the parent from wherever the focus is inside it.
    if (QWidget* host = parentWidget())
        host->installEventFilter(this);

    if (player_) {
        connect(player_, &VideoTransportPlayer::playbackStateChanged, this, [this](const PlaybackState& state) {
            transport_->setPlaybackState(state);
            refreshSeekable();
        });
        connect(player_, &VideoTransportPlayer::timeUpdated, this, [this](double current, double duration) {
            scrubber_->setPlayerTimes(current, duration);
            refreshSeekable();
        });
        connect(player_, &VideoTransportPlayer::currentTrackChanged, this, [this] {
            scrubber_->refresh();
            refreshSeekable();
        });
        // Signals report only what happens from now on, so the present state and times are read
        // once by hand.
        transport_->setPlaybackState(player_->playbackState());
        scrubber_->setPlayerTimes(player_->currentTime(), player_->duration());
    }
    // Must follow setPlayerTimes, since the answer comes from the timeline. It also runs without a
    // player, so the skip buttons get a defined state.
    refreshSeekable();
    // Places the children for the first time; resizeEvent changes to two rows if the width turns
    // out too small.
    arrange(false);
}

VideoTransportOverlay::~VideoTransportOverlay() = default;

QString VideoTransportOverlay::formatPlaybackTime(double seconds) {
    return VideoTransportLogic::formatPlaybackTime(seconds);
}

// The keypad flag is ignored so that arrows carrying it count too. With another modifier, such as
// Shift+Left, the key is not ours.
bool VideoTransportOverlay::isTransportKey(const QKeyEvent& key) {
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    return key.key() == Qt::Key_Space || key.key() == Qt::Key_Left || key.key() == Qt::Key_Right;
}

// Returns true when the key is used up, which includes a repeated Space that does nothing and does
// not count as activity.
bool VideoTransportOverlay::handleKey(const QKeyEvent& key) {
    if (!isTransportKey(key))
        return false;
    // A held arrow keeps skipping; a held Space must not flip play and pause.
    if (key.key() == Qt::Key_Space && key.isAutoRepeat())
        return true;
    if (onUserInteraction_)
        onUserInteraction_();
    if (key.key() == Qt::Key_Space)
        transport_->togglePlayback();
    else
        scrubber_->skip(key.key() == Qt::Key_Left ? -VideoTransportButtons::kSkipSeconds
                                                  : VideoTransportButtons::kSkipSeconds);
    return true;
}

// A key passes here twice. Accepting the ShortcutOverride tells Qt to deliver it as an ordinary
// key press instead of a shortcut, and that KeyPress then does the work. The type is tested before
// each cast, as only key events may be cast to QKeyEvent.
bool VideoTransportOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::ShortcutOverride && isTransportKey(*static_cast<QKeyEvent*>(event))) {
            // Ours while the focus is in the parent: no shortcut of the window takes it.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress && handleKey(*static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Cheap enough for each time update, since setSeekable ignores an unchanged value.
void VideoTransportOverlay::refreshSeekable() { transport_->setSeekable(scrubber_->canSeek()); }

// ---- layout ----

int VideoTransportOverlay::singleRowWidth(int timelineWidth) const {
    // The spacings and paddings add 2 * 8 + 2 * 12 = 40 to the three widths. They must match the
    // margins and spacing given to the grid.
    return transport_->sizeHint().width() + timelineWidth + system_->sizeHint().width() + 2 * kSpacing + 2 * kPaddingH;
}

// Measured with the narrowest timeline, so one row is kept until the timeline would have to shrink
// below its minimum.
bool VideoTransportOverlay::fitsSingleRow(int width) const { return width >= singleRowWidth(VideoScrubber::kMinimumWidth); }

// Moves the children between grid cells by taking them out and adding them again; on the first
// call there is nothing to take out. The stored flag lets resizeEvent tell whether a change is
// needed.
void VideoTransportOverlay::arrange(bool twoRows) {
    twoRows_ = twoRows;
    for (QWidget* w : std::initializer_list<QWidget*>{transport_, scrubber_, system_})
        grid_->removeWidget(w);
    if (twoRows) {
        // The timeline across the top; the buttons below, apart.
        grid_->addWidget(scrubber_, 0, 0, 1, 3, Qt::AlignVCenter);
        grid_->addWidget(transport_, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid_->addWidget(system_, 1, 2, Qt::AlignRight | Qt::AlignVCenter);
        // Column settings stay in the grid when widgets are removed, so each arrangement sets this
        // width for itself.
        grid_->setColumnMinimumWidth(1, kSpacing);
    } else {
        grid_->addWidget(transport_, 0, 0, Qt::AlignVCenter);
        grid_->addWidget(scrubber_, 0, 1, Qt::AlignVCenter);
        grid_->addWidget(system_, 0, 2, Qt::AlignVCenter);
        grid_->setColumnMinimumWidth(1, 0);
    }
    grid_->setColumnStretch(0, 0);
    // Spare width goes to the middle column: to the timeline in one row, to the gap between the
    // button groups in two.
    grid_->setColumnStretch(1, 1);
    grid_->setColumnStretch(2, 0);
    // Tells a surrounding layout to ask for the size hints again.
    updateGeometry();
}

// Uses the same fit test as resizeEvent, so height and arrangement agree. With children 32, 20 and
// 28 high, one row needs 32 + 16 = 48; two rows need 20 + 6 + 32 + 16 = 74.
int VideoTransportOverlay::heightForWidth(int width) const {
    const int transport = transport_->sizeHint().height();
    const int timeline = scrubber_->sizeHint().height();
    const int system = system_->sizeHint().height();
    const int content = fitsSingleRow(width) ? std::max({transport, timeline, system})
                                             : timeline + kRowSpacing + std::max(transport, system);
    return std::max(kMinimumHeight, content + 2 * kPaddingV);
}

QSize VideoTransportOverlay::sizeHint() const {
    // At least the single-row width, so the preferred size is that of one row.
    const int w = singleRowWidth(std::max(scrubber_->sizeHint().width(), VideoScrubber::kMinimumWidth));
    return {w, heightForWidth(w)};
}

// The narrowest two-row bar: the wider of the smallest timeline and the two button groups side by
// side, plus the padding. This lets the bar shrink below the single-row width.
QSize VideoTransportOverlay::minimumSizeHint() const {
    const int width =
        std::max(VideoScrubber::kMinimumWidth, transport_->sizeHint().width() + 2 * kSpacing + system_->sizeHint().width()) +
        2 * kPaddingH;
    return {width, heightForWidth(width)};
}

void VideoTransportOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBarBackground);
}

void VideoTransportOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Rearranging only when the answer changes keeps ordinary resizes from rebuilding the grid and
    // asking for new geometry each time.
    const bool twoRows = !fitsSingleRow(width());
    if (twoRows != twoRows_)
        arrange(twoRows);
}

}  // namespace corvanel
