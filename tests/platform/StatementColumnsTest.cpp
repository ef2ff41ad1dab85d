// A column's value as each reader gives it: absent (NULL) and empty stay
// apart, for text and blob alike, whatever the stored type.
#include "platform/store/Database.h"

#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(StatementColumns, AbsentEmptyAndValuesForEveryReader) {
    QTemporaryDir dir;
    StoreError error;
    auto db = Database::open(dir.filePath(QStringLiteral("columns.sqlite")), &error);
    ASSERT_TRUE(db) << error.description().toStdString();
    // Each row is an SQL expression with what the readers must return. Text that isn't a number
    // reads as 0.0, and NULL reads as NaN.
    const struct {
        const char* expression;
        bool absent;
        QByteArray bytes;
        double number;
    } cases[] = {
        {"NULL", true, {}, NAN},
        {"''", false, "", 0.0},
        {"x''", false, "", 0.0},
        {"CAST('' AS BLOB)", false, "", 0.0},
        {"'word'", false, "word", 0.0},
        {"x'00FF'", false, QByteArray("\0\xFF", 2), 0.0},
        {"0", false, "0", 0.0},
        {"0.0", false, "0.0", 0.0},
        {"-2.5", false, "-2.5", -2.5},
        {"42", false, "42", 42.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // A fresh statement for each reader: a reader may convert the value in place.
        const QString sql = QStringLiteral("SELECT ") + QLatin1String(c.expression);
        {
            Statement s = db->prepare(sql);
            ASSERT_TRUE(s.step());
            EXPECT_EQ(s.isNull(0), c.absent);
            const QByteArrayView bytes = s.bytesAt(0);
            // An empty value must still have a non-null pointer, since that is all that separates
            // it from NULL in a view.
            EXPECT_EQ(bytes.data() == nullptr, c.absent);
            EXPECT_EQ(bytes.toByteArray(), c.bytes);
        }
        {
            Statement s = db->prepare(sql);
            ASSERT_TRUE(s.step());
            const QByteArray blob = s.blobAt(0);
            // Comparing contents can't tell a null array from an empty one, so null is checked on
            // its own.
            EXPECT_EQ(blob.isNull(), c.absent);
            EXPECT_EQ(blob, c.bytes);
        }
        {
            Statement s = db->prepare(sql);
            ASSERT_TRUE(s.step());
            const QString text = s.textAt(0);
            EXPECT_EQ(text.isNull(), c.absent);
            // The expected bytes take the same way through UTF-8. In x'00FF' the byte FF isn't
            // valid and becomes the replacement character on both sides, while the leading zero
            // must not cut the text short.
            EXPECT_EQ(text.toUtf8(), c.absent ? QByteArray() : QString::fromUtf8(c.bytes).toUtf8());
        }
        {
            Statement s = db->prepare(sql);
            ASSERT_TRUE(s.step());
            const double number = s.doubleAt(0);
            // NaN is unequal even to itself, so it needs its own check.
            if (c.absent)
                EXPECT_TRUE(std::isnan(number));
            else
                EXPECT_EQ(number, c.number);
        }
    }
}

}  // namespace
}  // namespace corvanel
