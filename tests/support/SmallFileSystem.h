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
    // Mounted on a folder of the test's own (which must exist).
    SmallFileSystem(Kind kind, int kibibytes, const QString& mountPoint);
    ~SmallFileSystem();  // unmounts
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isMounted() const { return mounted_; }
    QString path() const { return at_.isEmpty() ? mountPoint_.path() : at_; }
    QString whyNot() const { return whyNot_; }

    // The disk taken out and plugged in again: a tmpfs comes back empty (and
    // with a new device number), an ext4 image with what it held.
    bool unmount();
    bool mountAgain();

    // Writes a filler file until the file system has no block left.
    void fill(const QString& name = QStringLiteral("filler")) const;

private:
    bool mount();

    Kind kind_;
    int kibibytes_;
    QString at_;
    QTemporaryDir mountPoint_;
    QTemporaryDir imageDir_;
    bool mounted_ = false;
    QString whyNot_;
};

}  // namespace corvanel::test
