/*
 * Builds a window-modal sheet for one transcript word and fills in its definition after a
 * background dictionary lookup. The constructor lays out the widgets, shows what the token already
 * holds and starts the lookup; showLookup() then chooses the final text on the GUI thread and
 * announces it. Every change of text or width passes through fitDefinition(), which sizes the
 * scroll area and hands over to keepOnScreen(). Adding a card is a separate path: it writes
 * through the model context, and refresh() derives the button's state from the outcome.
 */
#include "ui/learning/TokenLookupSheet.h"

#include "learning/LearningStore.h"
#include "model/LearningEntities.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "ui/kit/ThemeTokens.h"
#include "model/SettingsManager.h"
#include "platform/desktop/SystemDictionary.h"
#include "transcription/SpeechRecognitionLanguageCatalog.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QFutureWatcher>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace corvanel {

namespace {

// Only the test trims: "  " becomes "-", while " go " comes back with its spaces.
QString orDash(const QString& value) {
    return value.trimmed().isEmpty() ? QStringLiteral("-") : value;
}

QString sheetText(const char* key) {
    return LocalizationManager::shared().localizedString(QLatin1String(key));
}

// Plain text is forced because a QLabel otherwise guesses the format, and a word or sense that
// looks like markup would be rendered instead of shown. The word wrap is what makes
// heightForWidth() meaningful in fitDefinition().
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// The language's name in the interface language.
QString languageName(const QString& code) {
    const QString interface = rawValue(LocalizationManager::shared().currentLanguage());
    // One code goes in, so the first option is the one wanted; with no option for it the bare code
    // is shown.
    const auto options = SpeechRecognitionLanguageCatalog::makeOptions({code}, interface);
    return options.isEmpty() ? code : options.front().displayName;
}

}  // namespace

namespace {

// The senses under their headwords; a sense already listed under an earlier
// headword is not repeated, and a headword left without senses goes.
QList<DictionaryEntry> withoutRepeats(const QList<DictionaryEntry>& entries) {
    QList<DictionaryEntry> out;
    // One set serves all entries, so order decides who keeps a shared sense. With "run" {move,
    // flow} before "running" {flow, race}, the result is "run" {move, flow} and "running" {race}.
    // The comparison is exact, so senses that differ in case or spacing both stay.
    QSet<QString> seen;
    for (const DictionaryEntry& entry : entries) {
        DictionaryEntry kept{entry.headword, {}, entry.partOfSpeech};
        for (const QString& sense : entry.senses)
            if (!seen.contains(sense)) {
                seen.insert(sense);
                kept.senses << sense;
            }
        if (!kept.senses.isEmpty())
            out << kept;
    }
    return out;
}

// Ignores case and outer spaces, so " Set" matches "set", but accents still count. Two blank
// strings match as well, which is why the lookup tests the lemma for blankness separately.
bool sameWord(const QString& a, const QString& b) {
    return a.trimmed().toCaseFolded() == b.trimmed().toCaseFolded();
}

// An unknown part gives an empty string, which formatEntries() takes as the sign to leave the dash
// out of the heading.
QString partOfSpeechLabel(PartOfSpeech part) {
    switch (part) {
    case PartOfSpeech::noun:
        return sheetText("ios.learning.partOfSpeechNoun");
    case PartOfSpeech::verb:
        return sheetText("ios.learning.partOfSpeechVerb");
    case PartOfSpeech::adjective:
        return sheetText("ios.learning.partOfSpeechAdjective");
    case PartOfSpeech::adverb:
        return sheetText("ios.learning.partOfSpeechAdverb");
    case PartOfSpeech::unknown:
        break;
    }
    return {};
}

// Numbered senses under their headword and part of speech ("set — verb");
// a word's own senses of no known part stand alone.
QString formatEntries(const QList<DictionaryEntry>& entries, const QString& word) {
    const auto numbered = [](const QStringList& senses) {
        QStringList lines;
        for (qsizetype i = 0; i < senses.size(); ++i)
            lines << QString::number(i + 1) + QStringLiteral(". ") + senses[i];
        return lines.join(u'\n');
    };
    // A heading here would only repeat the word the sheet already shows. A single entry under
    // another headword, such as "go" for "went", keeps its heading so the reader sees whose senses
    // they are.
    if (entries.size() == 1 && sameWord(entries.front().headword, word) &&
        entries.front().partOfSpeech == PartOfSpeech::unknown)
        return numbered(entries.front().senses);
    QStringList blocks;
    for (const DictionaryEntry& entry : entries) {
        const QString part = partOfSpeechLabel(entry.partOfSpeech);
        const QString heading = part.isEmpty() ? entry.headword : entry.headword + QStringLiteral(" — ") + part;
        // Two entries for "set" come out as "set — noun", "1. group", a blank line, "set — verb",
        // "1. put": numbering starts again under each heading.
        blocks << heading + u'\n' + numbered(entry.senses);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

}  // namespace

// What the worker thread hands back. The two flags are independent: hasDefinitions says senses can
// be read here for the language, canOpen that a dictionary can be opened for it. showLookup()
// needs both to pick the right message when there are no entries.
struct TokenLookupSheet::Lookup {
    QList<DictionaryEntry> entries;
    bool hasDefinitions = false;
    bool canOpen = false;
};

// The token may be null: each read of it below falls back to an empty string, and the sheet then
// shows dashes and keeps both action buttons disabled. An empty language code is replaced by the
// study language once, here, so the lookup and the dictionary button use the same language.
TokenLookupSheet::TokenLookupSheet(std::shared_ptr<LearningToken> token, ModelContext* context, const AppTheme& theme,
                                   QWidget* parent, const QString& languageCode)
    : QDialog(parent), token_(std::move(token)), context_(context), theme_(theme),
      languageCode_(languageCode.isEmpty() ? SettingsManager::shared().studyLanguageCode() : languageCode) {
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("TokenLookupSheet"));
    const QString text = token_ ? token_->text() : QString();
    // The cut at 200 characters keeps a very long token from making an unwieldy window title; the
    // form below still shows it whole.
    setWindowTitle(text.trimmed().isEmpty() ? sheetText("ios.learning.tokenTitle") : text.left(200));
    setMinimumWidth(360);
    const ThemeTokens tokens = ThemeTokens::from(theme_);
    QPalette p = palette();
    p.setColor(QPalette::Window, tokens.surface);
    p.setColor(QPalette::WindowText, tokens.primaryText);
    setPalette(p);

    auto* layout = new QVBoxLayout(this);
    auto* word = new QGroupBox(sheetText("ios.learning.tokenWord"), this);
    auto* form = new QFormLayout(word);
    auto secondary = [&tokens](QLabel* l) {
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, tokens.secondaryText);
        l->setPalette(lp);
        return l;
    };
    form->addRow(sheetText("ios.learning.tokenText"), secondary(plainLabel(orDash(text), word)));
    form->addRow(sheetText("ios.learning.tokenLemma"), secondary(plainLabel(orDash(token_ ? token_->lemma() : QString()), word)));
    form->addRow(sheetText("ios.learning.tokenReading"),
                 secondary(plainLabel(orDash(token_ ? token_->reading() : QString()), word)));
    layout->addWidget(word);

    auto* definition = new QGroupBox(sheetText("ios.learning.tokenDefinition"), this);
    auto* defLayout = new QVBoxLayout(definition);
    // Stored definitions show at once; the dictionaries' answer fills in the rest.
    definition_ = secondary(plainLabel(token_ ? token_->definitionsJSON() : QString(), definition));
    definition_->setObjectName(QStringLiteral("definition"));
    definition_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // The senses take the room they need, up to a limit; past it they scroll.
    definitionScroll_ = new QScrollArea(definition);
    definitionScroll_->setObjectName(QStringLiteral("definitionScroll"));
    // The label follows the viewport's width and wraps inside it, so with the horizontal bar off
    // no text is lost sideways and only the height has to be fitted.
    definitionScroll_->setWidgetResizable(true);
    definitionScroll_->setFrameShape(QFrame::NoFrame);
    definitionScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    definitionScroll_->viewport()->setAutoFillBackground(false);
    definitionScroll_->setWidget(definition_);
    definition_->setAutoFillBackground(false);
    defLayout->addWidget(definitionScroll_, 1);
    dictionary_ = new QPushButton(sheetText("ios.learning.openInDictionary"), definition);
    dictionary_->setObjectName(QStringLiteral("openDictionary"));
    // Depends on the word alone, because whether a dictionary can be opened is not known until the
    // lookup ends. A click that opens nothing is answered by the note below.
    dictionary_->setEnabled(!text.trimmed().isEmpty());
    connect(dictionary_, &QPushButton::clicked, this, &TokenLookupSheet::openDictionary);
    defLayout->addWidget(dictionary_);
    dictionaryNote_ = secondary(plainLabel(QString(), definition));
    dictionaryNote_->setObjectName(QStringLiteral("dictionaryNote"));
    dictionaryNote_->hide();
    defLayout->addWidget(dictionaryNote_);
    layout->addWidget(definition);

    add_ = new QPushButton(this);
    add_->setObjectName(QStringLiteral("addToVocab"));
    connect(add_, &QPushButton::clicked, this, &TokenLookupSheet::addToVocabulary);
    layout->addWidget(add_);
    notice_ = plainLabel(QString(), this);
    notice_->setObjectName(QStringLiteral("notice"));
    notice_->setStyleSheet(QString());
    QPalette np = notice_->palette();
    np.setColor(QPalette::WindowText, ThemeTokens::error());
    notice_->setPalette(np);
    notice_->hide();
    layout->addWidget(notice_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(sheetText("common.ok"), QDialogButtonBox::AcceptRole);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    refresh();

    // The dictionaries read files: off the main thread.
    lookingUp_ = true;
    const QString lemma = token_ ? token_->lemma() : QString();
    SystemDictionary* dictionary = &SystemDictionary::shared();
    const QString language = languageCode_;
    // The sheet owns the watcher, so closing and deleting the sheet during a lookup drops the
    // result instead of delivering it to a dead object. The signal is connected before setFuture()
    // so that a lookup that finishes quickly is not missed.
    auto* watcher = new QFutureWatcher<Lookup>(this);
    connect(watcher, &QFutureWatcher<Lookup>::finished, this, [this, watcher] {
        showLookup(watcher->result());
        watcher->deleteLater();
    });
    // The worker gets copies of the strings and the dictionary's pointer, never the sheet or the
    // token: it can outlive the sheet, and model objects and widgets stay with the GUI thread.
    watcher->setFuture(QtConcurrent::run([dictionary, text, lemma, language] {
        Lookup lookup;
        lookup.hasDefinitions = dictionary->hasDefinitions(language);
        lookup.canOpen = dictionary->canOpen(language);
        if (lookup.hasDefinitions && !text.trimmed().isEmpty()) {
            QList<DictionaryEntry> found = dictionary->entries(text, language);
            // The lemma is a base form: its senses come first, unless the
            // word's own lookup already heads with it.
            const bool listed = std::any_of(found.begin(), found.end(), [&lemma](const DictionaryEntry& e) {
                return sameWord(e.headword, lemma);
            });
            if (!lemma.trimmed().isEmpty() && !sameWord(lemma, text) && !listed)
                found = dictionary->entries(lemma, language) + found;
            // Lemma entries, when added, stand in front, so a sense shared with the inflected form
            // is kept under the base form and dropped from the later one.
            lookup.entries = withoutRepeats(found);
        }
        return lookup;
    }));
}

// Runs on the GUI thread once the worker is done, and clears lookingUp_ first so that
// isLookingUp() is already false for whoever receives lookedUp().
void TokenLookupSheet::showLookup(const Lookup& lookup) {
    lookingUp_ = false;
    const QString stored = token_ ? token_->definitionsJSON() : QString();
    QString shown;
    // The order is a ranking: a stored definition beats the dictionaries, and found senses beat
    // any message. Without either, the message tells apart a dictionary that can be opened, local
    // definitions that lack this word, and a language with no dictionary at all.
    if (!stored.isEmpty()) {
        shown = stored;
    } else if (!lookup.entries.isEmpty()) {
        shown = formatEntries(lookup.entries, token_ ? token_->text() : QString());
    } else if (lookup.canOpen) {
        shown = sheetText("ios.learning.noLocalDefinition");
    } else if (lookup.hasDefinitions) {
        shown = sheetText("ios.learning.wordNetNoEntry");
    } else {
        shown = sheetText("ios.learning.noDictionaryForLanguage").replace(QStringLiteral("%@"), languageName(languageCode_));
    }
    definition_->setText(shown);
    // The new text may need another height, and setText() alone does not change the scroll area's
    // minimum.
    fitDefinition();
    dictionary_->setToolTip(lookup.canOpen ? QString() : sheetText("ios.learning.dictionaryUnavailable"));
    Q_EMIT lookedUp();
}

// An earlier failure's note is hidden again once a dictionary opens.
void TokenLookupSheet::openDictionary() {
    const QString text = token_ ? token_->text() : QString();
    if (SystemDictionary::shared().open(text, languageCode_)) {
        dictionaryNote_->hide();
        return;
    }
    // Nothing opened: say so beside the button rather than do nothing.
    dictionaryNote_->setText(sheetText("ios.learning.dictionaryUnavailable"));
    dictionaryNote_->show();
}

void TokenLookupSheet::fitDefinition() {
    // Before the first layout the viewport may have no width, and there is nothing to measure
    // against; showEvent() and resizeEvent() call again later.
    const int width = definitionScroll_->viewport()->width();
    if (width <= 0)
        return;
    // Measured as if the vertical scroll bar were there, so the height does not depend on whether
    // the bar is showing and cannot flip back and forth with it.
    const int wanted = definition_->heightForWidth(width - definitionScroll_->verticalScrollBar()->sizeHint().width());
    int limit = kDefinitionHeightLimit;
    if (const QScreen* shown = screen())
        limit = std::min(limit, shown->availableGeometry().height() / 2);
    // At least one line, at most the limit. On a screen with 768 usable pixels the limit is
    // min(420, 384) = 384, so senses needing 500 get 384 and scroll, while senses needing 90 get
    // 90. The floor of 60 keeps the limit usable on a very low screen.
    const int height = std::min(std::max(wanted, definition_->fontMetrics().lineSpacing()), std::max(limit, 60));
    if (definitionScroll_->minimumHeight() != height) {
        definitionScroll_->setMinimumHeight(height);
        // A sheet on screen grows to its new minimum at once.
        if (QLayout* sheet = layout())
            sheet->activate();
    }
    keepOnScreen();
}

void TokenLookupSheet::keepOnScreen() {
    const QScreen* shown = screen();
    if (!shown || !isVisible())
        return;
    const QRect area = shown->availableGeometry();
    // Title bar and borders, which height() leaves out but which must fit on the screen too.
    const int frame = frameGeometry().height() - height();
    if (height() + frame > area.height()) {
        // The senses scroll in what room is left.
        const int excess = height() + frame - area.height();
        const int line = definition_->fontMetrics().lineSpacing();
        // With 700 usable pixels, a 760-pixel sheet and a 30-pixel frame, the excess is 90: a
        // scroll area of 420 drops to 330 and the sheet is resized to 670. The minimum has to go
        // down and the layout be activated first, since a window cannot be resized below its
        // minimum height.
        definitionScroll_->setMinimumHeight(std::max(line, definitionScroll_->minimumHeight() - excess));
        if (QLayout* sheet = layout())
            sheet->activate();
        resize(width(), std::max(minimumHeight(), area.height() - frame));
    }
    // A sheet that grew past the bottom (or the side) moves back onto the screen.
    const QRect outer = frameGeometry();
    QPoint to = outer.topLeft();
    if (outer.bottom() > area.bottom())
        to.ry() -= outer.bottom() - area.bottom();
    if (outer.right() > area.right())
        to.rx() -= outer.right() - area.right();
    // Top and left are clamped last, so they win when the sheet is larger than the screen and its
    // title bar stays within reach. move() places the frame's corner for a window, which matches
    // the frame geometry used here.
    to.setY(std::max(to.y(), area.top()));
    to.setX(std::max(to.x(), area.left()));
    if (to != outer.topLeft())
        move(to);
}

void TokenLookupSheet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Only a new width rewraps the senses. Refitting after a mere height change would restore the
    // minimum that keepOnScreen() has just lowered, and the two would work against each other.
    if (event->oldSize().width() != event->size().width())
        fitDefinition();
    else
        keepOnScreen();  // grown to new content: the layout resized it
}

void TokenLookupSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fitDefinition();
}

QString TokenLookupSheet::definitionText() const {
    return definition_->text();
}

// isHidden() reflects the explicit hide() and show() calls, so the answer is right even while the
// sheet itself is not on screen; isVisible() would not give that.
QString TokenLookupSheet::dictionaryNote() const {
    return dictionaryNote_->isHidden() ? QString() : dictionaryNote_->text();
}

TokenLookupSheet::~TokenLookupSheet() = default;

QString TokenLookupSheet::notice() const {
    return notice_->isHidden() ? QString() : notice_->text();
}

// Must run after each change to didAddCard_ or the token's vocabulary state, as nothing else
// updates the button. A token that was vocabulary before the sheet opened counts as added.
void TokenLookupSheet::refresh() {
    const bool added = didAddCard_ || (token_ && token_->isVocab());
    add_->setText(added ? sheetText("ios.learning.addedToVocab") : sheetText("ios.learning.addToVocab"));
    add_->setEnabled(!added && token_ && context_);
}

void TokenLookupSheet::addToVocabulary() {
    // context_ is a QPointer and turns null if the context is destroyed while the sheet is open,
    // so it is tested again here although refresh() disabled the button for a null one.
    if (!token_ || !context_ || didAddCard_)
        return;
    // The card takes its start and end times from the segment the word belongs to; if that segment
    // is gone, nothing is added.
    const auto segment = context_->object<LearningSegment>(token_->segmentID());
    if (!segment)
        return;
    LearningStore store(context_);
    store.addVocabCard(*token_, segment->startTime(), segment->endTime(), std::nullopt);
    if (store.save()) {
        didAddCard_ = true;
        notice_->hide();
    } else {
        // The save rolled back: the word is not vocabulary and may be tried again.
        context_->refresh(token_);
        notice_->setText(sheetText("ios.learning.cardSaveFailed"));
        notice_->show();
    }
    refresh();
}

}  // namespace corvanel
