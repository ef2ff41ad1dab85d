#pragma once
// The content of an explanation window: the source text, the streamed
// explanation with its context and key phrases, gate notices, errors and the
// follow-up questions, in one scrolling column under a toolbar of copy and
// regenerate buttons. The window's request and follow-up thread live and end
// with the view. Main thread only.

#include "ai/LearningExplanationInput.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/ThemeTokens.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <memory>

class QAction;
class QLabel;
class QScrollArea;
class QToolBar;
class QVBoxLayout;
class QPushButton;
class QToolButton;

namespace corvanel {

class ExplanationRequest;
class FollowUpThread;
class FollowUpField;
class FrameAnimation;
class MarkdownBlock;

class ExplanationDetailView : public QWidget {
    Q_OBJECT
public:
    ExplanationDetailView(const AppContext& context, const LearningExplanationInput& input, const QString& title,
                          const QString& languageCode, bool isTranscribing, QWidget* parent = nullptr);
    ~ExplanationDetailView() override;

    // Registers the view with ViewFactories (and the input's QVariant type).
    static void registerView();
    // The longest source text shown; longer ones are cut with "…" (copies are whole).
    static constexpr int kShownSourceLength = 4000;

    ExplanationRequest& request() const { return *request_; }
    FollowUpThread& followUps() const { return *thread_; }
    QScrollArea* scrollArea() const { return scroll_; }

    void copySourceText();
    void copyExplanationText();
    // Stores the Learning pane and opens the preferences window.
    void openLearningPreferences();

    QSize sizeHint() const override { return {720, 640}; }
    QSize minimumSizeHint() const override { return {620, 520}; }

protected:
    // Escape closes the window, as it does a sheet; fields pass it on.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildToolbar();
    void buildSections();
    void updateFromRequest(int changes);
    void updateExplanationSection();
    void updateKeyPhrases(const QStringList& phrases);
    void updateGateNotice();
    void resetTurns();
    void addTurnRow(int index);
    void updateTurnRow(int index);
    void removeTurnRow(int index);
    void updateField();
    void sendFollowUp();
    // Keeps the question field in view: animated when a turn came, at once while an answer grows.
    void keepFieldInView(bool animated);

    AppContext context_;
    ThemeTokens tokens_;
    ExplanationRequest* request_ = nullptr;
    FollowUpThread* thread_ = nullptr;

    QToolBar* toolbar_ = nullptr;
    QAction* copySourceAction_ = nullptr;
    QAction* copyExplanationAction_ = nullptr;
    QAction* regenerateAction_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;

    MarkdownBlock* explanationBlock_ = nullptr;
    QWidget* explanationCopy_ = nullptr;
    QWidget* explanationLoading_ = nullptr;
    QWidget* gateNotice_ = nullptr;
    QWidget* explanationFailure_ = nullptr;
    QLabel* explanationFailureText_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QWidget* contextSection_ = nullptr;
    MarkdownBlock* contextBlock_ = nullptr;
    QWidget* phrasesSection_ = nullptr;
    QVBoxLayout* phrasesLayout_ = nullptr;
    QStringList shownPhrases_;
    QWidget* errorSection_ = nullptr;
    QLabel* errorText_ = nullptr;
    QLabel* answerCut_ = nullptr;
    QPushButton* errorRetry_ = nullptr;
    QWidget* followUpSection_ = nullptr;
    QVBoxLayout* turnsLayout_ = nullptr;
    QList<QWidget*> turnRows_;
    QWidget* inputRow_ = nullptr;
    FollowUpField* field_ = nullptr;
    QToolButton* sendButton_ = nullptr;
    std::unique_ptr<FrameAnimation> scrollAnimation_;
};

}  // namespace corvanel
