/*
 * Builds a compact player panel: cover, two text lines and three transport buttons above a short
 * column of menu rows. Clicks on the transport buttons go straight to the player, and the player's
 * track and state signals come back through refresh(), which rewrites labels, cover and play
 * button from the player's present state. The menu rows reach their actions through one struct
 * shared by all instances and looked up at click time. The constructor builds the widgets before
 * it calls refresh(), which uses them unchecked. A null player is allowed: the panel then shows
 * its hint texts and the transport clicks do nothing.
 */
#include "ui/player/StatusBarView.h"

#include "model/AccessibilityStringKey.h"
#include "model/Track.h"
#include "playback/PlaybackState.h"
#include "player/PlayerManager.h"
#include "ui/kit/AsyncArtwork.h"
#include "ui/kit/GlowIconButton.h"
#include "ui/kit/ReadingDirection.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

namespace corvanel {
namespace {

// Side of the square cover in logical pixels. The text width worked out in refresh() has the same
// 56 written in as a number, so the two must change together.
constexpr double kArtwork = 56;

// One static instance serves the whole process, so actions installed before or after a panel is
// built reach it alike. The two open actions start out empty and the row's click handler skips
// them; only quit has a default.
StatusBarView::MenuActions& menuActions() {
    static StatusBarView::MenuActions actions{{}, {}, [] { QApplication::closeAllWindows(); }};
    return actions;
}

// A menu row: symbol, text, and the surface behind it while hovered or focused.
class MenuRow : public QAbstractButton {
public:
    MenuRow(QString symbol, const QString& text, QWidget* parent) : QAbstractButton(parent), symbol_(std::move(symbol)) {
        setText(text);
        setAccessibleName(text);
        setFixedHeight(28);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        // The row paints itself entirely, so hover and focus are visible only through paintEvent
        // and this cursor.
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return QSize(200, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ThemeTokens tokens = ThemeTokens::current();
        // Keyboard focus gets the same surface as the mouse, since the row draws no separate focus
        // frame.
        if (underMouse() || hasFocus())
            p.fillRect(rect(), withOpacity(tokens.surface, 0.75));
        // The pixmap is asked for at the screen's pixel ratio, to stay sharp when 12 logical
        // pixels are 24 physical ones.
        const QPixmap icon =
            SymbolIcons::pixmap(symbol_, QSize(12, 12), tokens.primaryText, devicePixelRatioF());
        // The icon leads: at the right where the interface reads right to left.
        p.drawPixmap(
            QStyle::visualRect(layoutDirection(), rect(), QRect(12 + (20 - 12) / 2, (height() - 12) / 2, 12, 12)),
            icon);
        p.setPen(tokens.primaryText);
        p.setFont(ThemeTokens::systemFont(11));
        // The text starts at 40: a 12 margin, a 20 wide slot with the 12 px icon centred in it (so
        // the icon is at 16), and a gap of 8. visualRect mirrors both rectangles; in a 200 wide
        // row read right to left the icon moves from 16 to 172.
        p.drawText(QStyle::visualRect(layoutDirection(), rect(), rect().adjusted(12 + 20 + 8, 0, -12, 0)),
                   Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    // paintEvent depends on underMouse(), so entering and leaving each ask for a repaint.
    void enterEvent(QEnterEvent* e) override {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        update();
        QAbstractButton::leaveEvent(e);
    }

private:
    QString symbol_;
};

}  // namespace

StatusBarView::StatusBarView(const AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context), player_(context.player) {
    setObjectName(QStringLiteral("statusBarView"));
    // This maximum is also the 280 from which refresh() derives the room for the text; a wider
    // panel would still cut titles at the old width.
    setMaximumWidth(280);
    const ThemeTokens tokens = ThemeTokens::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* nowPlaying = new QHBoxLayout;
    nowPlaying->setContentsMargins(16, 12, 16, 0);
    nowPlaying->setSpacing(12);
    artwork_ = new AsyncArtwork(
        kArtwork * 2,
        [](QPainter& p, const QRectF& rect, const QPixmap& image) {
            // Fill the square, keeping the aspect ratio; the overflow is cropped.
            QPainterPath clip;
            // The rounded clip has to be set before the image is drawn, since it is what crops the
            // overflow as well as the corners.
            clip.addRoundedRect(rect, 12, 12);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setClipPath(clip);
            // A 200 x 100 image in the 56 x 56 square grows to 112 x 56; centred, it starts 28
            // left of the square and loses 28 at either side. The source rectangle below is in the
            // pixmap's own pixels, so the whole image is mapped whatever its pixel ratio.
            const QSizeF size = QSizeF(image.size() / image.devicePixelRatio()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
            p.drawPixmap(QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size), image,
                         QRectF(image.rect()));
        },
        [](QPainter& p, const QRectF& rect) {
            // The tokens are read again at each painting, so the placeholder takes the theme of
            // that moment and not the one the panel was built with.
            const ThemeTokens t = ThemeTokens::current();
            QPainterPath clip;
            clip.addRoundedRect(rect, 12, 12);
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(clip, t.surface);
            const QPixmap note = SymbolIcons::pixmap(QStringLiteral("music.note"), QSize(24, 24), t.accent);
            // Half of the 24 px symbol is taken off the centre to get its top left corner.
            p.drawPixmap(rect.center() - QPointF(12, 12), note);
        },
        this);
    artwork_->setFixedSize(int(kArtwork), int(kArtwork));
    nowPlaying->addWidget(artwork_, 0, Qt::AlignVCenter);
    auto* info = new QVBoxLayout;
    info->setSpacing(2);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("title"));
    // Titles come from file tags: as plain text, anything in them that looks like markup is shown
    // literally.
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(ThemeTokens::systemFont(12, QFont::DemiBold));
    QPalette primary = title_->palette();
    primary.setColor(QPalette::WindowText, tokens.primaryText);
    title_->setPalette(primary);
    // A label otherwise demands the width of its whole text; with a minimum of 1 a long title
    // cannot widen the panel.
    title_->setMinimumWidth(1);
    info->addWidget(title_);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    subtitle_->setTextFormat(Qt::PlainText);
    subtitle_->setFont(ThemeTokens::systemFont(10));
    QPalette secondary = subtitle_->palette();
    secondary.setColor(QPalette::WindowText, tokens.secondaryText);
    subtitle_->setPalette(secondary);
    subtitle_->setMinimumWidth(1);
    info->addWidget(subtitle_);
    // Transport symbols point the way the music runs, in every language.
    auto* transportRow = new QWidget(this);
    // The row is a widget of its own because the direction is set on a widget: this keeps the
    // buttons left to right while the rest of the panel follows the interface language.
    transportRow->setLayoutDirection(Qt::LeftToRight);
    auto* transport = new QHBoxLayout(transportRow);
    transport->setContentsMargins(0, 0, 0, 0);
    transport->setSpacing(10);
    // Makes a transport button with the shared size and glow and appends it to the row, so the
    // order of the calls below is the order on screen.
    const auto button = [&](const char* icon, double iconSize, const QString& name) {
        auto* b = new GlowIconButton(QString::fromLatin1(icon), 24, iconSize, this);
        b->setIconColor(tokens.primaryText);
        b->setGlowColor(tokens.primaryText);
        b->setGlowOpacity(0.6);
        b->setGlowRadius(8);
        b->setLabel(name);
        transport->addWidget(b);
        return b;
    };
    previous_ = button("backward.fill", 12, localized(AccessibilityStringKey::previous));
    playPause_ = button("play.fill", 14, localized(AccessibilityStringKey::play));
    next_ = button("forward.fill", 12, localized(AccessibilityStringKey::next));
    // The stretch comes after the three buttons and takes the spare width, which keeps them
    // together at the left.
    transport->addStretch(1);
    info->addWidget(transportRow);
    nowPlaying->addLayout(info, 1);
    column->addLayout(nowPlaying);
    column->addSpacing(16);

    // The handlers test player_ at each click, because the buttons exist and stay enabled without
    // a player too.
    connect(previous_, &QAbstractButton::clicked, this, [this] {
        if (player_)
            player_->playPrevious();
    });
    connect(playPause_, &QAbstractButton::clicked, this, [this] {
        if (player_)
            player_->togglePlayPause();
    });
    connect(next_, &QAbstractButton::clicked, this, [this] {
        // The trigger marks this advance as asked for by the user; no particular track is named.
        if (player_)
            player_->playNext(std::nullopt, QueueAdvanceTrigger::user);
    });

    // A row holds a pointer to a member of MenuActions, not the function itself, so the click
    // handler can fetch whatever is installed at that moment.
    struct Row {
        const char* symbol;
        const char* key;
        std::function<void()> MenuActions::*action;
    };
    const Row rows[] = {
        {"macwindow.and.pointer.arrow", "statusbar.menu.openMainWindow", &MenuActions::openPlayer},
        {"gear", "statusbar.menu.preferences", &MenuActions::openPreferences},
        {"power", "statusbar.menu.quit", &MenuActions::quit},
    };
    for (int i = 0; i < 3; ++i) {
        // Dividers go between rows only, two for three rows. They are bare widgets that just
        // reserve a pixel of height; paintEvent finds them by this object name and paints them.
        if (i > 0) {
            auto* divider = new QWidget(this);
            divider->setObjectName(QStringLiteral("divider"));
            divider->setFixedHeight(1);
            column->addWidget(divider);
        }
        auto* row = new MenuRow(QString::fromLatin1(rows[i].symbol), context.text(QString::fromLatin1(rows[i].key)), this);
        row->setObjectName(QString::fromLatin1(rows[i].key));
        // Only the member pointer is captured, by value: the rows array is local and gone by the
        // time of a click.
        connect(row, &QAbstractButton::clicked, this, [action = rows[i].action] {
            if (const std::function<void()>& run = menuActions().*action)
                run();
        });
        column->addWidget(row);
        rows_ << row;
    }

    if (player_) {
        // Both signals lead to the same full refresh, so neither handler has to know what the
        // other one last changed.
        connect(player_, &PlayerManager::currentTrackChanged, this, &StatusBarView::refresh);
        connect(player_, &PlayerManager::playbackStateChanged, this, &StatusBarView::refresh);
    }
    refresh();
}

// Replaces the whole set: a quit left empty here removes the default too, and its row then does
// nothing.
void StatusBarView::setMenuActions(MenuActions actions) { menuActions() = std::move(actions); }

// Rows count from 0 in the order open player, preferences, quit; an index out of range gives null.
QAbstractButton* StatusBarView::menuRow(int index) const { return rows_.value(index); }

// The width is fixed at 250 whatever the texts need, while the height comes from the layout.
QSize StatusBarView::sizeHint() const { return QSize(250, QWidget::sizeHint().height()); }

// Gives the text as displayed, that is, possibly shortened with an ellipsis; the full line is in
// the label's tooltip.
QString StatusBarView::titleText() const { return title_->text(); }
QString StatusBarView::subtitleText() const { return subtitle_->text(); }

// Derives everything shown from the player anew and keeps no state of its own, so it may be called
// at any time and any number of times once the widgets exist.
void StatusBarView::refresh() {
    const auto track = player_ ? player_->currentTrack() : nullptr;
    QString title, subtitle;
    if (track) {
        title = track->title().isNull() ? QStringLiteral("Unknown Title") : track->title();
        subtitle = track->artist().isNull() ? QStringLiteral("Unknown Artist") : track->artist();
    } else {
        title = context_.text(QStringLiteral("statusbar.noTrackPlaying"));
        subtitle = context_.text(QStringLiteral("statusbar.pressPlayToStart"));
    }
    // One line each, whatever the tags hold.
    const auto line = [](QLabel* label, const QString& text) {
        // Runs of white space, line breaks included, become single spaces: "A", a line break and
        // "B" turn into "A B".
        const QString single = text.simplified();
        label->setToolTip(single);
        // The room is 180: the maximum width of 280 less the two outer margins of 16, the cover's
        // 56 and the gap of 12. The metrics come from the label's own font, which is why the fonts
        // are set before the first refresh.
        label->setText(ReadingDirection::elided(QFontMetrics(label->font()), single, Qt::ElideRight,
                                                280 - 16 - 56 - 12 - 16, label->layoutDirection()));
    };
    line(title_, title);
    line(subtitle_, subtitle);
    // Empty artwork is passed on as no value, so a track without a cover also clears the one shown
    // for the track before it.
    std::optional<QByteArray> data;
    if (track && !track->artworkData().isEmpty())
        data = track->artworkData();
    artwork_->setArtworkData(data);
    const bool playing = player_ && player_->playbackState().isPlaying();
    // The button names what a click will do, not the present state: pause while playing, play
    // otherwise. Icon and label change together.
    playPause_->setIcon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    playPause_->setLabel(playing ? localized(AccessibilityStringKey::pause) : localized(AccessibilityStringKey::play));
}

void StatusBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeTokens tokens = ThemeTokens::current();
    p.fillRect(rect(), palette().color(QPalette::Window));
    // Only direct children are searched, so a widget of the same name deeper down is left alone.
    // The lines are painted here because a plain QWidget draws nothing by itself.
    for (QWidget* divider : findChildren<QWidget*>(QStringLiteral("divider"), Qt::FindDirectChildrenOnly))
        p.fillRect(divider->geometry(), withOpacity(tokens.surface, 0.5));
}

}  // namespace corvanel
