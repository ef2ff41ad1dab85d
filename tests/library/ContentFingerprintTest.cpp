/*
 * Checks the fingerprint of a file, the text "v1:size:digest" with a SHA-256 over at most the
 * first 262144 bytes. The tests write files with known bytes into a temporary folder and compute
 * the expected digest on their own. They show that name and folder play no part, and that two
 * files of equal size which differ only later get the same value. Whatever is not a readable local
 * file with content gives no fingerprint.
 */
#include "library/ContentFingerprint.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace corvanel;

namespace {

class ContentFingerprintTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        // `name` may contain folders, such as "a/song.mp3". The file is closed, and so flushed,
        // when `f` goes out of scope at the return.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Repeatable bytes that depend on the position: index 10 gives 310 + 1 = 311, cut to 55.
    static QByteArray pattern(qint64 size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 31 + i / 7) & 0xFF);
        return bytes;
    }
    static QString sha256(const QByteArray& bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
};

TEST_F(ContentFingerprintTest, SizeAndDigestOfTheFirst256KiB) {
    struct Case {
        qint64 size;
        qint64 hashed;
    };
    // 262144 is the last size hashed in full. One byte more changes the size field but adds
    // nothing to the hashed part.
    for (const Case c : {Case{1, 1}, Case{1000, 1000}, Case{262144, 262144}, Case{262145, 262144},
                         Case{10 * 1024 * 1024, 262144}}) {
        const QByteArray bytes = pattern(c.size);
        const QString path = write(QStringLiteral("f%1.bin").arg(c.size), bytes);
        EXPECT_EQ(ContentFingerprint::compute(QUrl::fromLocalFile(path)),
                  QStringLiteral("v1:%1:%2").arg(c.size).arg(sha256(bytes.left(c.hashed))))
            << c.size;
    }
}

TEST_F(ContentFingerprintTest, CopiesUnderOtherNamesAndFoldersAgree) {
    const QByteArray bytes = pattern(300000);
    const auto a = ContentFingerprint::compute(QUrl::fromLocalFile(write(QStringLiteral("a/song.mp3"), bytes)));
    const auto b = ContentFingerprint::compute(QUrl::fromLocalFile(write(QStringLiteral("b/other name.mp3"), bytes)));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    // A difference past the first 256 KiB is not seen.
    QByteArray later = bytes;
    // Flips the last byte and keeps the size, so neither field changes.
    later[299999] = char(~later[299999]);
    EXPECT_EQ(ContentFingerprint::compute(QUrl::fromLocalFile(write(QStringLiteral("c.mp3"), later))), a);
}

TEST_F(ContentFingerprintTest, NothingForWhatIsNotAReadableNonEmptyFile) {
    const QString fifo = dir.path() + QStringLiteral("/pipe.mp3");
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString loop = dir.path() + QStringLiteral("/loop.mp3");
    ASSERT_TRUE(QFile::link(loop, loop));
    const std::vector<std::pair<const char*, QUrl>> cases = {
        {"empty file", QUrl::fromLocalFile(write(QStringLiteral("empty.mp3"), {}))},
        {"missing file", QUrl::fromLocalFile(dir.path() + QStringLiteral("/nope.mp3"))},
        {"folder", QUrl::fromLocalFile(dir.path())},
        {"FIFO (must not block)", QUrl::fromLocalFile(fifo)},
        {"symbolic link loop", QUrl::fromLocalFile(loop)},
        {"remote URL", QUrl(QStringLiteral("https://example.com/song.mp3"))},
    };
    for (const auto& [name, url] : cases)
        EXPECT_FALSE(ContentFingerprint::compute(url)) << name;
}

}  // namespace
