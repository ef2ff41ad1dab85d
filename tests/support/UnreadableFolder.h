#pragma once
// A folder that cannot be read or searched, also for root: its permission
// bits are cleared and, for root, the calling thread gives up the right to
// pass over them (threads it starts afterwards, such as a monitor's worker,
// inherit that). Both come back when it goes.

#include <QString>

namespace corvanel::test {

class UnreadableFolder {
public:
    explicit UnreadableFolder(QString path);
    ~UnreadableFolder();
    UnreadableFolder(const UnreadableFolder&) = delete;
    UnreadableFolder& operator=(const UnreadableFolder&) = delete;

    // Whether the folder really is out of reach now (false, with `whyNot`, when it is not).
    bool isUnreadable() const { return unreadable_; }
    const QString& whyNot() const { return whyNot_; }

private:
    QString path_;
    bool droppedBypass_ = false;
    bool unreadable_ = false;
    QString whyNot_;
};

}  // namespace corvanel::test
