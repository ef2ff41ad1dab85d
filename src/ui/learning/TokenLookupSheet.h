#pragma once
// What the store knows of one transcript word (text, lemma, reading, stored
// definitions, else what a dictionary on this computer says), a lookup in a
// dictionary program, and a vocabulary card for it. Window-modal over the
// transcript's window.

#include "model/AppTheme.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;

namespace corvanel {

class LearningToken;
class ModelContext;

class TokenLookupSheet : public QDialog {
    Q_OBJECT
public:
    // `languageCode`: the word's language (the study language when empty).
    TokenLookupSheet(std::shared_ptr<LearningToken> token, ModelContext* context, const AppTheme& theme,
                     QWidget* parent = nullptr, const QString& languageCode = {});
    ~TokenLookupSheet() override;

    QPushButton* addButton() const { return add_; }
    QPushButton* dictionaryButton() const { return dictionary_; }
    // The "Definition" section's text; empty while the dictionaries are read.
    QString definitionText() const;
    // The line under the dictionary button ("" or why nothing opened).
    QString dictionaryNote() const;
    bool isLookingUp() const { return lookingUp_; }
    // The line under the add button ("" or why the card was not saved).
    QString notice() const;
    bool didAddCard() const { return didAddCard_; }
    // Adds the card and saves; on a failed save nothing stays pending.
    void addToVocabulary();

    // The tallest the senses stand before they scroll.
    static constexpr int kDefinitionHeightLimit = 420;

Q_SIGNALS:
    // The dictionaries were read and the definition shown.
    void lookedUp();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Gives the senses the height they need, up to the limit.
    void fitDefinition();
    // The whole sheet, its frame included, stands on the screen it shows on.
    void keepOnScreen();
    struct Lookup;
    void refresh();
    void showLookup(const Lookup& lookup);
    void openDictionary();

    std::shared_ptr<LearningToken> token_;
    QPointer<ModelContext> context_;
    AppTheme theme_;
    bool didAddCard_ = false;
    QPushButton* add_ = nullptr;
    QPushButton* dictionary_ = nullptr;
    QLabel* definition_ = nullptr;
    QScrollArea* definitionScroll_ = nullptr;
    QLabel* dictionaryNote_ = nullptr;
    QLabel* notice_ = nullptr;
    QString languageCode_;
    bool lookingUp_ = false;
};

}  // namespace corvanel
