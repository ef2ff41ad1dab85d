#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvanel {

// The one question that asks for a playlist's name: a message, a field with
// the "Playlist Name" placeholder, Cancel and a confirm button that stays
// disabled while the name, trimmed of white space and line breaks, is empty.
// Return in the field confirms only when it is enabled; Escape cancels.
// Window-modal; deletes itself when closed; never a nested event loop.
class PlaylistNameDialog : public QDialog {
    Q_OBJECT
public:
    struct Question {
        QString title;
        QString message;
        QString confirmText;  // empty: the interface language's "common.create"
        QString name;         // the field's starting text
    };

    // Opens the question; `chosen` runs with the trimmed, non-empty name.
    static PlaylistNameDialog* ask(QWidget* parent, const Question& question,
                                   std::function<void(const QString&)> chosen);

    QLineEdit* nameField() const { return field_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    QString message() const;
    // The name as it would be saved: trimmed; empty when it cannot be.
    QString chosenName() const;

private:
    PlaylistNameDialog(const Question& question, QWidget* parent);

    QLabel* message_;
    QLineEdit* field_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

}  // namespace corvanel
