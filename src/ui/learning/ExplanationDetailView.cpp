/*
 * Builds the page that explains a piece of text: the source, the streamed explanation with its
 * context and key phrases, errors, and a thread of follow-up questions. The constructor makes the
 * request and the thread, ties them together, builds the widgets, connects the signals and then
 * starts the request. After that, signals from those two objects run update methods that read the
 * current state back and set visibility and text. Clicks and keys go the other way, into retry,
 * regenerate, send and the clipboard. Turn rows share one index across the thread, the row list
 * and the layout.
 */
#include "ui/learning/ExplanationDetailView.h"

#include "ai/CloudAIProvider.h"
#include "learning/ExplanationClipboardFormatter.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/kit/FrameTicker.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemedScreenBackground.h"
#include "ui/kit/ViewFactories.h"
#include "ui/kit/WindowControls.h"
#include "ui/learning/Clipboard.h"
#include "ui/learning/ExplanationRequest.h"
#include "ui/learning/ExplanationWindowInput.h"
#include "ui/learning/FollowUpField.h"
#include "ui/learning/FollowUpThread.h"
#include "ui/learning/MarkdownBlock.h"

#include <QAbstractButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace corvanel {
namespace {

constexpr int kBodyPixels = 14;
constexpr int kCardPadding = 14;

// A rounded card in the theme's row colour; keeps its corner badges on the
// top trailing corner of the widget each one belongs to.
class Card : public QFrame {
public:
    Card(const AppTheme& skin, QWidget* parent)
        : QFrame(parent),
          fill_(withOpacity(AppContext::color(skin.surfaceHex), ThemedListRowsModifier::rowBackgroundOpacity(skin))),
          line_(withOpacity(AppContext::color(skin.secondaryTextHex), 0.12)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
        layout->setSpacing(10);
    }
    // The cast holds because the constructor installs a QVBoxLayout, and Qt refuses to put a
    // second layout on a widget that has one.
    QVBoxLayout* column() const { return static_cast<QVBoxLayout*>(layout()); }
    // A badge floats over the card and stays out of its layout. It must be a child of the card,
    // since move() works in parent coordinates, and the target must lie inside the card, since
    // mapTo() needs an ancestor. The target's events are watched because the layout can move or
    // resize it while the card keeps its size.
    void addBadge(QWidget* badge, QWidget* target) {
        badges_.append(qMakePair(QPointer<QWidget>(badge), QPointer<QWidget>(target)));
        target->installEventFilter(this);
        badge->raise();
        place();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(line_, 1));
        p.setBrush(fill_);
        // A pen one pixel wide is centred on its path. Half a pixel of inset keeps the line inside
        // the widget and on whole pixels, where it would otherwise be clipped and blurred.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        place();
    }
    // Listens to the badge targets and lets their events through. Show and Hide count as well as
    // geometry, because a badge copies the visibility of its target.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
            event->type() == QEvent::Hide)
            place();
        return QFrame::eventFilter(watched, event);
    }

private:
    // Puts the badges back in place from the targets' current geometry, so it can run as often as
    // needed. In a card 300 wide with a target at 14,14 that is 272 wide, the corner is at x 286;
    // a badge of 26 goes to x = min(292, 300) - 26 = 266 and y = 14 - 10 = 4. The min and max keep
    // it inside the card, which would clip it.
    void place() {
        for (const auto& [badge, target] : std::as_const(badges_)) {
            if (!badge || !target)
                continue;
            // isVisibleTo() asks whether the target would show if the card did. Plain isVisible()
            // is false until the window opens, and would hide the badges during the first layout.
            badge->setVisible(target->isVisibleTo(this));
            // 6 to the right of the corner and 10 above it.
            const QPoint corner = target->mapTo(this, QPoint(target->width(), 0));
            badge->move(std::min(corner.x() + 6, width()) - badge->width(), std::max(0, corner.y() - 10));
            badge->raise();
        }
    }

    QColor fill_;
    QColor line_;
    // Guarded pointers: when a badge or its target is deleted, the pair stays in the list and
    // place() skips it.
    QList<QPair<QPointer<QWidget>, QPointer<QWidget>>> badges_;
};

// The copy badge: the copy symbol on a surface-coloured circle with a faint ring.
class CopyBadge : public QToolButton {
public:
    CopyBadge(const ThemeTokens& tokens, const QString& accessibleName, QWidget* parent)
        : QToolButton(parent), tokens_(tokens) {
        setObjectName(QStringLiteral("copyBadge"));
        setAccessibleName(accessibleName);
        setCursor(Qt::PointingHandCursor);
        setAutoRaise(true);
        setFixedSize(26, 26);
        // Reached with Tab but not focused by a click, so copying with the mouse leaves the caret
        // in the question field.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        // The base class paints nothing here, so this step in opacity is what shows that the
        // pointer is over the badge.
        p.setBrush(withOpacity(tokens_.surface, underMouse() ? 1.0 : 0.9));
        p.drawEllipse(circle);
        p.setPen(QPen(withOpacity(tokens_.secondaryText, 0.18), 0.5));
        p.setBrush(Qt::NoBrush);
        // The ring is half a pixel wide, so a further inset of a quarter puts its outer edge
        // exactly on the edge of the filled circle.
        p.drawEllipse(circle.adjusted(0.25, 0.25, -0.25, -0.25));
        const QSize icon(14, 14);
        p.drawPixmap(
            QRect(QPoint((width() - icon.width()) / 2, (height() - icon.height()) / 2), icon),
            SymbolIcons::pixmap(QStringLiteral("doc.on.doc"), icon, tokens_.secondaryText, devicePixelRatioF()));
    }

private:
    ThemeTokens tokens_;
};

// A spinning arc in the accent colour, stepped by the shared frame ticker
// (which gives no frames while it is hidden).
class Spinner : public QWidget {
public:
    Spinner(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
        setObjectName(QStringLiteral("spinner"));
        setFixedSize(16, 16);
        // The ticker just asks for a repaint. The angle comes from the ticker's clock in
        // paintEvent(), so a late frame makes the arc jump ahead instead of slowing it down.
        FrameTicker::shared().start(
            this, [this](double) { update(); }, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The fraction of now() is the share of a full turn, so the arc comes round once each time
        // now() grows by one. drawArc() counts in sixteenths of a degree and runs
        // counter-clockwise for positive values, hence the minus: a fraction of 0.25 starts at
        // -1440, a quarter turn clockwise. The arc itself spans 100 degrees.
        const double turn = std::fmod(FrameTicker::shared().now(), 1.0);
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(QPen(withOpacity(color_, 0.2), 2));
        p.drawEllipse(r);
        p.setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(r, int(-turn * 360 * 16), 100 * 16);
    }

private:
    QColor color_;
};

QLabel* textLabel(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // QLabel would otherwise guess the format and render a text that looks like HTML. Source
    // texts, questions and error messages must appear as they were written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QLabel* symbolLabel(const QString& symbol, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(SymbolIcons::pixmap(symbol, QSize(size, size), color, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignTop);
    return label;
}

// A symbol and a wrapping sentence (never cut), in the secondary text colour.
QWidget* noticeLabel(const QString& symbol, const QString& text, const ThemeTokens& tokens, const QString& name,
                     QWidget* parent) {
    // buildSections() relies on two details of this row: it finds the sentence by the object name
    // "noticeText" and dereferences the result later, and it casts the layout to QHBoxLayout to
    // append a retry button. Change either one here and there together.
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = symbolLabel(symbol, tokens.secondaryText, 16, row);
    icon->setObjectName(QStringLiteral("symbol:") + symbol);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* label = textLabel(text, tokens.secondaryText, row);
    label->setObjectName(QStringLiteral("noticeText"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label, 1);
    return row;
}

// Return and Enter press a button as Space does: outside a dialog a push
// button answers only Space.
class ReturnPresses final : public QObject {
public:
    using QObject::QObject;

protected:
    // Enter on the number pad carries KeypadModifier, which is masked out so that it counts as a
    // plain key; Ctrl+Return still fails the test. Returning true consumes the key, so it doesn't
    // travel on to the parents. A disabled button lets the key pass.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                if (auto* button = qobject_cast<QAbstractButton*>(watched); button && button->isEnabled()) {
                    button->click();
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// The filter is a child of the button it watches, so both go together and nobody has to remove it.
void pressesOnReturn(QAbstractButton* button) { button->installEventFilter(new ReturnPresses(button)); }

// Hiding the row is enough to rest the spinner; there is nothing to stop or restart when the
// caller toggles it.
QWidget* loadingRow(const AppContext& context, const ThemeTokens& tokens, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("loadingRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new Spinner(tokens.accent, row), 0, Qt::AlignVCenter);
    layout->addWidget(
        textLabel(context.text(QStringLiteral("common.loading")) + QStringLiteral("…"), tokens.secondaryText, row), 1,
        Qt::AlignVCenter);
    return row;
}

QLabel* sectionHeader(const QString& text, const ThemeTokens& tokens, QWidget* parent) {
    auto* label = textLabel(text, tokens.secondaryText, parent);
    label->setFont(ThemeTokens::systemFont(12, QFont::DemiBold));
    label->setContentsMargins(4, 0, 0, 0);
    return label;
}

// Shortens the text for the label alone; copySourceText() takes the request's string in full. A
// text of exactly kShownSourceLength stays whole, and one unit more is cut to that length plus the
// ellipsis.
QString shownSourceText(const QString& text) {
    if (text.size() <= ExplanationDetailView::kShownSourceLength)
        return text;
    return text.left(ExplanationDetailView::kShownSourceLength) + QStringLiteral("…");
}

// An empty text counts as blank, since the loop finds nothing to object to.
bool isBlankText(const QString& text) {
    for (QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

// One follow-up turn: the question line, the answer (or the loading row)
// with its copy badge, and for a failed turn its error with a retry.
class TurnRow : public QWidget {
public:
    // Creates the parts for every state of a turn at once; present() then decides which of them
    // show. The badge is left out of the layout and is positioned by placeBadge().
    TurnRow(const AppContext& context, const ThemeTokens& tokens, QWidget* parent) : QWidget(parent), tokens_(tokens) {
        setObjectName(QStringLiteral("followUpTurn"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(6);
        auto* questionLine = new QHBoxLayout;
        questionLine->setSpacing(6);
        questionLine->addWidget(symbolLabel(QStringLiteral("questionmark.bubble"), tokens.accent, 14, this), 0,
                                Qt::AlignTop);
        question_ = textLabel(QString(), tokens.primaryText, this);
        question_->setObjectName(QStringLiteral("followUpQuestion"));
        question_->setFont(ThemeTokens::systemFont(kBodyPixels, QFont::Medium));
        question_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        questionLine->addWidget(question_, 1);
        layout->addLayout(questionLine);
        answer_ = new MarkdownBlock(this);
        answer_->setObjectName(QStringLiteral("followUpAnswer"));
        answer_->setBulletColor(tokens.secondaryText);
        layout->addWidget(answer_);
        loading_ = loadingRow(context, tokens, this);
        layout->addWidget(loading_);
        failure_ = new QWidget(this);
        auto* failureLine = new QHBoxLayout(failure_);
        failureLine->setContentsMargins(0, 0, 0, 0);
        failureLine->setSpacing(8);
        failureLine->addWidget(
            symbolLabel(QStringLiteral("exclamationmark.triangle"), tokens.secondaryText, 14, failure_), 0,
            Qt::AlignTop);
        error_ = textLabel(QString(), tokens.secondaryText, failure_);
        error_->setObjectName(QStringLiteral("followUpError"));
        failureLine->addWidget(error_, 1);
        retry_ = new QToolButton(failure_);
        retry_->setObjectName(QStringLiteral("followUpRetry"));
        retry_->setIcon(SymbolIcons::icon(QStringLiteral("arrow.clockwise"), tokens.accent));
        retry_->setToolTip(context.text(QStringLiteral("ios.explain.regenerate")));
        retry_->setAccessibleName(retry_->toolTip());
        retry_->setAutoRaise(true);
        pressesOnReturn(retry_);
        failureLine->addWidget(retry_, 0, Qt::AlignTop);
        layout->addWidget(failure_);
        badge_ = new CopyBadge(tokens, context.text(QStringLiteral("common.copy")), this);
        connect(badge_, &QToolButton::clicked, this, [this] {
            // The text is read at the click, so copying in the middle of a stream takes what has
            // arrived so far.
            Clipboard::shared().copyPlainText(ExplanationClipboardFormatter::plainText(answer_->raw()));
        });
    }

    QToolButton* retryButton() const { return retry_; }
    // Null until the first present(). The retry handler in addTurnRow() reads it at the click, so
    // it has to match the turn on display.
    QUuid id;

    // Brings the row in line with the turn, and can be called again for each piece of a streamed
    // answer.
    void present(const FollowUpTurn& turn) {
        id = turn.id;
        if (question_->text() != turn.question)
            question_->setText(turn.question);
        // The loading row stands in for the answer just while a stream has brought nothing yet.
        // Streaming with "" shows the spinner; streaming with "Be" shows the answer; a finished
        // turn with "" shows an empty answer block and no badge. The failure line is decided
        // separately, so an error can stand below a partial answer.
        const bool showAnswer = !turn.answer.isEmpty() || !turn.isStreaming;
        answer_->setVisible(showAnswer);
        answer_->setRaw(turn.answer);
        loading_->setVisible(!showAnswer);
        failure_->setVisible(turn.error.has_value());
        if (turn.error && error_->text() != *turn.error)
            error_->setText(*turn.error);
        badge_->setVisible(showAnswer && !isBlankText(turn.answer));
        placeBadge();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        placeBadge();
    }

private:
    void placeBadge() {
        // Flush with the right edge of the row and 10 above the answer, but not above the row
        // itself, where it would be clipped. The badge is raised because it overlaps widgets that
        // the layout manages.
        badge_->move(width() - badge_->width(), std::max(0, answer_->y() - 10));
        badge_->raise();
    }

    ThemeTokens tokens_;
    QLabel* question_;
    MarkdownBlock* answer_;
    QWidget* loading_;
    QWidget* failure_;
    QLabel* error_;
    QToolButton* retry_;
    CopyBadge* badge_;
};

}  // namespace

ExplanationDetailView::ExplanationDetailView(const AppContext& context, const LearningExplanationInput& input,
                                             const QString& title, const QString& languageCode, bool isTranscribing,
                                             QWidget* parent)
    : QWidget(parent), context_(context), tokens_(ThemeTokens::from(context.theme)) {
    setObjectName(QStringLiteral("explanationDetailView"));
    setWindowTitle(title);
    setFont(ThemeTokens::systemFont(kBodyPixels));
    // Child widgets inherit this palette, so the parts built below set just the roles in which
    // they differ.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, tokens_.background);
    palette.setColor(QPalette::Base, tokens_.background);
    palette.setColor(QPalette::Text, tokens_.primaryText);
    palette.setColor(QPalette::WindowText, tokens_.primaryText);
    palette.setColor(QPalette::ButtonText, tokens_.primaryText);
    palette.setColor(QPalette::Highlight, withOpacity(tokens_.accent, 0.35));
    palette.setColor(QPalette::HighlightedText, tokens_.primaryText);
    palette.setColor(QPalette::PlaceholderText, withOpacity(tokens_.secondaryText, 0.8));
    setPalette(palette);
    setAutoFillBackground(true);

    // Both objects must exist before they can be joined: the request is handed the thread, and the
    // thread gets its explanation text from the request. As children of the view they live until
    // the QWidget destructor, which runs after the body of the destructor below.
    request_ = new ExplanationRequest(input, languageCode, isTranscribing, this);
    thread_ = new FollowUpThread(input, this);
    request_->setFollowUpThread(thread_);
    // The thread receives a getter instead of a string, so what it gets is the explanation as it
    // stands at the time of the call.
    thread_->setExplanationText([request = request_] { return request->clipboardText(); });
    scrollAnimation_ = std::make_unique<FrameAnimation>(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolbar();
    layout->addWidget(toolbar_);
    buildSections();
    layout->addWidget(scroll_, 1);

    // Connected after the widgets are built, because the handlers use them at once, and before
    // start(), so that nothing sent from there is missed.
    connect(request_, &ExplanationRequest::changed, this, [this](int changes) { updateFromRequest(changes); });
    connect(thread_, &FollowUpThread::turnsReset, this, [this] { resetTurns(); });
    connect(thread_, &FollowUpThread::turnAdded, this, [this](int index) {
        // The row has to exist before the scroll, which must allow for its height. A new turn
        // glides into view; the frequent changes of a streamed answer below jump without
        // animation, and a change to an earlier turn doesn't scroll.
        addTurnRow(index);
        keepFieldInView(true);
    });
    connect(thread_, &FollowUpThread::turnRemoved, this, [this](int index) { removeTurnRow(index); });
    connect(thread_, &FollowUpThread::turnChanged, this, [this](int index) {
        updateTurnRow(index);
        if (index == turnRows_.size() - 1)
            keepFieldInView(false);
    });
    connect(thread_, &FollowUpThread::askingChanged, this, [this] { updateField(); });

    // The first frame shows whatever the load found at once (a cached reply).
    request_->start();
    // Sets the sections to their proper first state even if start() sent no signal. They are built
    // together, including those for errors and blocks, so without this call they could appear side
    // by side.
    updateFromRequest(~0);
    updateField();
}

ExplanationDetailView::~ExplanationDetailView() {
    // The request first: nothing may publish into a half-destroyed view.
    disconnect(request_, nullptr, this, nullptr);
    disconnect(thread_, nullptr, this, nullptr);
    // Cancelled after both disconnects, so a signal sent from cancel() finds no receiver here. The
    // two objects are still valid at this point, as children are deleted later.
    request_->cancel();
    thread_->cancel();
}

// Installs the function through which an explanation window gets its content, so the code that
// opens one needs no knowledge of this class. Run it before the first such window is made. The
// widget is created without a parent, which leaves its ownership to the caller of the factory.
void ExplanationDetailView::registerView() {
    qRegisterMetaType<LearningExplanationInput>();
    ViewFactories::setExplanationView([](const AppContext& context,
                                         const ExplanationWindowRequest& request) -> QWidget* {
        // An input that can't be turned into a LearningExplanationInput yields a placeholder with
        // the requested title, so the caller still has a widget to show.
        const std::optional<LearningExplanationInput> input = explanationInputFrom(request.input);
        if (!input)
            return ViewFactories::makePlaceholder(context, request.title);
        return new ExplanationDetailView(context, *input, request.title, request.languageCode, request.isTranscribing);
    });
}

void ExplanationDetailView::buildToolbar() {
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("explanationToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setIconSize(QSize(18, 18));
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QPalette palette = toolbar_->palette();
    palette.setColor(QPalette::Window, tokens_.surface);
    palette.setColor(QPalette::Button, tokens_.surface);
    toolbar_->setPalette(palette);
    toolbar_->setAutoFillBackground(true);
    const auto add = [this](const QString& name, const QString& symbol, const QString& labelKey, bool tooltip) {
        QAction* action = toolbar_->addAction(SymbolIcons::icon(symbol, tokens_.primaryText), context_.text(labelKey));
        action->setObjectName(name);
        action->setToolTip(tooltip ? context_.text(labelKey) : QString());
        return action;
    };
    // This action stays visible throughout. updateFromRequest() shows and hides the two that
    // follow, since they make sense just when there is an explanation.
    copySourceAction_ = add(QStringLiteral("copySourceAction"), QStringLiteral("quote.bubble"),
                            QStringLiteral("common.copyOriginal"), true);
    copyExplanationAction_ = add(QStringLiteral("copyExplanationAction"), QStringLiteral("doc.on.doc"),
                                 QStringLiteral("common.copyExplanation"), false);
    regenerateAction_ = add(QStringLiteral("regenerateAction"), QStringLiteral("arrow.clockwise"),
                            QStringLiteral("ios.explain.regenerate"), false);
    connect(copySourceAction_, &QAction::triggered, this, [this] { copySourceText(); });
    connect(copyExplanationAction_, &QAction::triggered, this, [this] { copyExplanationText(); });
    connect(regenerateAction_, &QAction::triggered, this, [this] { request_->regenerate(); });
}

// Lays out the sections from top to bottom, with the parts for each state already in them. The
// update methods later toggle and fill these widgets; just the key phrases, the gate notice and
// the turn rows are created on demand.
void ExplanationDetailView::buildSections() {
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("explanationScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // With a resizable widget the content takes the width of the viewport, so long lines wrap and
    // there is nothing to reach sideways.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new ThemedScreenBackground(context_.theme, false);
    content->setObjectName(QStringLiteral("explanationContent"));
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(20, 16, 20, 20);
    column_->setSpacing(8);
    // Returns the box and the card because they serve different ends: hiding the box takes the
    // header along with the card, while content goes into the card. An empty key leaves the header
    // out.
    const auto section = [&](const QString& headerKey, const QString& name) {
        auto* box = new QWidget(content);
        box->setObjectName(name);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 6, 0, 6);
        boxLayout->setSpacing(6);
        if (!headerKey.isEmpty())
            boxLayout->addWidget(sectionHeader(context_.text(headerKey), tokens_, box));
        auto* card = new Card(context_.theme, box);
        boxLayout->addWidget(card);
        column_->addWidget(box);
        return std::pair{box, card};
    };

    // Source.
    {
        auto [box, card] = section(QStringLiteral("common.originalText"), QStringLiteral("sourceSection"));
        auto* source = textLabel(shownSourceText(request_->shownSourceText()), tokens_.primaryText, card);
        source->setObjectName(QStringLiteral("sourceText"));
        source->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Room for the copy badge. It is 26 wide and sticks out 6 past the corner, so it covers 20
        // of the label; a margin of 28 leaves 8 free beside the text.
        source->setContentsMargins(0, 0, 28, 0);
        // Replaces the label's own menu for selectable text. The entry here copies the whole
        // source, whatever part of it is selected. The position arrives in label coordinates,
        // hence mapToGlobal().
        source->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(source, &QWidget::customContextMenuRequested, this, [this, source](const QPoint& at) {
            QMenu menu(source);
            QAction* copy = menu.addAction(SymbolIcons::icon(QStringLiteral("doc.on.doc"), tokens_.primaryText),
                                           context_.text(QStringLiteral("common.copyOriginal")));
            connect(copy, &QAction::triggered, this, [this] { copySourceText(); });
            menu.exec(source->mapToGlobal(at));
        });
        card->column()->addWidget(source);
        auto* badge = new CopyBadge(tokens_, context_.text(QStringLiteral("common.copyOriginal")), card);
        badge->setToolTip(context_.text(QStringLiteral("common.copyOriginal")));
        connect(badge, &QToolButton::clicked, this, [this] { copySourceText(); });
        card->addBadge(badge, source);
    }
    // Explanation.
    {
        // This card holds the text, the loading row, the failure notice and the host for the gate
        // notice. updateExplanationSection() picks what shows; the loading row may stand below
        // text that is still coming in.
        auto [box, card] = section(QStringLiteral("common.explain"), QStringLiteral("explanationSection"));
        explanationBlock_ = new MarkdownBlock(card);
        explanationBlock_->setObjectName(QStringLiteral("explanationBlock"));
        explanationBlock_->setBulletColor(tokens_.secondaryText);
        card->column()->addWidget(explanationBlock_);
        auto* badge = new CopyBadge(tokens_, context_.text(QStringLiteral("common.copy")), card);
        // Copies this block alone, as it is displayed. The toolbar action goes through the
        // request's clipboardText() instead.
        connect(badge, &QToolButton::clicked, this, [this] {
            Clipboard::shared().copyPlainText(ExplanationClipboardFormatter::plainText(explanationBlock_->raw()));
        });
        card->addBadge(badge, explanationBlock_);
        explanationCopy_ = badge;
        explanationLoading_ = loadingRow(context_, tokens_, card);
        card->column()->addWidget(explanationLoading_);
        explanationFailure_ =
            noticeLabel(QStringLiteral("wifi.slash"), QString(), tokens_, QStringLiteral("explanationFailure"), card);
        explanationFailureText_ = explanationFailure_->findChild<QLabel*>(QStringLiteral("noticeText"));
        retryButton_ = new QPushButton(SymbolIcons::icon(QStringLiteral("arrow.clockwise"), tokens_.primaryText),
                                       context_.text(QStringLiteral("ios.explain.retry")), explanationFailure_);
        retryButton_->setObjectName(QStringLiteral("explanationRetry"));
        retryButton_->setAccessibleName(retryButton_->text());
        retryButton_->setFocusPolicy(Qt::StrongFocus);
        pressesOnReturn(retryButton_);
        static_cast<QHBoxLayout*>(explanationFailure_->layout())->addWidget(retryButton_, 0, Qt::AlignTop);
        connect(retryButton_, &QPushButton::clicked, this, [this] { request_->retry(); });
        card->column()->addWidget(explanationFailure_);
        // An empty host that keeps its place in the card. updateGateNotice() swaps its contents
        // when the reason changes.
        gateNotice_ = new QWidget(card);
        gateNotice_->setObjectName(QStringLiteral("gateNoticeHost"));
        auto* gateLayout = new QVBoxLayout(gateNotice_);
        gateLayout->setContentsMargins(0, 0, 0, 0);
        card->column()->addWidget(gateNotice_);
    }
    // Context.
    {
        auto [box, card] = section(QString(), QStringLiteral("contextSection"));
        contextSection_ = box;
        contextBlock_ = new MarkdownBlock(card);
        contextBlock_->setObjectName(QStringLiteral("contextBlock"));
        contextBlock_->setBulletColor(tokens_.secondaryText);
        card->column()->addWidget(contextBlock_);
        auto* badge = new CopyBadge(tokens_, context_.text(QStringLiteral("common.copy")), card);
        connect(badge, &QToolButton::clicked, this, [this] {
            Clipboard::shared().copyPlainText(ExplanationClipboardFormatter::plainText(contextBlock_->raw()));
        });
        card->addBadge(badge, contextBlock_);
    }
    // Key phrases.
    {
        auto [box, card] = section(QString(), QStringLiteral("keyPhrasesSection"));
        phrasesSection_ = box;
        // The card's own column doubles as the list of phrases. updateKeyPhrases() takes item i
        // for phrase i and casts it to MarkdownBlock, so nothing else may be added to this layout.
        phrasesLayout_ = card->column();
        phrasesLayout_->setSpacing(6);
    }
    // Error (beside content).
    {
        auto [box, card] = section(QStringLiteral("common.error"), QStringLiteral("errorSection"));
        // For an error that arrives when there is already text to show. Without text, the failure
        // notice in the explanation card is used instead.
        errorSection_ = box;
        // An answer cut off mid-stream: what is shown is not all of it.
        answerCut_ = textLabel(context_.text(QStringLiteral("ios.explain.answerCut")), tokens_.primaryText, card);
        answerCut_->setObjectName(QStringLiteral("answerCut"));
        card->column()->addWidget(answerCut_);
        QWidget* notice = noticeLabel(QStringLiteral("exclamationmark.triangle"), QString(), tokens_,
                                      QStringLiteral("errorNotice"), card);
        errorText_ = notice->findChild<QLabel*>(QStringLiteral("noticeText"));
        errorRetry_ = new QPushButton(SymbolIcons::icon(QStringLiteral("arrow.clockwise"), tokens_.primaryText),
                                      context_.text(QStringLiteral("ios.explain.retry")), notice);
        errorRetry_->setObjectName(QStringLiteral("errorRetry"));
        errorRetry_->setAccessibleName(errorRetry_->text());
        errorRetry_->setFocusPolicy(Qt::StrongFocus);
        pressesOnReturn(errorRetry_);
        static_cast<QHBoxLayout*>(notice->layout())->addWidget(errorRetry_, 0, Qt::AlignTop);
        connect(errorRetry_, &QPushButton::clicked, this, [this] { request_->retry(); });
        card->column()->addWidget(notice);
    }
    // Follow-up questions.
    {
        auto [box, card] = section(QStringLiteral("ios.explain.followUp.header"), QStringLiteral("followUpSection"));
        followUpSection_ = box;
        // The turns have a container of their own, apart from the input row, so that an index in
        // turnsLayout_ equals the index of the turn.
        auto* turns = new QWidget(card);
        turnsLayout_ = new QVBoxLayout(turns);
        turnsLayout_->setContentsMargins(0, 0, 0, 0);
        turnsLayout_->setSpacing(12);
        card->column()->addWidget(turns);
        inputRow_ = new QWidget(card);
        inputRow_->setObjectName(QStringLiteral("explanation-follow-up-input"));
        auto* row = new QHBoxLayout(inputRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        field_ = new FollowUpField(inputRow_);
        field_->setObjectName(QStringLiteral("followUpField"));
        field_->setPlaceholderText(context_.text(QStringLiteral("ios.explain.followUp.placeholder")));
        QPalette fieldPalette = field_->palette();
        fieldPalette.setColor(QPalette::Base, withOpacity(tokens_.background, 0.6));
        field_->setPalette(fieldPalette);
        row->addWidget(field_, 1, Qt::AlignVCenter);
        sendButton_ = new QToolButton(inputRow_);
        sendButton_->setObjectName(QStringLiteral("followUpSend"));
        sendButton_->setAutoRaise(true);
        sendButton_->setIconSize(QSize(26, 26));
        sendButton_->setAccessibleName(context_.text(QStringLiteral("ios.explain.followUp.placeholder")));
        row->addWidget(sendButton_, 0, Qt::AlignVCenter);
        card->column()->addWidget(inputRow_);
        connect(field_, &FollowUpField::submitted, this, [this] { sendFollowUp(); });
        // Send depends on what has been typed, so its state is worked out again on each edit.
        connect(field_, &QPlainTextEdit::textChanged, this, [this] { updateField(); });
        connect(sendButton_, &QToolButton::clicked, this, [this] { sendFollowUp(); });
    }
    // Takes up the spare height, which keeps the sections at the top when they don't fill the
    // window.
    column_->addStretch(1);
    // The content was created without a parent; the scroll area takes ownership of it here.
    scroll_->setWidget(content);
}

// Refreshes everything that depends on the request, whichever change was reported, so callers
// needn't get the flags right.
void ExplanationDetailView::updateFromRequest(int changes) {
    (void)changes;
    const bool content = request_->hasContent();
    copyExplanationAction_->setVisible(content);
    regenerateAction_->setVisible(content && !request_->isStreaming());
    updateExplanationSection();
    const bool showFollowUps = content;
    // Acts just when the section appears or disappears. Rebuilding the rows on each streamed piece
    // would discard a selection or the focus inside them. On appearing, the rows are made afresh
    // from the thread.
    if (followUpSection_->isVisibleTo(this) != showFollowUps) {
        followUpSection_->setVisible(showFollowUps);
        if (showFollowUps)
            resetTurns();
    }
}

// Chooses between text, gate notice, failure and loading, in that order of precedence. With no
// text, a gate reason and an error, for example, just the gate notice shows. With text, an error
// moves to its own section and what has arrived stays readable.
void ExplanationDetailView::updateExplanationSection() {
    const bool content = request_->hasContent();
    const Explanation shown = request_->displayedExplanation();
    // As long as the breakdown is blank, the raw reply is shown, so the reader sees text before it
    // has been sorted into parts.
    const QString markdown = isBlankText(shown.breakdown) ? request_->rawText() : shown.breakdown;
    explanationBlock_->setVisible(content);
    explanationCopy_->setVisible(content);
    if (content)
        explanationBlock_->setRaw(markdown);
    const bool blocked = !content && request_->gateBlockReason().has_value();
    const bool failedEmpty = !content && !blocked && request_->errorText().has_value();
    // Doesn't ask for content, so the spinner stays below a partial answer until the stream ends
    // or an error comes.
    explanationLoading_->setVisible(request_->isStreaming() && !request_->errorText() && !blocked);
    // Read before the visibility changes. Comparing the two lets the focus move once, when the
    // failure appears; later refreshes with the same failure don't pull it back.
    const bool wasFailed = explanationFailure_->isVisibleTo(this);
    explanationFailure_->setVisible(failedEmpty);
    if (failedEmpty) {
        explanationFailureText_->setText(*request_->errorText());
        // The keyboard lands on Retry unless the person is typing a question.
        if (!wasFailed && focusWidget() != field_)
            retryButton_->setFocus();
    }
    updateGateNotice();

    contextSection_->setVisible(content && !shown.culturalContext.isEmpty());
    if (contextSection_->isVisibleTo(this))
        contextBlock_->setRaw(shown.culturalContext);
    // Without content an empty list is passed, which removes the old rows and hides the section.
    updateKeyPhrases(content ? shown.keyPhrases : QStringList());
    const bool errorBeside = content && request_->errorText().has_value();
    const bool wasBeside = errorSection_->isVisibleTo(this);
    errorSection_->setVisible(errorBeside);
    if (errorBeside) {
        errorText_->setText(*request_->errorText());
        // Partial text and an error: the stream ended before the answer did.
        const bool cut = !request_->isStreaming();
        // If the request is streaming while an error is set, the message stands alone: it is too
        // early to say that the answer was cut, and there is no retry yet.
        answerCut_->setVisible(cut);
        errorRetry_->setVisible(cut);
        // As with the failure notice, the focus moves when the section first appears and not while
        // the question field has it.
        if (cut && !wasBeside && focusWidget() != field_)
            errorRetry_->setFocus();
    }
}

// Matches the rows to the phrases by position. Going from four phrases to two deletes items 3 and
// 2 and sets rows 0 and 1 again; going from two to three reuses two and appends one.
void ExplanationDetailView::updateKeyPhrases(const QStringList& phrases) {
    phrasesSection_->setVisible(!phrases.isEmpty());
    if (phrases == shownPhrases_)
        return;
    // Rows stay where their phrase is unchanged; only the rest is rewritten.
    while (phrasesLayout_->count() > phrases.size()) {
        // takeAt() hands the item over and leaves its widget alone, so both have to be deleted
        // here.
        QLayoutItem* item = phrasesLayout_->takeAt(phrasesLayout_->count() - 1);
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        MarkdownBlock* row = nullptr;
        if (i < phrasesLayout_->count()) {
            row = static_cast<MarkdownBlock*>(phrasesLayout_->itemAt(int(i))->widget());
        } else {
            row = new MarkdownBlock(phrasesSection_, MarkdownBlock::Mode::inlineOnly);
            row->setObjectName(QStringLiteral("keyPhrase"));
            // Besides appending the row, this makes it a child of the card that owns the layout.
            phrasesLayout_->addWidget(row);
        }
        row->setRaw(phrases[i]);
    }
    shownPhrases_ = phrases;
}

void ExplanationDetailView::updateGateNotice() {
    // The two branches have different types, so the result is a temporary optional. Binding it to
    // a const reference keeps it alive to the end of the method, and reason can be used
    // throughout.
    const std::optional<AIExplanationGateBlockReason>& reason =
        request_->hasContent() ? std::nullopt : request_->gateBlockReason();
    // A short text that stands for what the host should display. The "text:" prefix keeps a
    // message that happens to read "key" apart from the API key notice.
    const QString wanted = !reason                            ? QString()
                           : reason->isManualAPIKeyRequired() ? QStringLiteral("key")
                                                              : QStringLiteral("text:") + reason->message();
    // The same notice is left alone, so its button keeps the focus through repeated refreshes.
    // Before the first notice the property is unset and reads as an empty string, which equals the
    // value for no reason: the host is hidden and nothing is built.
    if (gateNotice_->property("shown").toString() == wanted) {
        gateNotice_->setVisible(reason.has_value());
        return;
    }
    gateNotice_->setProperty("shown", wanted);
    QLayout* layout = gateNotice_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    gateNotice_->setVisible(reason.has_value());
    if (!reason)
        return;
    if (!reason->isManualAPIKeyRequired()) {
        layout->addWidget(noticeLabel(QStringLiteral("wifi.slash"), reason->message(), tokens_,
                                      QStringLiteral("gateNotice"), gateNotice_));
        return;
    }
    auto* notice = new QWidget(gateNotice_);
    notice->setObjectName(QStringLiteral("gateNotice"));
    auto* column = new QVBoxLayout(notice);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(noticeLabel(QStringLiteral("key.horizontal"), reason->message(), tokens_,
                                  QStringLiteral("gateNoticeText"), notice));
    auto* button = new QPushButton(SymbolIcons::icon(QStringLiteral("slider.horizontal.3"), tokens_.buttonText),
                                   context_.text(QStringLiteral("ios.aiSettings.advancedAPISettings")), notice);
    button->setObjectName(QStringLiteral("gateButton"));
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, tokens_.accent);
    palette.setColor(QPalette::ButtonText, readableOn(tokens_.buttonText, tokens_.accent, 4.5));
    button->setPalette(palette);
    button->setDefault(true);
    connect(button, &QPushButton::clicked, this, [this] { openLearningPreferences(); });
    column->addWidget(button, 0, Qt::AlignLeft);
    layout->addWidget(notice);
}

void ExplanationDetailView::openLearningPreferences() {
    // Stored before the window is asked for, so the category is already chosen when the
    // preferences open. The context's window manager is preferred, with the shared one as the
    // fallback.
    UserDefaults::standard().setValue(QStringLiteral("preferences.selectedCategory"), QStringLiteral("learning"));
    (context_.windowManager ? *context_.windowManager : WindowControls::shared()).showPreferencesWindow();
}

// The full string from the request, not the shortened one in the label.
void ExplanationDetailView::copySourceText() { Clipboard::shared().copyPlainText(request_->shownSourceText()); }

void ExplanationDetailView::copyExplanationText() { Clipboard::shared().copyPlainText(request_->clipboardText()); }

// Deletes the rows at once instead of later, so that old and new ones don't share the layout; a
// deleted widget leaves its layout by itself. The new rows are added in ascending order, as each
// index must follow the rows before it.
void ExplanationDetailView::resetTurns() {
    for (QWidget* row : std::as_const(turnRows_))
        delete row;
    turnRows_.clear();
    for (int i = 0; i < thread_->turns().size(); ++i)
        addTurnRow(i);
}

// Inserts at the same index in the layout and in the list. Both have to follow the order of the
// thread's turns, because the other methods find a row by the index of its turn.
void ExplanationDetailView::addTurnRow(int index) {
    auto* row = new TurnRow(context_, tokens_, turnsLayout_->parentWidget());
    turnsLayout_->insertWidget(index, row);
    turnRows_.insert(index, row);
    // Capturing the row is sound because the button belongs to it: when the row is deleted, the
    // button and this connection go too. The id is read at the click, after updateTurnRow() has
    // filled it in.
    connect(row->retryButton(), &QToolButton::clicked, this, [this, row] { thread_->retry(row->id); });
    updateTurnRow(index);
}

void ExplanationDetailView::updateTurnRow(int index) {
    // An index with no row or no turn is ignored, so a signal that comes while the two lists
    // differ in length does no harm.
    if (index < 0 || index >= turnRows_.size() || index >= thread_->turns().size())
        return;
    static_cast<TurnRow*>(turnRows_[index])->present(thread_->turns()[index]);
}

void ExplanationDetailView::removeTurnRow(int index) {
    if (index < 0 || index >= turnRows_.size())
        return;
    // Taken out of the list before it is deleted, so no stale pointer stays behind. Later rows
    // move down by one, as their turns do: without row 1 of three, the old row 2 answers to index
    // 1.
    delete turnRows_.takeAt(index);
}

// Runs on each edit and whenever the thread starts or finishes asking. The field is locked during
// a question, while the button follows canSend(), which judges the text in the field.
void ExplanationDetailView::updateField() {
    const bool asking = thread_->isAsking();
    field_->setEnabled(!asking);
    const bool canSend = thread_->canSend(field_->toPlainText());
    sendButton_->setEnabled(canSend);
    sendButton_->setIcon(
        SymbolIcons::icon(QStringLiteral("arrow.up.circle.fill"), canSend ? tokens_.accent : tokens_.secondaryText));
}

void ExplanationDetailView::sendFollowUp() {
    const QString text = field_->toPlainText();
    // Checked here as well as through the button, because the field's submitted signal arrives
    // without passing the button's enabled state.
    if (!thread_->canSend(text))
        return;
    // The question has already been copied to a local, so clearing the field doesn't lose it. The
    // clear also triggers updateField() through textChanged.
    field_->clear();
    // The field lets go of the keyboard, which stays in the window: Escape
    // and Tab go on working while the answer comes.
    setFocus(Qt::OtherFocusReason);
    // Comes after the focus change because a thread that starts asking gets the field disabled,
    // and Qt passes the focus of a disabled widget on to the next one in the tab order.
    thread_->send(text);
    updateField();
}

void ExplanationDetailView::keepFieldInView(bool animated) {
    const std::optional<QUuid> active = thread_->activeTurnID();
    const QList<FollowUpTurn>& turns = thread_->turns();
    // Follows the conversation just when the last turn is the active one. With turns A and B, a
    // running B scrolls; a retry of A leaves the reader where they are, and so does a thread with
    // turns but none active. With no turns, it goes on if none is active either.
    if (turns.isEmpty() ? active.has_value() : turns.last().id != active)
        return;
    // After the layout has placed the new row.
    QTimer::singleShot(0, this, [this, animated] {
        QScrollBar* bar = scroll_->verticalScrollBar();
        const int from = bar->value();
        // Scrolls at once, which is the easy way to learn the target position. For the animated
        // case the bar is then set back to where it was, before anything is painted, and travels
        // the distance in steps.
        scroll_->ensureWidgetVisible(inputRow_, 0, 16);
        const int to = bar->value();
        if (!animated || to == from) {
            return;
        }
        bar->setValue(from);
        // Blends between the two positions: from 100 to 300, a t of 0.5 sets 200. The animation is
        // a member, so it is gone before the base destructor deletes the scroll bar it holds.
        scrollAnimation_->start(
            0.2, [bar, from, to](double t) { bar->setValue(int(std::lround(from + (to - from) * t))); }, {},
            Easing::easeOut);
    });
}

void ExplanationDetailView::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window around this view. When the view is itself the window, or a modifier
    // is held, the key goes to the base class like the others.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && window() != this) {
        window()->close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace corvanel
