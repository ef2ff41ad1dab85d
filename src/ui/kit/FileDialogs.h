#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace corvanel {

// Open and save panels. Each runs without blocking and answers once: the
// chosen path, or nothing when cancelled. Tests install a double. Main thread.
class FileDialogs {
public:
    using Answer = std::function<void(std::optional<QString> path)>;
    // The chosen paths; empty when cancelled.
    using ManyAnswer = std::function<void(QStringList paths)>;

    virtual ~FileDialogs() = default;
    // `extensions` without dots ("lrc"); empty allows any file.
    virtual void openFile(QWidget* parent, const QString& message, const QStringList& extensions, Answer answer) = 0;
    virtual void saveFile(QWidget* parent, const QString& message, const QString& proposedName,
                          const QStringList& extensions, Answer answer) = 0;
    // Several files at once (imports). The base answers "cancelled".
    virtual void openFiles(QWidget* parent, const QString& message, const QStringList& extensions, ManyAnswer answer);
    // One folder. The base answers "cancelled".
    virtual void chooseFolder(QWidget* parent, const QString& message, Answer answer);

    // The dialog's filter for `extensions`, matching any letter case
    // ("*.[mM][pP]3"): the file dialog's own matching is case-sensitive.
    static QString nameFilter(const QStringList& extensions);

    static FileDialogs& shared();
    // None restores the Qt dialogs.
    static void setShared(std::unique_ptr<FileDialogs> dialogs);
};

// Non-modal QFileDialog windows.
class QtFileDialogs final : public FileDialogs {
public:
    void openFile(QWidget* parent, const QString& message, const QStringList& extensions, Answer answer) override;
    void saveFile(QWidget* parent, const QString& message, const QString& proposedName, const QStringList& extensions,
                  Answer answer) override;
    void openFiles(QWidget* parent, const QString& message, const QStringList& extensions, ManyAnswer answer) override;
    void chooseFolder(QWidget* parent, const QString& message, Answer answer) override;
};

}  // namespace corvanel
