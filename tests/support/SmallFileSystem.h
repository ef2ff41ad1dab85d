#pragma once
// A tiny file system mounted for one test, to make a disk run full: tmpfs, or
// ext4 with 1 KiB blocks on a loop device (blocks smaller than a memory
// page). Needs root; `isMounted()` is false otherwise and the test skips.

#include <QString>
#include <QTemporaryDir>

namespace corvanel::test {

class SmallFileSystem {
public:
    enum class Kind { tmpfs, ext4SmallBlocks };

    SmallFileSystem(Kind kind, int kibibytes);
    ~SmallFileSystem();  // unmounts
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isMounted() const { return mounted_; }
    QString path() const { return mountPoint_.path(); }
    QString whyNot() const { return whyNot_; }

    // Writes a filler file until the file system has no block left.
    void fill(const QString& name = QStringLiteral("filler")) const;

private:
    QTemporaryDir mountPoint_;
    QTemporaryDir imageDir_;
    bool mounted_ = false;
    QString whyNot_;
};

}  // namespace corvanel::test
