// Left-to-right runs inside Arabic texts (a time range in a window title, an
// address in an error message) keep their order when laid out right to left.
#include "model/LocalizationManager.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/learning/CompanionTranscriptLogic.h"

#include <QGlyphRun>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace Qt::Literals::StringLiterals;

namespace {

// Where the first character of `part` lands when `text` is one line of a
// right-to-left paragraph: the middle of its glyph.
double placed(const QString& text, const QString& part) {
    QTextLayout layout(text, ThemeTokens::systemFont(13));
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    const int at = int(text.indexOf(part));
    EXPECT_GE(at, 0) << part.toStdString();
    const QList<QGlyphRun> runs = layout.glyphRuns(at, 1);
    EXPECT_FALSE(runs.isEmpty()) << part.toStdString();
    return runs.isEmpty() ? 0.0 : runs.front().boundingRect().center().x();
}

// Each part stands left of the next one.
void expectLeftToRight(const QString& text, const QStringList& parts) {
    for (qsizetype i = 1; i < parts.size(); ++i)
        EXPECT_LT(placed(text, parts[i - 1]), placed(text, parts[i]))
            << parts[i - 1].toStdString() << " before " << parts[i].toStdString();
}

}  // namespace

TEST(RightToLeftText, TimeRangesAndAddressesReadLeftToRightInArabic) {
    // An explanation window's title for 00:12-00:15.
    const QString title = CompanionTranscriptLogic::explanationTitle(u"شرح هذا السطر"_s, 12, 15);
    expectLeftToRight(title, {u"00:12"_s, u"00:15"_s});
    // An AI service's failure, composed in Arabic around its address.
    const QString address = u"http://127.0.0.1:8080/v1/chat/completions"_s;
    const QString message = LocalizationManager::fillPlaceholders(
        LocalizationManager::shared().localizedString(u"ios.aiSettings.errorHTTPStatus"_s, SupportedLanguage::arabic),
        {address, u"404"_s});
    expectLeftToRight(message, {u"http"_s, u"127"_s, u"8080"_s, u"v1"_s, u"chat"_s, u"completions"_s});
    // A range given as an argument keeps its order too.
    const QString ranged = LocalizationManager::fillPlaceholders(u"المقطع %@ هنا"_s, {u"00:12–00:15"_s});
    expectLeftToRight(ranged, {u"00:12"_s, u"00:15"_s});
}
