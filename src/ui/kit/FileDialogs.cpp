#include "ui/kit/FileDialogs.h"

#include "model/TextDirection.h"

#include <QFileDialog>

namespace corvanel {

namespace {
std::unique_ptr<FileDialogs>& installed() {
    static std::unique_ptr<FileDialogs> dialogs;
    return dialogs;
}

void run(QFileDialog* dialog, FileDialogs::Answer answer) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    // One answer: the chosen path on accept, nothing on any other close.
    auto shared = std::make_shared<FileDialogs::Answer>(std::move(answer));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, shared](int result) {
        if (!*shared)
            return;
        auto reply = std::exchange(*shared, {});
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            reply(files.first());
        else
            reply(std::nullopt);
    });
    dialog->open();
}

// The patterns match either case (file names on Linux are case-sensitive);
// the list shows the plain extensions.
void setFilter(QFileDialog* dialog, const QStringList& extensions) {
    QStringList plain;
    for (const QString& e : extensions)
        plain << QStringLiteral("*.") + e.toLower();
    dialog->setOption(QFileDialog::HideNameFilterDetails, true);
    // "*.lrc" keeps its reading where the dialog reads right to left.
    dialog->setNameFilter(TextDirection::isolated(plain.join(u' '), dialog->layoutDirection()) + QStringLiteral(" (") +
                          FileDialogs::nameFilter(extensions) + QLatin1Char(')'));
}
}  // namespace

QString FileDialogs::nameFilter(const QStringList& extensions) {
    QStringList patterns;
    for (const QString& e : extensions) {
        QString pattern = QStringLiteral("*.");
        for (const QChar c : e) {
            if (c.isLetter() && c.toLower() != c.toUpper())
                pattern += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
            else if (c.isLetterOrNumber())
                pattern += c;
        }
        patterns << pattern;
    }
    return patterns.join(u' ');
}

FileDialogs& FileDialogs::shared() {
    if (!installed())
        installed() = std::make_unique<QtFileDialogs>();
    return *installed();
}

void FileDialogs::setShared(std::unique_ptr<FileDialogs> dialogs) { installed() = std::move(dialogs); }

void QtFileDialogs::openFile(QWidget* parent, const QString& message, const QStringList& extensions, Answer answer) {
    auto* dialog = new QFileDialog(parent, message);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!extensions.isEmpty())
        setFilter(dialog, extensions);
    run(dialog, std::move(answer));
}

void QtFileDialogs::saveFile(QWidget* parent, const QString& message, const QString& proposedName,
                             const QStringList& extensions, Answer answer) {
    auto* dialog = new QFileDialog(parent, message);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (!extensions.isEmpty()) {
        setFilter(dialog, extensions);
        dialog->setDefaultSuffix(extensions.first());
    }
    dialog->selectFile(proposedName);
    run(dialog, std::move(answer));
}

void FileDialogs::openFiles(QWidget*, const QString&, const QStringList&, ManyAnswer answer) { answer({}); }

void FileDialogs::chooseFolder(QWidget*, const QString&, Answer answer) { answer(std::nullopt); }

void QtFileDialogs::openFiles(QWidget* parent, const QString& message, const QStringList& extensions,
                              ManyAnswer answer) {
    auto* dialog = new QFileDialog(parent, message);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!extensions.isEmpty())
        setFilter(dialog, extensions);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    auto shared = std::make_shared<ManyAnswer>(std::move(answer));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, shared](int result) {
        if (!*shared)
            return;
        auto reply = std::exchange(*shared, {});
        reply(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}

void QtFileDialogs::chooseFolder(QWidget* parent, const QString& message, Answer answer) {
    auto* dialog = new QFileDialog(parent, message);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    run(dialog, std::move(answer));
}

}  // namespace corvanel
