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

    virtual ~FileDialogs() = default;
    // `extensions` without dots ("lrc"); empty allows any file.
    virtual void openFile(QWidget* parent, const QString& message, const QStringList& extensions, Answer answer) = 0;
    virtual void saveFile(QWidget* parent, const QString& message, const QString& proposedName,
                          const QStringList& extensions, Answer answer) = 0;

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
};

}  // namespace corvanel
