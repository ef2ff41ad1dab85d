#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QPushButton;
class QWidget;

namespace corvanel {

// The question asked before something is destroyed (a song, a playlist, a
// cache): a window-modal warning whose Cancel is both the default and the
// escape button, so Return or Escape on the opened box destroys nothing; only
// choosing the destructive button runs `confirmed`. Plain text only. The box
// deletes itself when closed; no nested event loop.
struct DestructiveQuestion {
    QString title;
    QString message;
    QString confirmText;
    QString cancelText;  // empty: the interface language's "common.cancel"
};

QMessageBox* askBeforeDestroying(QWidget* parent, const DestructiveQuestion& question,
                                 std::function<void()> confirmed);

// The button that destroys, in a box made above.
QPushButton* destructiveButton(const QMessageBox* box);

}  // namespace corvanel
