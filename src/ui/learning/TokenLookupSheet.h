#pragma once
// What the store knows of one transcript word (text, lemma, reading, stored
// definitions), a lookup in the dictionary application, and a vocabulary
// card for it. Window-modal over the transcript's window.

#include "model/AppTheme.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QPushButton;

namespace corvanel {

class LearningToken;
class ModelContext;

class TokenLookupSheet : public QDialog {
    Q_OBJECT
public:
    TokenLookupSheet(std::shared_ptr<LearningToken> token, ModelContext* context, const AppTheme& theme,
                     QWidget* parent = nullptr);
    ~TokenLookupSheet() override;

    QPushButton* addButton() const { return add_; }
    QPushButton* dictionaryButton() const { return dictionary_; }
    // The line under the add button ("" or why the card was not saved).
    QString notice() const;
    bool didAddCard() const { return didAddCard_; }
    // Adds the card and saves; on a failed save nothing stays pending.
    void addToVocabulary();

private:
    void refresh();

    std::shared_ptr<LearningToken> token_;
    QPointer<ModelContext> context_;
    AppTheme theme_;
    bool didAddCard_ = false;
    QPushButton* add_ = nullptr;
    QPushButton* dictionary_ = nullptr;
    QLabel* notice_ = nullptr;
};

}  // namespace corvanel
