/*
 * Builds a two-button warning box, opens it without blocking and hands it back while the question
 * is still unanswered. The answer comes later through the box's click signal, which runs the
 * callback for the destructive button alone. That button carries an object name, and the lookup
 * function finds it again by that name.
 */
#include "ui/kit/DestructiveConfirmation.h"

#include "model/LocalizationManager.h"

#include <QMessageBox>
#include <QPushButton>

namespace corvanel {

QMessageBox* askBeforeDestroying(QWidget* parent, const DestructiveQuestion& question,
                                 std::function<void()> confirmed) {
    auto* box = new QMessageBox(QMessageBox::Warning, question.title, question.message, QMessageBox::NoButton, parent);
    // Markup in a title typed by the user, such as "<b>", is shown as written instead of being
    // parsed.
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QString cancelText = question.cancelText.isEmpty()
                                   ? LocalizationManager::shared().localizedString(QStringLiteral("common.cancel"))
                                   : question.cancelText;
    QPushButton* cancel = box->addButton(cancelText, QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDestructive"));
    QPushButton* yes = box->addButton(question.confirmText, QMessageBox::DestructiveRole);
    yes->setObjectName(QStringLiteral("confirmDestructive"));
    // Return on the opened box must not destroy: the safe answer holds the
    // default and the focus (Tab to the other button, then Return or Space).
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The box is also the connection's context, so the callback is let go with it. An empty
    // callback is allowed and the click then just closes the box.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [yes, confirmed = std::move(confirmed)](QAbstractButton* b) {
        if (b == yes && confirmed)
            confirmed();
    });
    box->open();
    return box;
}

QPushButton* destructiveButton(const QMessageBox* box) {
    // Gives null for a null box and for one without a button of this name.
    return box ? box->findChild<QPushButton*>(QStringLiteral("confirmDestructive")) : nullptr;
}

}  // namespace corvanel
