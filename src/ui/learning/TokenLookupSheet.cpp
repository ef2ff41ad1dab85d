#include "ui/learning/TokenLookupSheet.h"

#include "learning/LearningStore.h"
#include "model/LearningEntities.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/learning/DictionaryLookup.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace corvanel {

namespace {

QString orDash(const QString& value) {
    return value.trimmed().isEmpty() ? QStringLiteral("-") : value;
}

QString sheetText(const char* key) {
    return LocalizationManager::shared().localizedString(QLatin1String(key));
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

}  // namespace

TokenLookupSheet::TokenLookupSheet(std::shared_ptr<LearningToken> token, ModelContext* context, const AppTheme& theme,
                                   QWidget* parent)
    : QDialog(parent), token_(std::move(token)), context_(context), theme_(theme) {
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("TokenLookupSheet"));
    const QString text = token_ ? token_->text() : QString();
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
    const QString stored = token_ ? token_->definitionsJSON() : QString();
    defLayout->addWidget(secondary(plainLabel(
        stored.isEmpty() ? sheetText("ios.learning.noLocalDefinition") : stored,
        definition)));
    dictionary_ = new QPushButton(sheetText("ios.learning.openInDictionary"), definition);
    dictionary_->setObjectName(QStringLiteral("openDictionary"));
    const bool hasText = !text.trimmed().isEmpty();
    const bool available = DictionaryLookup::isAvailable();
    dictionary_->setEnabled(hasText && available);
    if (!available)
        dictionary_->setToolTip(DictionaryLookup::unavailableReason());
    connect(dictionary_, &QPushButton::clicked, this, [text] { DictionaryLookup::open(text); });
    defLayout->addWidget(dictionary_);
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
}

TokenLookupSheet::~TokenLookupSheet() = default;

QString TokenLookupSheet::notice() const {
    return notice_->isHidden() ? QString() : notice_->text();
}

void TokenLookupSheet::refresh() {
    const bool added = didAddCard_ || (token_ && token_->isVocab());
    add_->setText(added ? sheetText("ios.learning.addedToVocab") : sheetText("ios.learning.addToVocab"));
    add_->setEnabled(!added && token_ && context_);
}

void TokenLookupSheet::addToVocabulary() {
    if (!token_ || !context_ || didAddCard_)
        return;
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
