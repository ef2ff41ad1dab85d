/*
 * Builds the modal form that asks for a playlist name and hands the answer to a callback. The
 * constructor lays out the widgets and ties the confirm button's enabled state to the field; ask()
 * makes the dialog, connects the callback and opens it without blocking. chosenName() is the one
 * rule for a usable name, and the button state, the accept check and the callback go through it.
 */
#include "ui/library/PlaylistNameDialog.h"

#include "model/LocalizationManager.h"
#include "ui/kit/ThemeTokens.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanel {

namespace {
QString text(const char* key) { return LocalizationManager::shared().localizedString(QLatin1String(key)); }
}  // namespace

PlaylistNameDialog::PlaylistNameDialog(const Question& question, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("playlistNameDialog"));
    setWindowTitle(question.title);
    setAccessibleName(question.title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(10);
    auto* heading = new QLabel(question.title, this);
    // QLabel guesses the format by default, so a title holding markup such as <b> would be
    // rendered instead of shown as typed.
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(ThemeTokens::systemFont(13, QFont::DemiBold));
    column->addWidget(heading);
    message_ = new QLabel(question.message, this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    column->addWidget(message_);
    field_ = new QLineEdit(question.name, this);
    field_->setPlaceholderText(text("playlist.alert.newPlaylist.placeholder"));
    field_->setAccessibleName(field_->placeholderText());
    // Set after the starting text, which is cut too: a 1,200-character name keeps its first 1,000.
    field_->setMaxLength(1000);
    field_->setMinimumWidth(260);
    column->addWidget(field_);
    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(text("common.cancel"), QDialogButtonBox::RejectRole);
    cancel_->setObjectName(QStringLiteral("cancelName"));
    confirm_ = buttons->addButton(question.confirmText.isEmpty() ? text("common.create") : question.confirmText,
                                  QDialogButtonBox::AcceptRole);
    confirm_->setObjectName(QStringLiteral("confirmName"));
    // Return in the field answers the confirm button, and only while it can.
    cancel_->setAutoDefault(false);
    confirm_->setAutoDefault(false);
    confirm_->setDefault(true);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Accepting checks the name again, so a blank one keeps the dialog open whatever the button's
    // state.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (!chosenName().isEmpty())
            accept();
    });
    const auto follow = [this] { confirm_->setEnabled(!chosenName().isEmpty()); };
    connect(field_, &QLineEdit::textChanged, this, follow);
    // The starting text was set before the signal was connected, so the button needs this first
    // run: an empty or blank name opens with it disabled.
    follow();
    field_->setFocus();
}

PlaylistNameDialog* PlaylistNameDialog::ask(QWidget* parent, const Question& question,
                                            std::function<void(const QString&)> chosen) {
    auto* dialog = new PlaylistNameDialog(question, parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is the connection's context, so the callback goes away with it. The name is read
    // while the dialog still exists, because WA_DeleteOnClose destroys it after closing.
    connect(dialog, &QDialog::accepted, dialog, [dialog, chosen = std::move(chosen)] {
        const QString name = dialog->chosenName();
        if (!name.isEmpty() && chosen)
            chosen(name);
    });
    // open() returns at once; the name arrives later through the accepted signal.
    dialog->open();
    return dialog;
}

QString PlaylistNameDialog::message() const { return message_->text(); }

// QString::trimmed takes every Unicode space and line separator too.
QString PlaylistNameDialog::chosenName() const { return field_->text().trimmed(); }

}  // namespace corvanel
