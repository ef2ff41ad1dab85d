#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace corvanel {

// What a panel is for. A panel opens where the person last chose in a panel
// of the same kind, else in their own folder for what it holds.
enum class FilePanel {
    importMusic,    // music files to import: the Music folder
    importFolder,   // a folder of music to import: the Music folder
    lyricsFile,     // lyric and subtitle files, read or written: the Documents folder
    exportArchive,  // the lyrics archive: the Documents folder
    saveImage,      // a share card: the Pictures folder
    chooseImage,    // a cover picture: the Pictures folder
    speechModel,    // a speech model's folder: the Documents folder
};

// Where panels open, by kind. The choice is kept in the user defaults.
namespace FilePanelFolders {
// The user's folder for `panel` (XDG Music, Pictures or Documents).
QString userFolder(FilePanel panel);
// The folder last chosen in a panel of this kind while it exists, else the
// user's folder while it exists, else home.
QString startFolder(FilePanel panel);
// Keeps the folder of a chosen file (for a folder panel: the folder the
// chosen one lies in, so it shows again among its neighbours).
void remember(FilePanel panel, const QString& chosenPath);
}  // namespace FilePanelFolders

// Open and save panels. Each runs without blocking and answers once: the
// chosen path, or nothing when cancelled. Tests install a double. Main thread.
class FileDialogs {
public:
    using Answer = std::function<void(std::optional<QString> path)>;
    // The chosen paths; empty when cancelled.
    using ManyAnswer = std::function<void(QStringList paths)>;

    virtual ~FileDialogs() = default;
    // `extensions` without dots ("lrc"); empty allows any file.
    virtual void openFile(QWidget* parent, FilePanel panel, const QString& message, const QStringList& extensions,
                          Answer answer) = 0;
    virtual void saveFile(QWidget* parent, FilePanel panel, const QString& message, const QString& proposedName,
                          const QStringList& extensions, Answer answer) = 0;
    // Several files at once (imports). The base answers "cancelled".
    virtual void openFiles(QWidget* parent, FilePanel panel, const QString& message, const QStringList& extensions,
                           ManyAnswer answer);
    // One folder. The base answers "cancelled".
    virtual void chooseFolder(QWidget* parent, FilePanel panel, const QString& message, Answer answer);

    // The dialog's filter for `extensions`, matching any letter case
    // ("*.[mM][pP]3"): the file dialog's own matching is case-sensitive.
    static QString nameFilter(const QStringList& extensions);

    static FileDialogs& shared();
    // None restores the Qt dialogs.
    static void setShared(std::unique_ptr<FileDialogs> dialogs);
};

// Non-modal QFileDialog windows, opening where FilePanelFolders says and
// remembering what was chosen.
class QtFileDialogs final : public FileDialogs {
public:
    void openFile(QWidget* parent, FilePanel panel, const QString& message, const QStringList& extensions,
                  Answer answer) override;
    void saveFile(QWidget* parent, FilePanel panel, const QString& message, const QString& proposedName,
                  const QStringList& extensions, Answer answer) override;
    void openFiles(QWidget* parent, FilePanel panel, const QString& message, const QStringList& extensions,
                   ManyAnswer answer) override;
    void chooseFolder(QWidget* parent, FilePanel panel, const QString& message, Answer answer) override;
};

}  // namespace corvanel
