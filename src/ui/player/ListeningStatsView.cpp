/*
 * Shows the listening statistics: a recording switch, totals for three periods, rankings of songs,
 * albums and artists, and a button that erases the records. reload() takes a new generation number
 * and reads a dashboard asynchronously; an answer that is still the newest replaces dashboard_,
 * and rebuildRows() makes the row widgets again from it. The rows paint their text themselves and
 * also hand it out as strings, which shownTexts() gathers in display order. Showing the screen, a
 * change of the recording setting and an erase each lead to reload().
 */
#include "ui/player/ListeningStatsView.h"

#include "model/SettingsManager.h"
#include "model/ToastManager.h"
#include "platform/notify/Console.h"
#include "player/ListeningStatsService.h"
#include "ui/kit/LayoutMirror.h"
#include "ui/kit/ReadingDirection.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/ThemedScreenBackground.h"
#include "ui/kit/ViewFactories.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QStyle>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

// Entries asked for per ranking; three rankings of 8 give the 24 at most that rebuildRows() counts
// on.
constexpr int kTopLimit = 8;

// Trims the text and turns each run of whitespace, line breaks included, into one space, so a
// title with a line break still fits a row of fixed height.
QString oneLine(const QString& text) { return text.simplified(); }

// Plain text keeps QLabel from guessing the format and rendering a string that looks like HTML as
// rich text.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(oneLine(text), parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, color);
    l->setPalette(palette);
    return l;
}

// A period's total, the learning share as a capsule bar, and the split.
class SummaryRow : public QWidget {
public:
    // The figures are fixed for the row's lifetime; new ones mean a new row. Since the text is
    // painted and not held in labels, the accessible name is what gives a screen reader the title
    // and total.
    SummaryRow(QString title, ListeningStatsSummary summary, QString learning, QString music, QWidget* parent)
        : QWidget(parent), title_(std::move(title)), summary_(summary), learning_(std::move(learning)),
          music_(std::move(music)) {
        setMinimumHeight(sizeHint().height());
        setAccessibleName(title_ + QStringLiteral(" ") + formatListeningDuration(summary_.total()));
    }
    // The sums follow paintEvent()'s vertical steps: 70 with the bar, 54 without it when the total
    // is 0. A change to the spacing there has to be made here too, or the split is cut off.
    QSize sizeHint() const override { return QSize(200, summary_.total() > 0 ? 4 + 20 + 10 + 6 + 10 + 16 + 4 : 4 + 20 + 10 + 16 + 4); }
    // The same strings that paintEvent() draws, in reading order: title, total, then each part's
    // name and time. Keep the two in step, as painted text can't be read back.
    QStringList texts() const {
        return {title_, formatListeningDuration(summary_.total()), learning_,
                formatListeningDuration(summary_.learningSeconds), music_, formatListeningDuration(summary_.musicSeconds)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeTokens tokens = ThemeTokens::current();
        const QFont headline = ThemeTokens::systemFont(13, QFont::DemiBold);
        // The top of the next part: the headline is at 4, then the bar at 34 and the split at 50,
        // or the split at 34 when there is no bar.
        int y = 4;
        // Laid out left to right, mirrored where the interface reads right to left.
        const Qt::LayoutDirection direction = layoutDirection();
        const auto visual = [&](const QRectF& logical) { return LayoutMirror::visualRect(direction, rect(), logical); };
        const Qt::Alignment leading = LayoutMirror::leading(direction);
        p.setFont(headline);
        p.setPen(tokens.primaryText);
        // A rectangle as wide as the row mirrors onto itself, so the title and the total share it
        // and only their alignments depend on the direction.
        const QRect line(0, y, width(), 20);
        p.drawText(line, leading | Qt::AlignVCenter, title_);
        p.setPen(readableOn(tokens.accent, tokens.background));
        p.drawText(line, LayoutMirror::trailing(direction) | Qt::AlignVCenter,
                   formatListeningDuration(summary_.total()));
        y += 20 + 10;
        const double total = summary_.total();
        // Leaves out the bar for an empty period, which also keeps the division below from
        // dividing by zero.
        if (total > 0) {
            const QRectF bar(0, y, width(), 6);
            QPainterPath track;
            track.addRoundedRect(bar, 3, 3);
            p.fillPath(track, withOpacity(tokens.secondaryText, 0.35));
            if (summary_.learningSeconds > 0) {
                const double share = std::clamp(summary_.learningSeconds / total, 0.0, 1.0);
                QPainterPath fill;
                // A small share stays visible through the minimum of 4 pixels: 30 of 3600 seconds
                // on a bar 300 wide would be 2.5. The clamp above keeps the fill inside the track.
                fill.addRoundedRect(visual(QRectF(0, y, std::max(4.0, share * bar.width()), 6)), 3, 3);
                p.fillPath(fill, tokens.accent);
            }
            y += 6 + 10;
        }
        const QFont caption = ThemeTokens::systemFont(11);
        const QFont captionMedium = ThemeTokens::systemFont(11, QFont::Medium);
        int x = 0;
        // Draws a dot, a name and a time, and moves the shared x past them, so the order of the
        // two calls is the order on screen. With a name 40 wide and a time 30 wide, x goes from 0
        // to 7 + 5 + 40 + 5 + 30 + 14 = 101, where the second part starts. The 400 is only a roomy
        // box; the text sits at its leading edge, in both directions.
        const auto breakdown = [&](const QString& name, double seconds, const QColor& color) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            // Half the line's 16 less half the dot's 7 centres the dot on the text.
            p.drawEllipse(visual(QRectF(x, y + 8 - 3.5, 7, 7)));
            x += 7 + 5;
            p.setFont(caption);
            p.setPen(tokens.primaryText);
            p.drawText(visual(QRectF(x, y, 400, 16)), leading | Qt::AlignVCenter, name);
            x += QFontMetrics(caption).horizontalAdvance(name) + 5;
            p.setFont(captionMedium);
            const QString value = formatListeningDuration(seconds);
            p.drawText(visual(QRectF(x, y, 400, 16)), leading | Qt::AlignVCenter, value);
            x += QFontMetrics(captionMedium).horizontalAdvance(value) + 14;
        };
        breakdown(learning_, summary_.learningSeconds, tokens.accent);
        breakdown(music_, summary_.musicSeconds, withOpacity(tokens.secondaryText, 0.75));
    }

private:
    QString title_;
    ListeningStatsSummary summary_;
    QString learning_, music_;
};

// One ranked entry: title (and subtitle) on the left, the time on the right.
class RankRow : public QWidget {
public:
    // The texts are cleaned before the size hint is taken, because hasSubtitle() decides the
    // height: a subtitle of blanks becomes empty here and counts as none.
    RankRow(ListeningStatsRankItem item, QWidget* parent) : QWidget(parent), item_(std::move(item)) {
        item_.title = oneLine(item_.title);
        if (item_.subtitle)
            item_.subtitle = oneLine(*item_.subtitle);
        setMinimumHeight(sizeHint().height());
        setAccessibleName(item_.title + QStringLiteral(" ") + formatListeningDuration(item_.seconds));
    }
    bool hasSubtitle() const { return item_.subtitle && !item_.subtitle->isEmpty(); }
    // 39 with a subtitle, 22 without. The subtitle's top of 23 in paintEvent() is the same 2 + 18
    // + 3.
    QSize sizeHint() const override { return QSize(200, hasSubtitle() ? 2 + 18 + 3 + 14 + 2 : 2 + 18 + 2); }
    QStringList texts() const {
        QStringList out{item_.title};
        if (hasSubtitle())
            out << *item_.subtitle;
        out << formatListeningDuration(item_.seconds);
        return out;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ThemeTokens tokens = ThemeTokens::current();
        const QFont value = ThemeTokens::systemFont(12, QFont::Medium);
        const QString time = formatListeningDuration(item_.seconds);
        const int timeWidth = QFontMetrics(value).horizontalAdvance(time);
        // The time is measured first and keeps its full width; the title and subtitle are elided
        // to what is left after a gap of 12. The limit at 0 covers a row narrower than the time.
        const int textWidth = std::max(0, width() - timeWidth - 12);
        const QFont body = ThemeTokens::systemFont(13);
        // Laid out left to right, mirrored where the interface reads right to left.
        const Qt::LayoutDirection direction = layoutDirection();
        // Maps a left-to-right rectangle to where it belongs on screen. In a row 300 wide with a
        // time 40 wide, the title has 0...248 and the time starts at 260; mirrored, the title
        // starts at 52 and the time at 0.
        const auto visual = [&](const QRect& logical) { return QStyle::visualRect(direction, rect(), logical); };
        const Qt::Alignment leading = LayoutMirror::leading(direction);
        p.setFont(body);
        p.setPen(tokens.primaryText);
        p.drawText(visual(QRect(0, 2, textWidth, 18)), leading | Qt::AlignVCenter,
                   ReadingDirection::elided(QFontMetrics(body), item_.title, Qt::ElideRight, textWidth, direction));
        if (hasSubtitle()) {
            const QFont caption = ThemeTokens::systemFont(11);
            p.setFont(caption);
            p.setPen(tokens.secondaryText);
            p.drawText(visual(QRect(0, 23, textWidth, 14)), leading | Qt::AlignVCenter,
                       ReadingDirection::elided(QFontMetrics(caption), *item_.subtitle, Qt::ElideRight, textWidth, direction));
        }
        p.setFont(value);
        p.setPen(readableOn(tokens.accent, tokens.background));
        p.drawText(visual(QRect(width() - timeWidth, 2, timeWidth, 18)),
                   LayoutMirror::trailing(direction) | Qt::AlignVCenter, time);
    }

private:
    ListeningStatsRankItem item_;
};

// A rounded group of rows, as the settings lists of the desktop draw them.
class Group : public QWidget {
public:
    explicit Group(QWidget* parent) : QWidget(parent) {
        column = new QVBoxLayout(this);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(8);
    }
    // Open to the code that fills the group. Widgets added here should be made with the group as
    // parent, since shownTexts() looks for them among its direct children.
    QVBoxLayout* column;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(path, withOpacity(ThemeTokens::current().surface, 0.6));
    }
};

}  // namespace

// A missing service means the shared one and a missing clock the system time. Passing a clock
// fixes the moment from which the service works out the dashboard.
ListeningStatsView::ListeningStatsView(const AppContext& context, ListeningStatsService* service,
                                       std::function<QDateTime()> now, QWidget* parent)
    : QWidget(parent), context_(context), service_(service ? service : &ListeningStatsService::shared()),
      now_(now ? std::move(now) : [] { return QDateTime::currentDateTime(); }) {
    setObjectName(QStringLiteral("listeningStats"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget(scroll_);
    content_->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(6);
    const ThemeTokens tokens = ThemeTokens::current();

    auto* toggleGroup = new Group(content_);
    toggle_ = new QCheckBox(context.text(QStringLiteral("ios.listeningStats.enabled")), toggleGroup);
    toggle_->setObjectName(QStringLiteral("recordToggle"));
    // Without settings the box starts unchecked, and toggling it stores nothing.
    toggle_->setChecked(context.settings && context.settings->listeningStatsEnabled());
    QPalette togglePalette = toggle_->palette();
    togglePalette.setColor(QPalette::WindowText, tokens.primaryText);
    togglePalette.setColor(QPalette::Highlight, tokens.accent);
    toggle_->setPalette(togglePalette);
    // Writes only a real change, so a box that merely catches up with the setting does not set it
    // again.
    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
        if (context_.settings && context_.settings->listeningStatsEnabled() != on)
            context_.settings->setListeningStatsEnabled(on);
    });
    if (context.settings)
        connect(context.settings, &SettingsManager::listeningStatsEnabledChanged, this, [this](bool on) {
            // The box follows a change made elsewhere; blocking its signals keeps setChecked()
            // from coming back through the toggled handler.
            const QSignalBlocker block(toggle_);
            toggle_->setChecked(on);
            reload();  // the figures stay; they are read again
        });
    toggleGroup->column->addWidget(toggle_);
    column->addWidget(toggleGroup);
    auto* footer = label(context.text(QStringLiteral("ios.listeningStats.enabledFooter")), ThemeTokens::systemFont(11),
                         tokens.secondaryText, content_);
    footer->setWordWrap(true);
    footer->setContentsMargins(14, 0, 14, 8);
    column->addWidget(footer);

    // The rows get a host and a layout of their own, so rebuildRows() can empty that layout
    // without touching the switch above or the erase button below.
    auto* rowsHost = new QWidget(content_);
    rows_ = new QVBoxLayout(rowsHost);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(6);
    column->addWidget(rowsHost);

    auto* clearGroup = new Group(content_);
    clear_ = new QPushButton(context.text(QStringLiteral("ios.listeningStats.clearAll")), clearGroup);
    clear_->setObjectName(QStringLiteral("clearAll"));
    clear_->setFlat(true);
    clear_->setCursor(Qt::PointingHandCursor);
    QPalette destructive = clear_->palette();
    destructive.setColor(QPalette::ButtonText, readableOn(ThemeTokens::error(), tokens.background));
    clear_->setPalette(destructive);
    connect(clear_, &QPushButton::clicked, this, &ListeningStatsView::requestClear);
    clearGroup->column->addWidget(clear_);
    column->addSpacing(10);
    column->addWidget(clearGroup);
    column->addStretch(1);
    scroll_->setWidget(content_);
    outer->addWidget(scroll_);
    // Lays out the sections from dashboard_ as it starts out; nothing has been read yet, and the
    // first read begins when the view is shown.
    rebuildRows();
}

QWidget* ListeningStatsView::make(const AppContext& context) { return new ListeningStatsView(context); }

void ListeningStatsView::rebuildRows() {
    // Few rows (3 summaries, at most 24 entries): made anew per answer.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        // takeAt() only takes the item out of the layout: the widget is still a child of the host,
        // and the item is now ours to delete. deleteLater() removes the widget once control is
        // back in the event loop, so for a moment old and new rows are both children of the host.
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    QWidget* host = rows_->parentWidget();
    const ThemeTokens tokens = ThemeTokens::current();
    const QFont headerFont = ThemeTokens::systemFont(11, QFont::DemiBold);
    const auto header = [&](const char* key) {
        auto* h = label(context_.text(QString::fromLatin1(key)).toUpper(), headerFont, tokens.secondaryText, host);
        h->setContentsMargins(14, 10, 14, 2);
        rows_->addWidget(h);
    };
    header("ios.listeningStats.overview");
    auto* summaries = new Group(host);
    const QString learning = context_.text(QStringLiteral("ios.listeningStats.learning"));
    const QString music = context_.text(QStringLiteral("ios.listeningStats.music"));
    const std::pair<const char*, ListeningStatsSummary> periods[] = {{"ios.listeningStats.today", dashboard_.today},
                                                                      {"ios.listeningStats.thisWeek", dashboard_.week},
                                                                      {"ios.listeningStats.thisMonth", dashboard_.month}};
    for (const auto& [key, summary] : periods) {
        auto* row = new SummaryRow(context_.text(QString::fromLatin1(key)), summary, learning, music, summaries);
        row->setObjectName(QStringLiteral("summary"));
        summaries->column->addWidget(row);
    }
    rows_->addWidget(summaries);
    // Pointers avoid copying the lists. They stay valid because dashboard_ is not replaced while
    // this method runs.
    const std::pair<const char*, const QList<ListeningStatsRankItem>*> lists[] = {
        {"ios.listeningStats.topSongs", &dashboard_.topSongs},
        {"ios.listeningStats.topAlbums", &dashboard_.topAlbums},
        {"ios.listeningStats.topArtists", &dashboard_.topArtists}};
    for (const auto& [key, items] : lists) {
        header(key);
        auto* group = new Group(host);
        // An empty ranking keeps its heading and group, with one line in place of the entries.
        if (items->isEmpty()) {
            auto* none = label(context_.text(QStringLiteral("ios.listeningStats.noData")), ThemeTokens::systemFont(13),
                               tokens.secondaryText, group);
            none->setObjectName(QStringLiteral("noData"));
            group->column->addWidget(none);
        }
        for (const ListeningStatsRankItem& item : *items) {
            auto* row = new RankRow(item, group);
            row->setObjectName(QStringLiteral("rank"));
            group->column->addWidget(row);
        }
        rows_->addWidget(group);
    }
}

// Goes through the layout and not the host's children, which may still include old rows waiting
// for deletion. A label found directly in the layout is a section heading; any other widget there
// is a group, whose children hold the texts.
QStringList ListeningStatsView::shownTexts() const {
    QStringList out;
    for (int i = 0; i < rows_->count(); ++i) {
        QWidget* w = rows_->itemAt(i)->widget();
        if (!w)
            continue;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            out << l->text();
            continue;
        }
        // children() lists them in order of creation, which is also the order in which
        // rebuildRows() adds them. The row classes have no Q_OBJECT, so they need dynamic_cast.
        // The group's own layout is a child too and matches none of the casts.
        for (QObject* child : w->children()) {
            if (auto* s = dynamic_cast<SummaryRow*>(child))
                out << s->texts();
            else if (auto* r = dynamic_cast<RankRow*>(child))
                out << r->texts();
            else if (auto* l = qobject_cast<QLabel*>(child))
                out << l->text();
        }
    }
    return out;
}

// Raising the number first makes every unfinished read outdated. The returned task is dropped on
// purpose: a QCoro task starts at once and runs on without it.
void ListeningStatsView::reload() { runReload(++generation_); }

QCoro::Task<> ListeningStatsView::runReload(quint64 generation) {
    // The view can be destroyed while the read is pending. The pointer then turns null, and it has
    // to be tested before generation_, which is a member of the view.
    QPointer<ListeningStatsView> self(this);
    QCoro::Task<std::optional<ListeningStatsDashboard>> read = service_->dashboardAsync(now_(), kTopLimit);
    std::optional<ListeningStatsDashboard> result = co_await read;
    // Only the newest read publishes: one begun before an erase never shows
    // the erased records after it.
    if (!self || generation != generation_)
        co_return;
    // Counts failed reads too, and the signal below is sent for them as well: it tells that the
    // newest read has ended, not that the figures differ. Outdated reads do neither.
    ++completedReloads_;
    if (result) {
        dashboard_ = std::move(*result);
        rebuildRows();
    }  // else: the figures stay as they were; the service has logged why
    Q_EMIT dashboardChanged();
}

// Erases only after a yes. A confirm_ that has been set answers in place of the message box; the
// box is put into the local copy, so confirm_ itself stays unset.
void ListeningStatsView::requestClear() {
    std::function<bool(QWidget*)> confirm = confirm_;
    if (!confirm)
        confirm = [this](QWidget* parent) {
        QMessageBox box(QMessageBox::Warning, context_.text(QStringLiteral("ios.listeningStats.clearConfirmTitle")),
                        context_.text(QStringLiteral("ios.listeningStats.clearConfirmMessage")), QMessageBox::NoButton,
                        parent);
        box.setTextFormat(Qt::PlainText);
        QPushButton* erase =
            box.addButton(context_.text(QStringLiteral("ios.listeningStats.clearAll")), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(context_.text(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
        // Enter and Escape both lead to Cancel, so erasing takes a deliberate press of the other
        // button.
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        // Both buttons are custom ones without a standard result code, so the answer is found by
        // comparing the clicked button and not from exec().
        return box.clickedButton() == erase;
        };
    if (confirm(this))
        clearAll();
}

// Erases without asking; requestClear() is the way in that asks first. The reload follows in both
// cases and also outdates a read still under way.
void ListeningStatsView::clearAll() {
    if (!service_->clearAll()) {
        ToastManager* toasts = context_.toasts ? context_.toasts : &ToastManager::shared();
        // The records are still there: say so, and show them again.
        toasts->show(ToastType::error, context_.text(QStringLiteral("common.error")) + QStringLiteral(": ") +
                                           context_.text(QStringLiteral("ios.listeningStats.clearAll")));
    }
    reload();
}

// The constructor reads nothing, so the first show starts the first read, and each later one
// brings the figures up to date after the view was hidden.
void ListeningStatsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every show() sends a plain event; the window system's mapping of the
    // same window adds a spontaneous one, which would read everything twice.
    if (!event->spontaneous())
        reload();
}

void ListeningStatsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintThemedScreenBackground(p, QRectF(rect()), context_.theme, false);
}

}  // namespace corvanel
