/*
 * Shows the transcript as a list of custom-painted rows under a status banner and a loop bar, or a
 * panel in their place when there are no lines. The model and the delegate read the controller's
 * rows directly; the controller's signals clear the cached heights, lay the list out again and
 * refresh the banner, bar or panel. Clicks, keys and menus go the other way, through the event
 * filter and the menu builder to the controller's actions. The view also scrolls the list to a row
 * the controller asks for, and gives way when another scroll phase begins.
 */
#include "ui/learning/CompanionTranscriptView.h"

#include "model/AccessibilityStringKey.h"
#include "learning/LearningStore.h"
#include "learning/Tokenizer.h"
#include "model/ColorHex.h"
#include "model/LearningEntities.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "platform/dispatch/Clock.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/BusyBar.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/learning/CompanionTranscriptController.h"
#include "ui/learning/TokenLookupSheet.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineF>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShowEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

// The model answers this role with the row's loop marker, or an invalid value where there is none;
// the delegate and rowBadge() read it.
constexpr int kBadgeRole = Qt::UserRole + 1;
constexpr double kHorizontalPadding = 20;
// Space below each row except the last, where the vertical padding takes its place.
constexpr double kRowGap = 18;
constexpr double kBadgeSize = 20;
constexpr double kBadgeGap = 10;

// Font sizes of the line and of its translation, and the space between wrapped lines.
struct RowStyle {
    double text;
    double translation;
    double spacing;
};

// Class 0 has the largest type and 2 the smallest; other values are clamped into that range. Class
// 1 gives the current row 20 and 16 with a spacing of 3, and another row 15 and 13 with 2.
RowStyle styleFor(bool current, int sizeClass) {
    static const RowStyle currentStyles[] = {{22, 17, 4}, {20, 16, 3}, {18, 15, 2}};
    static const RowStyle otherStyles[] = {{16, 14, 2.5}, {15, 13, 2}, {14, 12.5, 1.5}};
    const int c = std::clamp(sizeClass, 0, 2);
    return current ? currentStyles[c] : otherStyles[c];
}

// Lays `text` out as plain, wrapped text; gives its height.
double layoutText(QTextLayout& layout, const QString& text, const QFont& font, double width, double lineSpacing) {
    layout.setText(text);
    layout.setFont(font);
    QTextOption option(Qt::AlignLeading);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Taken from the text, not from the interface: an Arabic line starts at the right even in an
    // English window.
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A list that is still very narrow could give zero or a negative width once the padding is
        // taken off.
        line.setLineWidth(std::max(width, 1.0));
        line.setPosition(QPointF(0, y));
        y += line.height() + lineSpacing;
    }
    layout.endLayout();
    // The loop adds spacing after the last line too, so it is taken off again: two lines of 20
    // with a spacing of 4 reach y = 48 and give 44. Without any line the result would be negative,
    // hence the floor of 0.
    return std::max(0.0, y - lineSpacing);
}

QColor hexColor(const QString& hex) {
    return colorFromHex(hex);
}

}  // namespace

// --- Model: one row per line, identified by the controller's rows ----------------------

class CompanionTranscriptView::Model final : public QAbstractListModel {
public:
    // The model keeps no rows of its own but reads the controller's at every call. When their
    // number changes, reset() has to follow, or the list would go on with rows that are gone.
    explicit Model(CompanionTranscriptController* controller, QObject* parent)
        : QAbstractListModel(parent), controller_(controller) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list: rows have no children, so a valid parent counts none.
        return parent.isValid() ? 0 : int(controller_->lines().segments().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const auto& row = controller_->lines().segments()[size_t(index.row())];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return row->text();
        if (role == kBadgeRole) {
            // Worked out from the loop state at each call, so a moved loop needs a repaint but no
            // change to the model.
            const auto badge = CompanionTranscriptLogic::loopMarkerLabel(controller_->loop().loopState(), index.row());
            return badge ? QVariant(*badge) : QVariant();
        }
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Enabled, so that a row can be the list's current index for the keyboard, but not
        // selectable.
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }
    // Nothing lies between the two calls because the data is the controller's. The reset also
    // drops the list's current index, which focus or the menu key then sets anew.
    void reset() {
        beginResetModel();
        endResetModel();
    }
    // Rows outside the list are ignored, so the caller can pass a previous or current index that
    // stands for no row.
    void rowChanged(int row) {
        if (row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(row), index(row));
    }

private:
    CompanionTranscriptController* controller_;
};

// --- Delegate: QTextLayout rows with a height cache per (id, width, current) -----------

class CompanionTranscriptView::Delegate final : public QStyledItemDelegate {
public:
    Delegate(CompanionTranscriptController* controller, const AppTheme& theme, double verticalPadding,
             QListView* list)
        : QStyledItemDelegate(list), controller_(controller), verticalPadding_(verticalPadding), list_(list) {
        setTheme(theme);
    }
    void setTheme(const AppTheme& theme) {
        active_ = hexColor(theme.companionTranscriptActiveTextHex);
        inactive_ = hexColor(theme.companionTranscriptInactiveTextHex);
        accent_ = hexColor(theme.accentHex);
        ground_ = ThemeTokens::from(theme).learningBackground;
        heights_.clear();
    }
    // The cache key does not cover the display mode, the translation or the loop badge, though all
    // of them shape a row's height. Whoever reacts to a change of these must call this before the
    // list is laid out again.
    void clearCache() { heights_.clear(); }
    // Makes the list ask for this row's size again. The cache can stay, since the current and the
    // ordinary height of a row have separate entries.
    void rowSizeChanged(int row, QAbstractItemModel* model) {
        if (row >= 0 && row < model->rowCount())
            Q_EMIT sizeHintChanged(model->index(row, 0));
    }

    // What one row shows, worked out in one place so that measuring and painting use the same
    // texts and type size.
    struct Block {
        QString main;
        std::optional<QString> translation;  // the bilingual second line
        int sizeClass = 0;
    };
    // Translation mode puts the translation in the main line's place and falls back to the
    // original where rowTranslationText() gives nothing. Bilingual mode keeps the original and
    // adds the second line. The other modes show the original alone.
    Block block(int row) const {
        const LearningSegment& line = *controller_->lines().segments()[size_t(row)];
        Block b;
        const LearningSubtitleDisplayMode mode = controller_->translation().displayMode();
        const bool bilingual = mode == LearningSubtitleDisplayMode::bilingual;
        const bool showsTranslation = bilingual || mode == LearningSubtitleDisplayMode::translation;
        const std::optional<QString> translated =
            showsTranslation ? controller_->translation().rowTranslationText(line) : std::nullopt;
        b.main = line.text();
        if (mode == LearningSubtitleDisplayMode::translation && translated)
            b.main = *translated;
        if (bilingual)
            b.translation = translated;
        // Measured on the original text, also in translation mode where another text stands in its
        // place. The translation's length counts only in bilingual mode.
        const double w1 = CompanionTranscriptLogic::transcriptVisualLength(line.text());
        const double w2 = bilingual && translated ? CompanionTranscriptLogic::transcriptVisualLength(*translated) : 0;
        b.sizeClass = CompanionTranscriptLogic::sizeClass(w1, w2, bilingual);
        return b;
    }

    // Only the content's height is cached; gap and padding depend on the row's place and are added
    // afterwards. With a content of 40 and a padding of 24, a middle row is 58 high, the first 82,
    // the last 64 and a sole row 88.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        (void)option;
        // The viewport's width decides where lines wrap. The floor of 120 keeps a list that has no
        // real size yet from wrapping its text into very tall rows.
        const int width = std::max(list_->viewport()->width(), 120);
        const int row = index.row();
        const bool current = controller_->following().currentSegmentIndex() == row;
        const Key key{controller_->lines().segments()[size_t(row)]->id(), width, current};
        int height = heights_.value(key, -1);
        // -1 stands for a height not measured yet.
        if (height < 0) {
            // Rounded up, so that a fraction of a pixel does not cut the last line.
            height = int(std::ceil(contentHeight(row, width, current)));
            heights_.insert(key, height);
        }
        int extra = int(kRowGap);
        if (row == 0)
            extra += int(verticalPadding_);
        // The last row has the padding below it instead of the gap.
        if (row == index.model()->rowCount() - 1)
            extra += int(verticalPadding_) - int(kRowGap);
        return QSize(width, height + extra);
    }

    // The offsets here repeat those in contentHeight(): the badge's indent, the space before the
    // translation and the room around the current row. A change to one of them needs the same
    // change there, or text runs into the next row.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        const bool current = controller_->following().currentSegmentIndex() == row;
        const Block b = block(row);
        const RowStyle style = styleFor(current, b.sizeClass);
        const QVariant badge = index.data(kBadgeRole);
        double x = option.rect.left() + kHorizontalPadding;
        // Only the first row has the padding above its text. The current row starts 8 lower, half
        // of the 16 its height has in addition.
        double y = option.rect.top() + (row == 0 ? verticalPadding_ : 0) + (current ? 8 : 0);
        // The painter is shared by the rows, so pen, brush, font and antialiasing are put back at
        // the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (badge.isValid()) {
            // Set 2 below the text's top, which is why contentHeight() gives a row with a badge at
            // least 22.
            const QRectF circle(x, y + 2, kBadgeSize, kBadgeSize);
            QColor fill = accent_;
            fill.setAlphaF(0.14);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawEllipse(circle);
            QFont badgeFont = ThemeTokens::systemFont(11, QFont::Bold);
            painter->setFont(badgeFont);
            painter->setPen(accent_);
            painter->drawText(circle, Qt::AlignCenter, badge.toString());
            // The text moves right by 30, the badge and its gap, and wraps in what is left.
            x += kBadgeSize + kBadgeGap;
        }
        const double width = option.rect.right() - kHorizontalPadding - x;
        QColor colour = current ? active_ : inactive_;
        QTextLayout main;
        const double h = layoutText(main, b.main, mainFont(style, current), width, style.spacing);
        painter->setPen(colour);
        main.draw(painter, QPointF(x, y));
        if (b.translation) {
            // The same 6 or 4 that contentHeight() adds between the line and its translation.
            y += h + (current ? 6 : 4);
            QColor faded = colour;
            faded.setAlphaF(current ? 0.78 : 0.72);
            painter->setPen(faded);
            QTextLayout second;
            layoutText(second, *b.translation, ThemeTokens::systemFont(style.translation), width, style.spacing);
            second.draw(painter, QPointF(x, y));
        }
        if (FocusRing::isShown(list_) && list_->currentIndex() == index) {
            // Around the line's content, in the gaps between the rows.
            const bool last = row == index.model()->rowCount() - 1;
            // The ring stands 5 outside the content but at least 1 inside the row's own rectangle,
            // as painting beyond it would land in a neighbour. In a middle row 58 high it runs
            // from 1 to 45: 58 less the gap of 18, plus 5.
            const double top = std::max<double>(option.rect.top() + (row == 0 ? verticalPadding_ : 0) - 5,
                                                option.rect.top() + 1);
            const double bottom =
                std::min<double>(option.rect.top() + option.rect.height() - (last ? verticalPadding_ : kRowGap) + 5,
                                 option.rect.top() + option.rect.height() - 1);
            FocusRing::paint(*painter,
                             QRectF(option.rect.left() + kHorizontalPadding / 2, top,
                                    option.rect.width() - kHorizontalPadding, bottom - top),
                             8, ground_);
        }
        painter->restore();
    }

private:
    // The width is part of the key because it decides the wrapping, and the current state because
    // that row has larger, bolder type.
    struct Key {
        QUuid id;
        int width;
        bool current;
        bool operator==(const Key&) const = default;
    };
    // A friend in the key's own scope, where QHash finds it by argument-dependent lookup.
    friend size_t qHash(const Key& k, size_t seed) { return qHashMulti(seed, k.id, k.width, k.current); }

    static QFont mainFont(const RowStyle& style, bool current) {
        return ThemeTokens::systemFont(style.text, current ? QFont::DemiBold : QFont::Normal);
    }
    // Height of the texts without gap or padding. At a width of 400 the text has 360 to wrap in,
    // or 330 beside a badge.
    double contentHeight(int row, int width, bool current) const {
        const Block b = block(row);
        const RowStyle style = styleFor(current, b.sizeClass);
        const bool badge = CompanionTranscriptLogic::loopMarkerLabel(controller_->loop().loopState(), row).has_value();
        const double textWidth = width - 2 * kHorizontalPadding - (badge ? kBadgeSize + kBadgeGap : 0);
        QTextLayout layout;
        double h = layoutText(layout, b.main, mainFont(style, current), textWidth, style.spacing);
        if (b.translation) {
            QTextLayout second;
            h += (current ? 6 : 4) + layoutText(second, *b.translation, ThemeTokens::systemFont(style.translation),
                                                 textWidth, style.spacing);
        }
        // A short line must still leave room for the circle, which starts 2 below the top.
        if (badge)
            h = std::max(h, kBadgeSize + 2);
        // The current row has 8 free above and 8 below its text.
        return h + (current ? 16 : 0);
    }

    CompanionTranscriptController* controller_;
    double verticalPadding_;
    QListView* list_;
    QColor active_;
    QColor inactive_;
    QColor accent_;
    QColor ground_;  // the list's ground, for a ring that stands out from it
    // Mutable because sizeHint() is const and fills it as the list asks for rows.
    mutable QHash<Key, int> heights_;
};

// --- The view -------------------------------------------------------------------------------

CompanionTranscriptView::CompanionTranscriptView(CompanionTranscriptController* controller, const AppTheme& theme,
                                                 double verticalPadding, QWidget* parent)
    : QWidget(parent), controller_(controller), theme_(theme), verticalPadding_(verticalPadding) {
    setObjectName(QStringLiteral("CompanionTranscriptView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Two pages: the list with its bars, and the panel that replaces them while there are no
    // lines. refreshStatus() picks between them.
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    listPage_ = new QWidget(stack_);
    auto* listLayout = new QVBoxLayout(listPage_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    // Both builders make their widget a child of listPage_, so the page has to exist first, and
    // their widgets have to exist before the layout takes them.
    buildBanner();
    buildLoopBar();
    listLayout->addWidget(banner_);
    listLayout->addWidget(loopBar_);

    list_ = new QListView(listPage_);
    list_->setObjectName(QStringLiteral("transcriptList"));
    list_->setAccessibleName(localized(AccessibilityStringKey::transcript));
    // Rows are laid out 200 at a time to keep a long transcript responsive. Until its batch has
    // come a row has no rectangle, which centre() has to allow for.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(200);
    // Rows differ in height by wrapping, translation and current state; uniform sizes would give
    // them all one row's height.
    list_->setUniformItemSizes(false);
    // centre() computes its target in pixels, so the scroll bar has to count in pixels too.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Nothing is selected here. The current index alone says which row the keyboard is on.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFrameShape(QFrame::NoFrame);
    // A new width lays the rows out again, and sizeHint() then measures them for that width.
    list_->setResizeMode(QListView::Adjust);
    list_->setWordWrap(true);
    list_->setMouseTracking(false);
    list_->setContextMenuPolicy(Qt::DefaultContextMenu);
    QPalette palette = list_->palette();
    const ThemeTokens tokens = ThemeTokens::from(theme_);
    palette.setColor(QPalette::Base, tokens.learningBackground);
    list_->setPalette(palette);
    list_->setAutoFillBackground(true);
    model_ = new Model(controller_, this);
    delegate_ = new Delegate(controller_, theme_, verticalPadding_, list_);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    // Both are watched because mouse events arrive at the viewport, while keys and focus arrive at
    // the list itself.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    // Return on the row the keyboard is on plays from it, as a double click does.
    connect(list_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        if (index.isValid())
            controller_->lineActions().playFromSentence(index.row());
    });
    listLayout->addWidget(list_, 1);
    stack_->addWidget(listPage_);

    buildPanel();
    stack_->addWidget(panel_);

    tracker_ = new ScrollPhaseTracker(list_);
    connect(tracker_, &ScrollPhaseTracker::phaseChanged, this, [this](ScrollPhaseTracker::Phase phase) {
        // Any other phase is a movement that the animation must not work against by setting the
        // scroll bar at every tick.
        if (phase != ScrollPhaseTracker::Phase::animating && phase != ScrollPhaseTracker::Phase::idle)
            stopCentring();
        // The number is cast from one enum to the other, so both must list their phases with the
        // same values.
        controller_->following().handleScrollPhase(CompanionTranscriptController::ScrollPhase(int(phase)));
    });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // The bar also moves when centre() scrolls. Reporting that as well would feed the view's
        // own scrolling back to the controller as if a person had chosen the row.
        if (!tracker_->isUserScrolling())
            return;
        // Where no row lies under the middle, the row reported last stays.
        const QModelIndex at = list_->indexAt(list_->viewport()->rect().center());
        if (at.isValid())
            controller_->following().setCenteredRow(at.row());
    });

    connect(controller_, &CompanionTranscriptController::segmentsReset, this, [this] {
        // The animation's target was computed for the old rows, so it ends first. The cache is
        // emptied before the reset, because the layout that follows asks for heights again.
        stopCentring();
        delegate_->clearCache();
        model_->reset();
        refreshStatus();
    });
    connect(controller_, &CompanionTranscriptController::rowsChanged, this, [this] {
        // A translation that has come in can change heights. With the old ones still cached, the
        // new layout would keep them and cut off or overlap the text.
        delegate_->clearCache();
        list_->doItemsLayout();
        list_->viewport()->update();
    });
    connect(controller_, &CompanionTranscriptController::currentIndexChanged, this, [this](int previous, int current) {
        // Only the two rows change: their heights, then their pixels.
        for (int row : {previous, current}) {
            // Height first, then the content. Either index may lie outside the list, and both
            // calls then do nothing.
            delegate_->rowSizeChanged(row, model_);
            model_->rowChanged(row);
        }
    });
    connect(controller_, &CompanionTranscriptController::centerRequested, this, &CompanionTranscriptView::centre);
    connect(controller_, &CompanionTranscriptController::loopStateChanged, this, [this] {
        // A loop marker indents its row's text, so rows that gain or lose one may wrap differently
        // and need new heights.
        delegate_->clearCache();
        list_->doItemsLayout();
        list_->viewport()->update();
        refreshLoopBar();
    });
    connect(controller_, &CompanionTranscriptController::statusChanged, this, &CompanionTranscriptView::refreshStatus);
    // The controller may hold lines and a state already, for which no signal will come now.
    refreshStatus();
    refreshLoopBar();
}

CompanionTranscriptView::~CompanionTranscriptView() {
    // The ticker's callback captures this view and moves its scroll bar, so it must not outlive
    // them.
    stopCentring();
}

QListView* CompanionTranscriptView::listView() const {
    return list_;
}

// Builds the banner hidden and without a text; refreshStatus() fills it and decides which of its
// two buttons show.
void CompanionTranscriptView::buildBanner() {
    const ThemeTokens tokens = ThemeTokens::from(theme_);
    banner_ = new QWidget(listPage_);
    banner_->setObjectName(QStringLiteral("transcriptStatusBanner"));
    banner_->setAutoFillBackground(true);
    QPalette p = banner_->palette();
    p.setColor(QPalette::Window, withOpacity(tokens.surface, 0.58));
    banner_->setPalette(p);
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(18, 8, 18, 8);
    row->setSpacing(12);
    bannerLabel_ = new QLabel(banner_);
    // Shown as it is: angle brackets in a message are not read as rich text.
    bannerLabel_->setTextFormat(Qt::PlainText);
    bannerLabel_->setWordWrap(true);
    bannerLabel_->setFont(ThemeTokens::systemFont(12));
    QPalette lp = bannerLabel_->palette();
    lp.setColor(QPalette::WindowText, withOpacity(tokens.accent, 0.95));
    bannerLabel_->setPalette(lp);
    row->addWidget(bannerLabel_, 1);
    bannerAction_ = new QPushButton(banner_);
    bannerAction_->setFont(ThemeTokens::systemFont(11, QFont::Bold));
    row->addWidget(bannerAction_);
    connect(bannerAction_, &QPushButton::clicked, this, [this] {
        // Asked again at the click, as the state may have moved on since the button was labelled.
        const std::optional<QString> action = controller_->transcription().transcriptStatusBannerAction();
        if (!action)
            return;
        QPointer<CompanionTranscriptController> c = controller_;
        // Retry has its own path. The other actions that show a button, allowing speech and
        // opening the settings, both go through the permission request.
        if (*action == u"common.transcribe") {
            // The coroutine runs from the call on, and letting go of its task object does not stop
            // it.
            QCoro::Task<> t = c->transcription().retryTranscriptionFromBanner();
            (void)t;
        } else {
            QCoro::Task<> t = c->transcription().requestSpeechPermissionAndTranscribe();
            (void)t;
        }
    });
    // A failed translation is tried again from here, as an explanation is.
    translationRetry_ = new QPushButton(SymbolIcons::icon(QStringLiteral("arrow.clockwise"), tokens.primaryText),
                                        controller_->text(QStringLiteral("ios.explain.retry")), banner_);
    translationRetry_->setObjectName(QStringLiteral("translationRetry"));
    translationRetry_->setFont(ThemeTokens::systemFont(11, QFont::Bold));
    translationRetry_->setAccessibleName(translationRetry_->text());
    row->addWidget(translationRetry_);
    // Tested again because a run may have started, or the failure gone, between the last refresh
    // and the click.
    connect(translationRetry_, &QPushButton::clicked, this, [this] {
        if (controller_->translation().canRetrySubtitleTranslation())
            controller_->translation().retrySubtitleTranslation();
    });
    translationRetry_->hide();
    banner_->hide();
}

// Builds the bar hidden; refreshLoopBar() sets its icon and title and says whether explaining is
// offered.
void CompanionTranscriptView::buildLoopBar() {
    const ThemeTokens tokens = ThemeTokens::from(theme_);
    loopBar_ = new QWidget(listPage_);
    loopBar_->setObjectName(QStringLiteral("loopStatusBar"));
    loopBar_->setAutoFillBackground(true);
    QPalette p = loopBar_->palette();
    p.setColor(QPalette::Window, withOpacity(tokens.accent, 0.1));
    p.setColor(QPalette::WindowText, tokens.accent);
    p.setColor(QPalette::ButtonText, tokens.accent);
    loopBar_->setPalette(p);
    auto* row = new QHBoxLayout(loopBar_);
    row->setContentsMargins(18, 6, 18, 6);
    row->setSpacing(10);
    loopIcon_ = new QLabel(loopBar_);
    loopTitle_ = new QLabel(loopBar_);
    loopTitle_->setFont(ThemeTokens::systemFont(12, QFont::Bold));
    loopTitle_->setTextFormat(Qt::PlainText);
    row->addWidget(loopIcon_);
    row->addWidget(loopTitle_, 1);
    // The buttons carry only an icon, so the label serves as both the accessible name and the
    // tooltip.
    auto makeButton = [this, &tokens](const QString& symbol, const QString& key) {
        auto* b = new QToolButton(loopBar_);
        b->setAutoRaise(true);
        b->setFixedSize(28, 28);
        b->setIcon(SymbolIcons::icon(symbol, tokens.accent));
        b->setIconSize(QSize(12, 12));
        const QString label = LocalizationManager::shared().localizedString(key);
        b->setAccessibleName(label);
        b->setToolTip(label);
        return b;
    };
    loopExplain_ = makeButton(QStringLiteral("sparkles"), QStringLiteral("common.explainSelection"));
    loopStop_ = makeButton(QStringLiteral("xmark"), QStringLiteral("common.stopSegmentLoop"));
    row->addWidget(loopExplain_);
    row->addWidget(loopStop_);
    // The lambdas keep a reference into the controller. With the controller as the connections'
    // context, they are dropped together with it.
    CompanionTranscriptLineActions& actions = controller_->lineActions();
    connect(loopExplain_, &QToolButton::clicked, controller_, [&actions] { actions.explainLoopSpan(); });
    connect(loopStop_, &QToolButton::clicked, controller_, [&actions] { actions.stopSegmentLoop(); });
    loopBar_->hide();
}

// Only the empty frame: refreshPanel() fills the layout and empties it again.
void CompanionTranscriptView::buildPanel() {
    panel_ = new QWidget(stack_);
    panel_->setObjectName(QStringLiteral("transcriptionPanel"));
    panel_->setAutoFillBackground(true);
    QPalette p = panel_->palette();
    p.setColor(QPalette::Window, ThemeTokens::from(theme_).learningBackground);
    panel_->setPalette(p);
    new QVBoxLayout(panel_);
}

// Without a status for the current loop the bar is hidden and its old contents stay unread. The
// number of lines goes into the decision as well, so refreshStatus() calls this too.
void CompanionTranscriptView::refreshLoopBar() {
    const auto bar = CompanionTranscriptLogic::loopStatusBar(controller_->loop().loopState(),
                                                             int(controller_->lines().segments().size()));
    loopBar_->setVisible(bar.has_value());
    if (!bar)
        return;
    const ThemeTokens tokens = ThemeTokens::from(theme_);
    // Drawn at the screen's pixel ratio, or it would look blurred on a dense display.
    loopIcon_->setPixmap(SymbolIcons::pixmap(bar->symbol, QSize(14, 14), tokens.accent, devicePixelRatioF()));
    loopTitle_->setText(controller_->text(bar->titleKey));
    loopExplain_->setVisible(bar->showsExplain);
}

// Goes by the bar's own hidden flag: the title is given even while the window around it is not on
// the screen.
QString CompanionTranscriptView::loopBarTitle() const {
    return loopBar_->isVisible() || !loopBar_->isHidden() ? loopTitle_->text() : QString();
}

// Without lines only the panel is brought up to date. The banner and the loop bar are on the other
// page and wait until there are rows.
void CompanionTranscriptView::refreshStatus() {
    const bool empty = controller_->lines().segments().empty();
    stack_->setCurrentWidget(empty ? panel_ : listPage_);
    if (empty) {
        refreshPanel();
        return;
    }
    const std::optional<QString> text = controller_->transcription().transcriptStatusText();
    // With no status text the whole banner goes, and its buttons with it.
    banner_->setVisible(text.has_value());
    if (text)
        bannerLabel_->setText(*text);
    const std::optional<QString> action = controller_->transcription().transcriptStatusBannerAction();
    // A spinner action means that work is under way, so there is nothing to press.
    bannerAction_->setVisible(action && *action != u"spinner");
    if (action && *action != u"spinner")
        bannerAction_->setText(controller_->text(*action));
    // Needs a banner text too: without one the button would sit in a hidden banner.
    const bool retry = text && controller_->translation().canRetrySubtitleTranslation();
    // Focus on the button stays with the banner when the button goes.
    if (!retry && translationRetry_->hasFocus())
        list_->setFocus();
    translationRetry_->setVisible(retry);
    if (retry) {
        translationRetry_->setText(controller_->text(QStringLiteral("ios.explain.retry")));
        translationRetry_->setAccessibleName(translationRetry_->text());
    }
    refreshLoopBar();
}

// Asks for the hidden flag rather than visibility, so the text is also given while the window is
// not shown.
QString CompanionTranscriptView::bannerText() const {
    return banner_->isHidden() ? QString() : bannerLabel_->text();
}

bool CompanionTranscriptView::isShowingPanel() const {
    return stack_->currentWidget() == panel_;
}

// Compares the wanted panel with the one on show and, if they differ, empties the layout and
// builds it anew from top to bottom.
void CompanionTranscriptView::refreshPanel() {
    const CompanionTranscriptLogic::Panel panel = controller_->transcription().transcriptionPanel();
    // Rebuilt only when it changes: a rebuild would take the keyboard focus
    // and a click in progress from its button.
    QString stamp = controller_->transcription().transcribeError().value_or(QString()) + QChar(0) +
                    controller_->text(QStringLiteral("common.transcribe"));
    // The progress panel holds no button: it follows every change of what is covered.
    if (panel.kind == CompanionTranscriptLogic::PanelKind::progress)
        if (const auto progress = controller_->transcription().transcriptionProgress())
            stamp += QChar(0) + progress->covered + QChar(0) + progress->timeLeft.value_or(QString());
    // The stamp adds the error's text and a localized word, so that a change of the interface
    // language rebuilds the panel as well. The null characters keep neighbouring parts from
    // running into one another.
    if (shownPanel_ == panel && shownPanelStamp_ == stamp)
        return;
    shownPanel_ = panel;
    shownPanelStamp_ = stamp;
    auto* layout = static_cast<QVBoxLayout*>(panel_->layout());
    // An item taken from the layout belongs to the caller and is deleted here. Its widget goes
    // later, since this rebuild can be the result of a click on that very button. The stretches
    // have no widget.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const ThemeTokens tokens = ThemeTokens::from(theme_);
    // Together with the stretch at the end, this keeps the contents in the middle of the height.
    layout->addStretch(1);
    // Adds a centred, wrapped label and returns it, so that a caller can give it an object name.
    auto label = [&](const QString& text, double size, QFont::Weight weight, const QColor& colour) {
        auto* l = new QLabel(text, panel_);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(ThemeTokens::systemFont(size, weight));
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
        l->setContentsMargins(40, 0, 40, 0);
        layout->addWidget(l);
        return l;
    };
    auto symbol = [&](const QString& name) {
        auto* l = new QLabel(panel_);
        l->setAlignment(Qt::AlignCenter);
        l->setPixmap(SymbolIcons::pixmap(name, QSize(34, 34), tokens.secondaryText, devicePixelRatioF()));
        layout->addWidget(l);
    };
    // Its stripes move while the transcription starts, not while the
    // consent question waits for the person.
    auto spinner = [&](bool running) {
        auto* bar = new BusyBar(running, panel_);
        bar->setObjectName(QStringLiteral("panelBusyBar"));
        bar->setMaximumWidth(120);
        layout->addWidget(bar, 0, Qt::AlignHCenter);
    };
    // Every button starts as the default one; the lyrics button below takes that back where
    // another action comes first.
    auto button = [&](const QString& key, const QString& icon, auto action) {
        auto* b = new QPushButton(SymbolIcons::icon(icon, tokens.buttonText), controller_->text(key), panel_);
        b->setObjectName(QStringLiteral("panelAction"));
        b->setDefault(true);
        connect(b, &QPushButton::clicked, this, action);
        layout->addWidget(b, 0, Qt::AlignHCenter);
        return b;
    };
    using K = CompanionTranscriptLogic::PanelKind;
    if (panel.kind == K::progress) {
        // What is covered and the time left once the job has started; until
        // then a moving bar.
        if (const std::optional<CompanionTranscriptLogic::ProgressTexts> progress =
                controller_->transcription().transcriptionProgress()) {
            auto* bar = new QProgressBar(panel_);
            bar->setObjectName(QStringLiteral("transcriptionProgressBar"));
            bar->setRange(0, 1000);
            // The range of 1000 steps shows tenths of a percent: a fraction of 0.375 becomes 375.
            bar->setValue(int(std::lround(progress->fraction * 1000)));
            bar->setTextVisible(false);
            bar->setMaximumWidth(220);
            bar->setAccessibleName(progress->covered);
            layout->addWidget(bar, 0, Qt::AlignHCenter);
            label(progress->covered, 13, QFont::Normal, tokens.secondaryText)
                ->setObjectName(QStringLiteral("transcriptionProgressText"));
            if (progress->timeLeft)
                label(*progress->timeLeft, 12, QFont::Normal, withOpacity(tokens.secondaryText, 0.84))
                    ->setObjectName(QStringLiteral("transcriptionTimeLeft"));
        } else {
            spinner(true);
            label(controller_->text(QStringLiteral("common.transcribe")) + QChar(0x2026), 13, QFont::Normal,
                  tokens.secondaryText);
        }
    } else {
        // One symbol stands above all the notes, not one for each.
        if (!panel.notes.isEmpty())
            symbol(panel.noteSymbol);
        for (const QString& note : panel.notes)
            label(note, 13, QFont::Normal, tokens.secondaryText)->setObjectName(QStringLiteral("panelNote"));
        // The text is tested as well as the panel's flag because it is dereferenced below.
        if (panel.showsFailure && controller_->transcription().transcribeError()) {
            symbol(QStringLiteral("exclamationmark.triangle"));
            label(*controller_->transcription().transcribeError(), 12, QFont::Normal,
                  withOpacity(tokens.secondaryText, 0.82));
        }
        // The buttons' actions hold a guarded pointer, so a click after the controller has gone
        // does nothing.
        const QPointer<CompanionTranscriptController> c = controller_;
        if (panel.kind == K::transcribeButton) {
            button(panel.actionKey, panel.actionSymbol, [c] {
                if (c) {
                    QCoro::Task<> t = c->transcription().startTranscriptionFromPanel();
                    (void)t;
                }
            });
        } else if (panel.kind == K::permission) {
            symbol(panel.symbol);
            label(controller_->text(panel.titleKey), 15, QFont::DemiBold, tokens.primaryText);
            if (!panel.messageKey.isEmpty())
                label(controller_->text(panel.messageKey), 12, QFont::Normal, withOpacity(tokens.secondaryText, 0.84));
            // Bar or button, not both: while the question is open there is nothing to press a
            // second time. Without an action key neither appears.
            if (panel.spinner)
                spinner(false);
            else if (!panel.actionKey.isEmpty())
                button(panel.actionKey, panel.actionSymbol, [c] {
                    if (c) {
                        QCoro::Task<> t = c->transcription().requestSpeechPermissionAndTranscribe();
                        (void)t;
                    }
                });
        }
        if (panel.offersLyricsManagement) {
            QPushButton* manage = button(QStringLiteral("ios.lyricsManagement.title"), QStringLiteral("captions.bubble"),
                                         [this] { Q_EMIT lyricsManagementRequested(); });
            manage->setObjectName(QStringLiteral("manageSubtitles"));
            // Stays the default only where no transcription or permission action stands above it,
            // as Return should go to that one.
            manage->setDefault(panel.kind == K::nothing || panel.kind == K::failureOnly);
        }
    }
    layout->addStretch(1);
}

// In the viewport's coordinates, so it moves as the list scrolls. It is invalid for a position
// outside the list and for a row not laid out yet.
QRect CompanionTranscriptView::rowRect(int position) const {
    return list_->visualRect(model_->index(position));
}

// The position must be an existing row: block() reads the lines without checking it.
int CompanionTranscriptView::rowSizeClass(int position) const {
    return delegate_->block(position).sizeClass;
}

// Goes through the model, where a position outside the list gives an invalid index and so no
// badge.
std::optional<QString> CompanionTranscriptView::rowBadge(int position) const {
    const QVariant badge = model_->index(position).data(kBadgeRole);
    return badge.isValid() ? std::optional(badge.toString()) : std::nullopt;
}

// Brings a row to the middle of the viewport, at once or over kCentringSeconds. A call during an
// animation ends that one and starts from where the bar stands.
void CompanionTranscriptView::centre(int position, bool animated) {
    stopCentring();
    // The row may just have become the current one and grown. The pending layout is done now, or
    // the target would be computed from old heights.
    list_->doItemsLayout();
    const QRect rect = rowRect(position);
    if (!rect.isValid()) {
        // A batched layout has not reached the row yet: try again shortly.
        QTimer::singleShot(0, this, [this, position, animated] {
            if (rowRect(position).isValid())
                centre(position, animated);
        });
        return;
    }
    QScrollBar* bar = list_->verticalScrollBar();
    // The row's centre is relative to the viewport, so the bar's value is added: at 300, with a
    // centre of 500 in a viewport 400 high, the target is 600. Clamping leaves rows near either
    // end off the middle.
    const int target = std::clamp(bar->value() + rect.center().y() - list_->viewport()->height() / 2, bar->minimum(),
                                  bar->maximum());
    // Nobody would see the movement of a list that is not on the screen, so it jumps there.
    if (!animated || !FrameTicker::isOnScreen(list_)) {
        bar->setValue(target);
        return;
    }
    const int from = bar->value();
    // Returns before the tracker is told of an animation, which would have nothing to move.
    if (from == target)
        return;
    const double start = Clock::shared().monotonicSeconds();
    // Set before the first tick, so that the tracker does not take the scrolling that follows for
    // a person's.
    tracker_->setAnimating(true);
    centringTicker_ = FrameTicker::shared().start(list_, [this, from, target, start](double now) {
        // Progress follows the clock, not the number of ticks: a late tick moves further, and one
        // past the end is held at 1.
        const double t = std::clamp((now - start) / kCentringSeconds, 0.0, 1.0);
        list_->verticalScrollBar()->setValue(int(std::lround(from + (target - from) * Easing::easeInOut(t))));
        // Left to the event loop because this runs inside the ticker's own callback, which
        // stopping would remove while it is still running.
        if (t >= 1)
            QTimer::singleShot(0, this, [this] { stopCentring(); });
    });
}

// Can be called at any time: a ticker of 0 means that nothing is running.
void CompanionTranscriptView::stopCentring() {
    if (!centringTicker_)
        return;
    FrameTicker::shared().stop(centringTicker_);
    // Cleared before the tracker is told, since its change of phase can lead back into this
    // method.
    centringTicker_ = 0;
    tracker_->setAnimating(false);
}

// A minimised or restored window (spontaneous events) keeps the loop, the
// loading and the translations running; only the view leaving stops them.
void CompanionTranscriptView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        controller_->appear();
}

void CompanionTranscriptView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // The animation ends before the controller hears that the view has gone.
    stopCentring();
    controller_->disappear();
}

// Builds the menu for one row: the loop's and line's actions first, then a submenu of the line's
// words. It is not shown here; the callers pop it up and have it deleted on closing.
QMenu* CompanionTranscriptView::buildContextMenu(int position, QWidget* parent) {
    auto* menu = new QMenu(parent ? parent : this);
    const ThemeTokens tokens = ThemeTokens::from(theme_);
    const QPointer<CompanionTranscriptController> c = controller_;
    for (const CompanionTranscriptLogic::MenuEntry& entry :
         CompanionTranscriptLogic::segmentContextMenu(controller_->loop().loopState())) {
        // A dash in the list of entries stands for a divider.
        if (entry.key == u"-") {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(
            SymbolIcons::icon(entry.symbol, entry.destructive ? ThemeTokens::error() : tokens.primaryText),
            controller_->text(entry.key));
        action->setObjectName(entry.key);
        // Copied because the entry belongs to a list that is gone when the action is triggered.
        const QString key = entry.key;
        // The guarded pointer is tested at the click, since the menu can stay open while the
        // controller goes. A key without a branch below does nothing.
        connect(action, &QAction::triggered, this, [c, key, position] {
            if (!c)
                return;
            if (key == u"common.playFromSentence")
                c->lineActions().playFromSentence(position);
            else if (key == u"common.explainThisLine")
                c->lineActions().explainSegments(position, position);
            else if (key == u"common.explainSelection")
                c->lineActions().explainLoopSpan();
            else if (key == u"common.repeatSentence")
                c->lineActions().repeatSentence(position);
            else if (key == u"common.setLoopEnd")
                c->lineActions().setLoopEnd(position);
            else if (key == u"common.setLoopStart")
                c->lineActions().setLoopStart(position);
            else if (key == u"common.stopSegmentLoop")
                c->lineActions().stopSegmentLoop();
        });
    }
    // The way to a word: the row's tokens, after their own divider.
    if (position >= 0 && position < int(controller_->lines().segments().size()) && controller_->context()) {
        LearningStore store(controller_->context());
        LearningSegment& line = *controller_->lines().segments()[size_t(position)];
        auto tokens = store.sortedTokens(line);
        // A line that came without its words (a subtitle file's) gets them
        // now: every line with text offers its words.
        if (tokens.empty() && !line.text().trimmed().isEmpty()) {
            tokens = Tokenizer::tokenizeNow(line, controller_->lineLanguage(position), store);
            if (!tokens.empty())
                store.save();
            // Read again in sorted order, because the index kept with each word is looked up in
            // that same order by openTokenSheet().
            tokens = store.sortedTokens(line);
        }
        // Punctuation is stored with the words but is nothing to look up.
        const bool anyWord = std::any_of(tokens.begin(), tokens.end(), [](const auto& token) {
            return !Tokenizer::isPunctuationOnly(token->text());
        });
        if (anyWord) {
            menu->addSeparator();
            QMenu* words = menu->addMenu(SymbolIcons::icon(QStringLiteral("text.viewfinder"),
                                                           ThemeTokens::from(theme_).primaryText),
                                         controller_->text(QStringLiteral("ios.learning.lookUpWord")));
            words->setObjectName(QStringLiteral("lookUpWord"));
            // One entry per word, where it first occurs: "the" four times
            // would only lengthen the list.
            QSet<QString> listed;
            // The limit of 60 counts the words listed, not the tokens, so repetitions and
            // punctuation do not use it up.
            for (int i = 0; i < int(tokens.size()) && listed.size() < 60; ++i) {
                QString word = tokens[size_t(i)]->text();
                // Case folding makes "The" at the start and a later "the" one entry.
                const QString folded = word.toCaseFolded();
                if (listed.contains(folded) || Tokenizer::isPunctuationOnly(word))
                    continue;
                // The full word is remembered before it is shortened, so two long words that share
                // their first 40 characters both get an entry.
                listed.insert(folded);
                // Only the label is cut, a word of 55 characters to 40 and an ellipsis. The lookup
                // goes by index and gets the whole word.
                if (word.size() > 40)
                    word = word.left(40) + QChar(0x2026);
                QAction* a = words->addAction(word.isEmpty() ? QStringLiteral("-") : word);
                connect(a, &QAction::triggered, this, [this, position, i] { openTokenSheet(position, i); });
            }
        }
    }
    return menu;
}

// Checks both positions and reads the tokens afresh, because the lines may have changed while the
// menu stood open.
void CompanionTranscriptView::openTokenSheet(int position, int tokenIndex) {
    if (position < 0 || position >= int(controller_->lines().segments().size()) || !controller_->context())
        return;
    LearningStore store(controller_->context());
    const auto tokens = store.sortedTokens(*controller_->lines().segments()[size_t(position)]);
    if (tokenIndex < 0 || tokenIndex >= int(tokens.size()))
        return;
    const QString language = controller_->lineLanguage(position);
    auto* sheet = new TokenLookupSheet(tokens[size_t(tokenIndex)], controller_->context(), theme_, window(), language);
    // open() returns at once and leaves the sheet on the screen, so the sheet has to delete itself
    // when it is closed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

namespace {

// The keys that open a focused line's menu: the menu key and Shift+F10.
bool isMenuKey(const QKeyEvent& e) {
    // The keypad flag says only where the key sits and is left out. Any other modifier must match
    // exactly, so Ctrl+Shift+F10 does not count.
    const Qt::KeyboardModifiers mods = e.modifiers() & ~Qt::KeypadModifier;
    return (e.key() == Qt::Key_Menu && mods == Qt::NoModifier) || (e.key() == Qt::Key_F10 && mods == Qt::ShiftModifier);
}

// Keys that move among the lines.
bool isRowMoveKey(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Opens the menu for the row the keyboard is on, or for the playing line when there is no such
// row. Returns null when the list is empty.
QMenu* CompanionTranscriptView::openFocusedRowMenu() {
    // One press of the menu key can arrive both as a key and as a context menu event; the second
    // then finds the menu open and does not add another.
    if (keyboardMenu_ && keyboardMenu_->isVisible())
        return keyboardMenu_;
    if (model_->rowCount() == 0)
        return nullptr;
    QModelIndex index = list_->currentIndex();
    if (!index.isValid()) {
        const int playing = controller_->following().currentSegmentIndex().value_or(0);
        // Clamped because the playing index may lie outside the rows; with none playing it is the
        // first row.
        index = model_->index(std::clamp(playing, 0, model_->rowCount() - 1), 0);
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    // Scrolled into view first, as the menu's place is worked out from the visible part of the
    // row.
    list_->scrollTo(index);
    // The menu opens at the start of the line's text, inside the visible part of the row.
    const QRect visible = list_->visualRect(index).intersected(list_->viewport()->rect());
    const QRect row = visible.isValid() ? visible : list_->viewport()->rect();
    const int inset = int(kHorizontalPadding);
    // The text starts at the right in a right-to-left layout. Vertically the menu opens at the
    // row's middle but no more than 24 below its top, so in a tall row it stays near the first
    // line.
    const QPoint at(layoutDirection() == Qt::RightToLeft ? row.right() - inset : row.left() + inset,
                    std::min(row.center().y(), row.top() + 24));
    QMenu* menu = buildContextMenu(index.row(), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    keyboardMenu_ = menu;
    menu->popup(list_->viewport()->mapToGlobal(at));
    // The first entry is already marked, so Return and the arrow keys work on it at once.
    if (!menu->actions().isEmpty())
        menu->setActiveAction(menu->actions().constFirst());
    return menu;
}

// Keys and focus are handled on the list, mouse gestures on its viewport. Returning true ends an
// event here; most cases only take note and let the list handle it as usual.
bool CompanionTranscriptView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_) {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (!list_->currentIndex().isValid() && model_->rowCount() > 0) {
                // Arriving by keyboard starts on the sentence being heard.
                const int playing = controller_->following().currentSegmentIndex().value_or(0);
                // An index outside the rows falls back to the first one.
                const int row = playing >= 0 && playing < model_->rowCount() ? playing : 0;
                list_->selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
            }
            break;
        case QEvent::ShortcutOverride:
            // The line's menu keys are the list's, not a window shortcut's.
            if (isMenuKey(*static_cast<QKeyEvent*>(event))) {
                // Accepting the override makes Qt send the key on as an ordinary key press, which
                // the next case handles, instead of triggering a shortcut.
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress: {
            auto* e = static_cast<QKeyEvent*>(event);
            if (isMenuKey(*e)) {
                openFocusedRowMenu();
                return true;
            }
            // The event is not consumed: the list itself moves the current row. With Ctrl or Alt
            // the keys may mean something else and leave the focus mark alone.
            if (isRowMoveKey(e->key()) && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                // Moving among the lines is keyboard work: the focused line shows its mark,
                // even when the list was reached by a click.
                if (QWidget* w = list_->window(); w && !w->testAttribute(Qt::WA_KeyboardFocusChange)) {
                    w->setAttribute(Qt::WA_KeyboardFocusChange);
                    // Setting the attribute paints nothing by itself, so the rows are drawn again
                    // to show the mark.
                    list_->viewport()->update();
                }
            }
            break;
        }
        case QEvent::ContextMenu:
            // The menu key reaches the list itself (a mouse's menu reaches the viewport):
            // it opens the focused line's menu instead of going up to the window.
            if (static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Mouse) {
                openFocusedRowMenu();
                return true;
            }
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != list_->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // A left press notes its place and time for the two cases below and still goes on to the
        // list.
        if (e->button() == Qt::LeftButton) {
            pressAt_ = e->position().toPoint();
            pressTime_ = Clock::shared().monotonicSeconds();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Past the slop the press is a drag. Forgetting it here reports the interaction once per
        // press and keeps the release from counting as a long press.
        if (pressAt_ && (e->position().toPoint() - *pressAt_).manhattanLength() > kLongPressSlop) {
            pressAt_.reset();
            if (controller_->onTranscriptInteraction)
                controller_->onTranscriptInteraction();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        // A long press is decided on release, not while the button is down: the pointer must be
        // near where it went down, held for kLongPressSeconds, and over a row.
        if (pressAt_ && e->button() == Qt::LeftButton) {
            const bool still = QLineF(e->position(), QPointF(*pressAt_)).length() <= kLongPressSlop;
            const bool held = Clock::shared().monotonicSeconds() - pressTime_ >= kLongPressSeconds;
            // Forgotten before the callback runs, so nothing it sets off finds the old press.
            pressAt_.reset();
            if (still && held && list_->indexAt(e->position().toPoint()).isValid() &&
                controller_->onTranscriptLongPress)
                controller_->onTranscriptLongPress();
        }
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QModelIndex at = list_->indexAt(e->position().toPoint());
        if (at.isValid())
            controller_->lineActions().playFromSentence(at.row());
        // Consumed, or the list could also report the row as activated and playback would start a
        // second time.
        return true;
    }
    case QEvent::ContextMenu: {
        auto* e = static_cast<QContextMenuEvent*>(event);
        const QModelIndex at = list_->indexAt(e->pos());
        // Below the last row there is no line to offer a menu for, so the event goes on as usual.
        if (!at.isValid())
            break;
        QMenu* menu = buildContextMenu(at.row(), this);
        // popup() does not wait for a choice, so the menu lives on the heap and deletes itself
        // once it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(e->globalPos());
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvanel
