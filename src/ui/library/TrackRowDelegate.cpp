/*
 * Paints track rows and handles their tooltips and heart clicks, asking hooks_ for the track and
 * its state; each hook is tested before it is called, so an unset one just drops its part.
 * Painting, tooltips and clicks take their rectangles from favoriteRect and marks, which keeps
 * what reacts in line with what is drawn. Positions are worked out left to right and mirrored
 * afterwards for rows that read right to left. Favorite notices come back as dataChanged on the
 * model, which makes views ask for the affected rows again.
 */
#include "ui/library/TrackRowDelegate.h"

#include "library/CloudDownloadState.h"
#include "library/LibraryFavorites.h"
#include "library/LibraryManager.h"
#include "model/Track.h"
#include "platform/notify/NotificationCenter.h"
#include "ui/kit/ReadingDirection.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace corvanel {

TrackRowDelegate::TrackRowDelegate(Hooks hooks, QObject* parent) : QStyledItemDelegate(parent), hooks_(std::move(hooks)) {}

// Minutes are not split into hours and fractions are cut: 3725.9 gives 62:05. Negative, infinite
// and NaN values give 0:00, and the cap keeps the conversion to an integer in range.
QString TrackRowDelegate::formatDuration(double seconds) {
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(std::min(seconds, 1e12)) : 0;
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// QRect::right() is the last pixel inside, hence the + 1. In a row from 0 to 399 the heart covers
// 326 to 341 and the duration starts at 350; mirrored, the heart covers 58 to 73. The same widths
// appear in paint for the duration and must change together.
QRect TrackRowDelegate::favoriteRect(const QRect& row, Qt::LayoutDirection direction) {
    // Right of it: 40 for the duration and 10 of padding, 8 between.
    return QStyle::visualRect(direction, row, QRect(row.right() - 10 - 40 - 8 - 16 + 1, row.center().y() - 8, 16, 16));
}

// The key names what a click will do, not the present state.
QString TrackRowDelegate::favoriteLabelKey(bool isFavorite) {
    return isFavorite ? QStringLiteral("track.removeFromFavorites") : QStringLiteral("track.addToFavorites");
}

void TrackRowDelegate::followFavoriteNotices(QAbstractItemModel* model, int trackIDRole) {
    NotificationCenter::defaultCenter().addObserver(
        LibraryManager::kFavoriteStatusDidChange, model, [model, trackIDRole](const Notification& notice) {
            const int rows = model->rowCount();
            // Without rows there is no last index to report.
            if (rows == 0)
                return;
            const QUuid id = LibraryFavorites::noticeTrackID(notice.userInfo);
            // A notice that names no track may concern any of them, so all rows are refreshed.
            if (id.isNull()) {
                Q_EMIT model->dataChanged(model->index(0, 0), model->index(rows - 1, 0));
                return;
            }
            // A queue may hold the same track more than once.
            for (int row = 0; row < rows; ++row) {
                const QModelIndex index = model->index(row, 0);
                if (index.data(trackIDRole).toUuid() == id)
                    Q_EMIT model->dataChanged(index, index);
            }
        });
}

// Gives the icons that follow the position column, a missing file first and then the download
// state. Both paint and helpEvent call it, so an icon and its tooltip share one rectangle. A track
// without an ID gets none.
std::vector<TrackRowDelegate::Mark> TrackRowDelegate::marks(const Track& track, const QRect& row,
                                                            Qt::LayoutDirection direction) const {
    std::vector<Mark> out;
    if (track.id().isNull())
        return out;
    // Has to equal the x that paint reaches after its position column.
    int x = row.left() + 8 + 24 + 8;
    // Hands out the next slot: x advances in left-to-right terms, and only the returned rectangle
    // is mirrored. In a row starting at 0 a mark of 11 covers 40 to 50 and the next one starts at
    // 57.
    auto next = [&](int size) {
        const QRect r(x, row.center().y() - size / 2, size, size);
        x += size + 6;
        return QStyle::visualRect(direction, row, r);
    };
    if (hooks_.isFileMissing && hooks_.isFileMissing(track))
        out.push_back({QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("track.tooltip.fileDeleted"),
                       next(11), std::nullopt, true});
    if (const auto status = hooks_.downloadStatus ? hooks_.downloadStatus(track) : std::nullopt) {
        using Kind = CloudTrackDownloadStatus::Kind;
        switch (status->kind) {
        case Kind::downloading: {
            // NaN is tested separately because clamp would let it through.
            const double p = std::isfinite(status->progress) ? std::clamp(status->progress, 0.0, 1.0) : 0.0;
            // The symbol stays empty: paint recognizes this mark by its progress value and draws a
            // ring instead of an icon.
            out.push_back({QString(), QStringLiteral("ios.download.inProgress"), next(12), p, false});
            break;
        }
        case Kind::queued:
            out.push_back({QStringLiteral("clock.arrow.circlepath"), QStringLiteral("ios.download.queued"), next(11),
                           std::nullopt, false});
            break;
        case Kind::failed:
            out.push_back({QStringLiteral("arrow.down.circle.dotted"), QStringLiteral("ios.download.failed"),
                           next(11), std::nullopt, true});
            break;
        case Kind::offlineUnavailable:
            out.push_back({QStringLiteral("icloud.slash"), QStringLiteral("ios.download.offlineUnavailable"),
                           next(11), std::nullopt, false});
            break;
        }
    }
    return out;
}

bool TrackRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    const auto track = hooks_.trackAt ? hooks_.trackAt(index.row()) : nullptr;
    if (track && event->type() == QEvent::ToolTip) {
        for (const Mark& m : marks(*track, option.rect, option.direction)) {
            // The icons are small, so 3 pixels around them count too. With 6 between two marks,
            // the enlarged areas meet without overlapping.
            if (m.rect.adjusted(-3, -3, 3, 3).contains(event->pos())) {
                QToolTip::showText(event->globalPos(), hooks_.text ? hooks_.text(m.tooltipKey) : m.tooltipKey, view,
                                   m.rect);
                return true;
            }
        }
        const QRect heart = favoriteRect(option.rect, option.direction);
        // Offered only where a click can toggle something; the text then matches that action.
        if (hooks_.toggleFavorite && heart.contains(event->pos())) {
            const QString key = favoriteLabelKey(hooks_.isFavorite && hooks_.isFavorite(*track));
            QToolTip::showText(event->globalPos(), hooks_.text ? hooks_.text(key) : key, view, heart);
            return true;
        }
        QToolTip::hideText();
        event->ignore();
        return true;  // no tooltip of the row's text: the hover card shows it
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QSize TrackRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), kRowHeight);
}

// Paints in layers: one tint, then highlight, selection and focus frame, then the contents from
// the leading edge to the duration. A row without a track is left untouched.
void TrackRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto track = hooks_.trackAt ? hooks_.trackAt(index.row()) : nullptr;
    if (!track)
        return;
    const ThemeTokens theme = ThemeTokens::current();
    // The null test matters because two null IDs compare equal, which would mark a track without
    // an ID as playing when nothing is.
    const bool playing = hooks_.currentTrackID && !track->id().isNull() && hooks_.currentTrackID() == track->id();
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool selected = option.state & QStyle::State_Selected;
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The row's ground as painted, so that the playing title is picked to
    // read on it (a light accent on its own tint does not in light themes).
    QColor ground = theme.background;
    // Repeats on a plain color what fillRect just did to the row: the color is made opaque and its
    // opacity becomes the mixing share. Each fill below needs its matching call, or the playing
    // title is fitted to the wrong ground.
    const auto lay = [&ground](const QColor& c) {
        QColor solid = c;
        solid.setAlphaF(1);
        ground = mixColors(ground, solid, c.alphaF());
    };
    // At most one of these applies, playing before hover before the stripe on every second row.
    // Other rows keep the invalid color and get no fill.
    QColor tint;
    if (playing)
        tint = withOpacity(theme.accentDark, 0.2);
    else if (hovered)
        tint = withOpacity(theme.accentBright, 0.1);
    else if (index.row() % 2 == 1)
        tint = withOpacity(theme.surface, 0.3);
    if (tint.isValid()) {
        p->fillRect(r, tint);
        lay(tint);
    }
    if (hooks_.isHighlighted && hooks_.isHighlighted(*track)) {
        p->fillRect(r, withOpacity(theme.accent, 0.2));
        lay(withOpacity(theme.accent, 0.2));
    }
    if (selected) {
        p->fillRect(r, withOpacity(theme.accent, 0.12));
        lay(withOpacity(theme.accent, 0.12));
    }
    // The half-pixel inset keeps the whole line inside the row.
    if (option.state & QStyle::State_HasFocus) {
        p->setPen(QPen(withOpacity(theme.accent, 0.6), 1));
        p->drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
    }

    // Laid out left to right, then mirrored with the row where it reads right to left.
    const Qt::LayoutDirection direction = option.direction;
    const auto visual = [&](const QRect& logical) { return QStyle::visualRect(direction, r, logical); };
    const Qt::Alignment leading = QStyle::visualAlignment(direction, Qt::AlignLeft);
    const Qt::Alignment trailing = QStyle::visualAlignment(direction, Qt::AlignRight);
    int x = r.left() + 8;
    const int cy = r.center().y();
    // Position column, 24 wide.
    const QRect position = visual(QRect(x, r.top(), 24, r.height()));
    // The playing row shows the icon in place of its number; the numbers count from 1 in the
    // locale's digits.
    if (playing) {
        p->drawPixmap(QRect(position.center().x() - 5, cy - 5, 10, 10),
                      SymbolIcons::pixmap(QStringLiteral("play.fill"), QSize(10, 10), theme.accent,
                                          p->device()->devicePixelRatioF()));
    } else {
        p->setFont(ThemeTokens::systemFont(10.25));
        p->setPen(theme.secondaryText);
        p->drawText(position, Qt::AlignCenter, QLocale().toString(index.row() + 1));
    }
    x += 24 + 8;
    // File and download marks.
    for (const Mark& m : marks(*track, r, direction)) {
        const QColor color = m.warning ? ThemeTokens::warning() : theme.secondaryText;
        if (m.progress) {
            // Drawn inside the rectangle so that the 1.5 wide pen does not reach past it.
            const QRectF ring = QRectF(m.rect).adjusted(1, 1, -1, -1);
            p->setPen(QPen(withOpacity(theme.secondaryText, 0.3), 1.5));
            p->drawEllipse(ring);
            p->setPen(QPen(theme.accent, 1.5));
            // Angles are in sixteenths of a degree: the arc starts at the top and a negative span
            // runs clockwise. Progress of 0.25 gives -1440, a quarter turn.
            p->drawArc(ring, 90 * 16, -int(std::lround(*m.progress * 360 * 16)));
        } else {
            p->drawPixmap(m.rect, SymbolIcons::pixmap(m.symbol, m.rect.size(), color, p->device()->devicePixelRatioF()));
        }
        // Mirroring a second time brings the rectangle back to left-to-right terms, in which x is
        // kept. A mark at 349 to 359 of a mirrored row from 0 to 399 returns to 40 to 50, so x
        // becomes 57.
        x = visual(m.rect).right() + 1 + 6;
    }

    const QRect heart = favoriteRect(r, direction);
    const QRect duration = visual(QRect(r.right() - 10 - 40 + 1, r.top(), 40, r.height()));
    // A left-to-right value like x, so the two can be subtracted; the text rectangles are mirrored
    // only when drawn.
    const int textRight = favoriteRect(r).left() - 8;
    const QString title =
        track->title().isEmpty() && hooks_.text ? hooks_.text(QStringLiteral("track.unknown.title")) : track->title();
    const QString artist = track->artist().isEmpty() && hooks_.text
                               ? hooks_.text(QStringLiteral("track.unknown.artist"))
                               : track->artist();
    const QFont titleFont = ThemeTokens::systemFont(12.25);
    const QFont artistFont = ThemeTokens::systemFont(10.25);
    // Never negative, even when the row is too narrow for any text.
    const int available = std::max(0, textRight - x);
    // The title takes the room a short artist leaves, two thirds at least;
    // the artist what is left.
    const QFontMetrics tm(titleFont);
    const int artistNeeds = QFontMetrics(artistFont).horizontalAdvance(artist);
    // With 300 available, an artist needing 60 leaves the title 232; one needing 200 leaves it the
    // minimum of 200, and the artist is then elided to 92 if the title uses all of that.
    const int titleRoom = std::max(available * 2 / 3, available - artistNeeds - 8);
    const QString shownTitle = ReadingDirection::elided(tm, title, Qt::ElideRight, titleRoom, direction);
    const int titleWidth = tm.horizontalAdvance(shownTitle);
    p->setFont(titleFont);
    // Relies on ground holding all the fills made above, so no further fill should be added after
    // this point without its lay call.
    p->setPen(playing ? readableOn(theme.accent, ground, 4.5) : theme.primaryText);
    p->drawText(visual(QRect(x, r.top(), titleWidth + 1, r.height())), Qt::AlignVCenter | leading | Qt::TextSingleLine,
                shownTitle);
    // Advances by the width actually shown, so the artist follows a short title directly and gains
    // the room it did not use.
    x += titleWidth + 8;
    const QFontMetrics am(artistFont);
    p->setFont(artistFont);
    p->setPen(theme.secondaryText);
    p->drawText(visual(QRect(x, r.top(), std::max(0, textRight - x), r.height())),
                Qt::AlignVCenter | leading | Qt::TextSingleLine,
                ReadingDirection::elided(am, artist, Qt::ElideRight, std::max(0, textRight - x), direction));

    const bool favorite = hooks_.isFavorite && hooks_.isFavorite(*track);
    // A favorite keeps its filled heart; other rows show the outline only under the mouse.
    if (favorite || hovered) {
        p->drawPixmap(heart, SymbolIcons::pixmap(favorite ? QStringLiteral("heart.fill") : QStringLiteral("heart"),
                                                 heart.size(), favorite ? theme.accent : theme.secondaryText,
                                                 p->device()->devicePixelRatioF()));
    }
    p->setFont(artistFont);
    p->setPen(theme.secondaryText);
    p->drawText(duration, Qt::AlignVCenter | trailing, formatDuration(track->duration()));
    p->restore();
}

// Toggles on release of the left button inside the heart's painted rectangle. The event is then
// consumed even if there is no toggle hook, while a row without a track passes it on to the base
// class.
bool TrackRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            favoriteRect(option.rect, option.direction).contains(mouse->position().toPoint())) {
            if (const auto track = hooks_.trackAt ? hooks_.trackAt(index.row()) : nullptr) {
                if (hooks_.toggleFavorite)
                    hooks_.toggleFavorite(track);
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace corvanel
