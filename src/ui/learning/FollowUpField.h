#pragma once
// The question field of the follow-up section: plain text, one to four lines
// high (it scrolls past four), Return sends and Shift+Return breaks the line.

#include <QPlainTextEdit>

namespace corvanel {

class FollowUpField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaximumLines = 4;

    explicit FollowUpField(QWidget* parent = nullptr);
    // The number of lines the field is high (1 to 4).
    int shownLines() const { return shownLines_; }

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
    int shownLines_ = 1;
};

}  // namespace corvanel
