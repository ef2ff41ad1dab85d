/*
 * Shows file panels without blocking and delivers each result through a callback. Callers reach a
 * replaceable shared object, whose Qt version builds a dialog, sets its mode and filter, and opens
 * it. Each kind of panel has its own remembered folder in the user defaults: it is read when the
 * dialog is made and written when a choice is accepted. A dialog answers once, and closing it
 * without a choice counts as an answer too.
 */
#include "ui/kit/FileDialogs.h"

#include "model/TextDirection.h"
#include "platform/defaults/UserDefaults.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QStyle>
#include <QStandardPaths>

namespace corvanel {

namespace {
// A static inside a function is built on first use, so it does not depend on the order in which
// other statics are set up.
std::unique_ptr<FileDialogs>& installed() {
    static std::unique_ptr<FileDialogs> dialogs;
    return dialogs;
}

// These names become part of the stored keys; changing one loses the folder remembered under it.
QString panelName(FilePanel panel) {
    switch (panel) {
        case FilePanel::importMusic:
            return QStringLiteral("importMusic");
        case FilePanel::importFolder:
            return QStringLiteral("importFolder");
        case FilePanel::lyricsFile:
            return QStringLiteral("lyricsFile");
        case FilePanel::exportArchive:
            return QStringLiteral("exportArchive");
        case FilePanel::saveImage:
            return QStringLiteral("saveImage");
        case FilePanel::chooseImage:
            return QStringLiteral("chooseImage");
        case FilePanel::speechModel:
            return QStringLiteral("speechModel");
    }
    return QStringLiteral("other");
}

QString memoryKey(FilePanel panel) { return QStringLiteral("lastFilePanelFolder.") + panelName(panel); }

// Asked at the time of use, so a remembered folder that has since been deleted or unmounted is
// passed over.
bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

// Paths read left to right in every language: in a mirrored panel the
// folder field and the name field would put a path's slashes at the wrong
// ends. The rest of the panel (buttons, lists, places) stays mirrored.
void fitPanel(QFileDialog* dialog) {
    // The names looked up here are those of the child widgets in Qt's own dialog. Where a lookup
    // finds nothing, its adjustment is skipped.
    if (auto* folder = dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo"))) {
        folder->setLayoutDirection(Qt::LeftToRight);
        folder->view()->setLayoutDirection(Qt::LeftToRight);  // its list of parent folders
    }
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setLayoutDirection(Qt::LeftToRight);
    // The places list is as wide as its longest name, which is not cut.
    if (auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar")))
        places->setMinimumWidth(places->sizeHintForColumn(0) + 2 * places->frameWidth() +
                                places->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

// A panel made for `panel`, opening in its start folder.
QFileDialog* makeDialog(QWidget* parent, FilePanel panel, const QString& message) {
    // The message serves as the window's title.
    auto* dialog = new QFileDialog(parent, message);
    dialog->setDirectory(FilePanelFolders::startFolder(panel));
    fitPanel(dialog);
    return dialog;
}

// Opens the dialog for a single-path answer and returns at once. The dialog deletes itself on
// closing, so callers must not keep it.
void run(QFileDialog* dialog, FilePanel panel, FileDialogs::Answer answer) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    // One answer: the chosen path on accept, nothing on any other close.
    auto shared = std::make_shared<FileDialogs::Answer>(std::move(answer));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, panel, shared](int result) {
        if (!*shared)
            return;
        // The callback is emptied before it is called, so a second finish signal finds nothing to
        // run. It sits behind a shared pointer because the lambda could not change a captured
        // copy.
        auto reply = std::exchange(*shared, {});
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            // Remembered before the reply, so a panel opened from within the callback already
            // starts in this folder.
            FilePanelFolders::remember(panel, files.first());
            reply(files.first());
        } else {
            reply(std::nullopt);
        }
    });
    dialog->open();
}

// The patterns match either case (file names on Linux are case-sensitive);
// the list shows the plain extensions.
void setFilter(QFileDialog* dialog, const QStringList& extensions) {
    // For "lrc" and "txt" the filter becomes "*.lrc *.txt (*.[lL][rR][cC] *.[tT][xX][tT])". The
    // part in brackets does the matching, and the option below hides it from the list.
    QStringList plain;
    for (const QString& e : extensions)
        plain << QStringLiteral("*.") + e.toLower();
    dialog->setOption(QFileDialog::HideNameFilterDetails, true);
    // "*.lrc" keeps its reading where the dialog reads right to left.
    dialog->setNameFilter(TextDirection::isolated(plain.join(u' '), dialog->layoutDirection()) + QStringLiteral(" (") +
                          FileDialogs::nameFilter(extensions) + QLatin1Char(')'));
}
}  // namespace

// The usual place for each kind of panel, before anything has been remembered. The path may be
// empty or not exist, so the caller checks it.
QString FilePanelFolders::userFolder(FilePanel panel) {
    QStandardPaths::StandardLocation location = QStandardPaths::DocumentsLocation;
    switch (panel) {
        case FilePanel::importMusic:
        case FilePanel::importFolder:
            location = QStandardPaths::MusicLocation;
            break;
        case FilePanel::saveImage:
        case FilePanel::chooseImage:
            location = QStandardPaths::PicturesLocation;
            break;
        // These keep the Documents folder set above. They are listed rather than caught by a
        // default, which lets a compiler warn when a new panel has no case.
        case FilePanel::lyricsFile:
        case FilePanel::exportArchive:
        case FilePanel::speechModel:
            break;
    }
    return QStandardPaths::writableLocation(location);
}

// Tries the remembered folder, then the panel's usual one, and falls back to the home folder, so a
// lost folder never stops a panel from opening.
QString FilePanelFolders::startFolder(FilePanel panel) {
    if (const std::optional<QString> last = UserDefaults::standard().stringValue(memoryKey(panel));
        last && isFolder(*last))
        return *last;
    if (const QString own = userFolder(panel); isFolder(own))
        return own;
    return QDir::homePath();
}

void FilePanelFolders::remember(FilePanel panel, const QString& chosenPath) {
    if (chosenPath.isEmpty())
        return;
    // Takes the parent of what was chosen. For a file that is its folder; a chosen folder
    // "/music/rock" stores "/music", so the next panel opens where its neighbours can be seen.
    const QString folder = QFileInfo(chosenPath).absolutePath();
    if (isFolder(folder))
        UserDefaults::standard().setValue(memoryKey(panel), folder);
}

// Builds one pattern per extension, joined by spaces: "mp3" gives "*.[mM][pP]3". Letters without
// case and digits stand as they are, and other characters are left out, so an extension cannot
// bring in a wildcard of its own.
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

// Makes the Qt version on first use unless another has been installed.
FileDialogs& FileDialogs::shared() {
    if (!installed())
        installed() = std::make_unique<QtFileDialogs>();
    return *installed();
}

// The earlier object is destroyed here, so references taken from `shared()` before this call are
// no longer valid. Passing null brings the Qt version back at the next use.
void FileDialogs::setShared(std::unique_ptr<FileDialogs> dialogs) { installed() = std::move(dialogs); }

void QtFileDialogs::openFile(QWidget* parent, FilePanel panel, const QString& message, const QStringList& extensions,
                             Answer answer) {
    QFileDialog* dialog = makeDialog(parent, panel, message);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Without extensions no filter is set, and the panel lists every file.
    if (!extensions.isEmpty())
        setFilter(dialog, extensions);
    run(dialog, panel, std::move(answer));
}

void QtFileDialogs::saveFile(QWidget* parent, FilePanel panel, const QString& message, const QString& proposedName,
                             const QStringList& extensions, Answer answer) {
    QFileDialog* dialog = makeDialog(parent, panel, message);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (!extensions.isEmpty()) {
        setFilter(dialog, extensions);
        // Qt adds this suffix only to a name typed without one: with "png" first, "cover" is
        // returned as "cover.png". The first extension is therefore the default format.
        dialog->setDefaultSuffix(extensions.first());
    }
    // Comes after the start folder has been set, so a bare name is proposed in that folder.
    dialog->selectFile(proposedName);
    run(dialog, panel, std::move(answer));
}

// An implementation that does not override this answers with an empty list, the same as a
// cancelled panel. The answer runs before the call returns, unlike that of a real dialog.
void FileDialogs::openFiles(QWidget*, FilePanel, const QString&, const QStringList&, ManyAnswer answer) { answer({}); }

// As above, with no path as the answer.
void FileDialogs::chooseFolder(QWidget*, FilePanel, const QString&, Answer answer) { answer(std::nullopt); }

// Follows the same steps as `run`, but its callback takes a list, so it wires up the dialog
// itself.
void QtFileDialogs::openFiles(QWidget* parent, FilePanel panel, const QString& message, const QStringList& extensions,
                              ManyAnswer answer) {
    QFileDialog* dialog = makeDialog(parent, panel, message);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!extensions.isEmpty())
        setFilter(dialog, extensions);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    auto shared = std::make_shared<ManyAnswer>(std::move(answer));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, panel, shared](int result) {
        if (!*shared)
            return;
        auto reply = std::exchange(*shared, {});
        // Any close other than accept gives an empty list, which is the caller's only sign of a
        // cancel.
        const QStringList files = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
        // The first file alone decides the remembered folder; an empty list leaves the earlier one
        // in place.
        if (!files.isEmpty())
            FilePanelFolders::remember(panel, files.first());
        reply(files);
    });
    dialog->open();
}

void QtFileDialogs::chooseFolder(QWidget* parent, FilePanel panel, const QString& message, Answer answer) {
    QFileDialog* dialog = makeDialog(parent, panel, message);
    // Makes the panel choose a folder instead of a file; the option below also hides files from
    // the list.
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    run(dialog, panel, std::move(answer));
}

}  // namespace corvanel
