// Lyric share cards: each template rendered at 1080 x 1350 with a photo-like
// cover beside plain text on a filled canvas, a toggle repainting the sheet's
// previews, and the PNG export with the main thread's stall meanwhile.
#include "BenchSupport.h"

#include "ui/kit/AppContext.h"
#include "ui/kit/FileDialogs.h"
#include "ui/share/ActivityShareSheet.h"
#include "ui/share/LyricImageShareView.h"
#include "ui/share/LyricSharePreviewHeader.h"
#include "ui/share/LyricShareLineModel.h"
#include "ui/share/ShareCardPreview.h"
#include "ui/share/ShareCardFonts.h"
#include "ui/share/ShareCardLayout.h"
#include "ui/share/ShareCardPainter.h"
#include "ui/stage/FittedText.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>

using namespace corvanel;
using namespace corvanel::bench;

namespace {

// Answers in place of real file dialogs, so the export never waits for a person. Both methods call
// the answer before they return: opening yields no choice, saving yields path. Set path before a
// save can be asked for.
class FixedDialogs : public FileDialogs {
public:
    QString path;
    void openFile(QWidget*, FilePanel, const QString&, const QStringList&, Answer answer) override {
        answer(std::nullopt);
    }
    void saveFile(QWidget*, FilePanel, const QString&, const QString&, const QStringList&, Answer answer) override {
        answer(path);
    }
};

// Builds lines l0 to l3, starting 4 s apart and lasting 3 s each, so l2 runs from 8 to 11. Each
// has a translation, which plainTextMs relies on when it dereferences translatedText without a
// check.
QList<LyricShareLine> fourLines() {
    QList<LyricShareLine> lines;
    const char* texts[] = {"Every light along the harbour", "Is a name I used to call", "Keep the tide beside you",
                           "Till the morning finds us all"};
    // The bound must match the number of entries in texts, which is indexed directly.
    for (int i = 0; i < 4; ++i)
        lines << LyricShareLine{QStringLiteral("l%1").arg(i), QString::fromLatin1(texts[i]),
                                QStringLiteral("港のすべての灯り %1").arg(i), i * 4.0, i * 4.0 + 3};
    return lines;
}

LyricShareCard makeCard(LyricShareTemplate t, const QImage& cover) {
    return LyricShareCard::make(t, QStringLiteral("Harbour Lights"), QStringLiteral("Mira Sol"),
                                QStringLiteral("Tides"), fourLines(), cover, QStringLiteral("Made with Kavio"),
                                QStringLiteral("en"));
}

// The same lines in the same fonts, plainly, on a filled canvas.
double plainTextMs(const LyricShareCard& card) {
    // Takes the typeface, weight and scale from the card's own style, so the baseline differs from
    // a rendered card in its ground and layout rather than in its fonts.
    const LyricPosterStyle style = card.style();
    QImage image(1080, 1350, QImage::Format_ARGB32_Premultiplied);
    // The canvas is allocated before the timer starts, so the time covers the fill, the text
    // fitting and the drawing, but not the allocation.
    QElapsedTimer timer;
    timer.start();
    image.fill(QColor(30, 30, 40));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::white);
    double y = 200;
    const double size = ShareCardLayout::baseLyricSize(card.lines.size()) * style.fontScale;
    for (const LyricShareLine& line : card.lines) {
        const FittedText text = FittedText::fit(
            line.text, ShareCardFonts::font(style.typeDesign, style.typeWeight, size, line.text, card.languageCode), 880, 3, 0.5);
        text.draw(p, QPointF(84, y));
        // Advances by the fitted height, so a line that wraps pushes the rest down: the
        // translation starts 6 px under its lyric and the next lyric 13 px under the translation.
        y += text.height() + 6;
        // The translation is set at half the lyric size but never below 23: a lyric at 60 gives
        // 30, one at 40 gives 23 rather than 20.
        const FittedText translation =
            FittedText::fit(*line.translatedText,
                            ShareCardFonts::font(style.typeDesign, QFont::Medium, std::max(23.0, size / 2),
                                                 *line.translatedText, card.languageCode),
                            880, 2, 0.55);
        translation.draw(p, QPointF(84, y));
        y += translation.height() + 13;
    }
    // The painter is ended before the clock is read, so whatever it still has to finish is
    // counted.
    p.end();
    return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    // Must run before QApplication is constructed, because the platform plugin is chosen there. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TempHome home;
    const QByteArray coverBytes = makeTexturedCover(11, 3000, 900, 420, 90, QColor(40, 90, 160));
    // Decoded and converted once up front, so no sample below includes reading the encoded cover.
    const QImage cover = QImage::fromData(coverBytes).convertToFormat(QImage::Format_RGB32);
    const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/share");
    QDir().mkpath(out);

    double worst = 0, text = 0;
    std::vector<double> textSamples;
    for (int i = 0; i < 9; ++i)
        textSamples.push_back(plainTextMs(makeCard(LyricShareTemplate::posterClassic, cover)));
    text = median(textSamples);
    // The sheet reduces its cover once, as it arrives: reported on its own.
    {
        std::vector<double> samples;
        for (int i = 0; i < 9; ++i) {
            // Emptied before each run and outside the timer; otherwise later runs could reuse the
            // first run's reduced cover and the median would show a cache hit.
            ShareCardPainter::clearCaches();
            QElapsedTimer timer;
            timer.start();
            ShareCardPainter::prepareCover(cover);
            samples.push_back(timer.nsecsElapsed() / 1e6);
        }
        report("share.render.cover_prepare_ms", median(samples));
        // And the first card of a sheet, the cover's reduction included.
        samples.clear();
        // Built outside the loop, so only rendering is timed and not the making of the card.
        const LyricShareCard first = makeCard(LyricShareTemplate::posterClassic, cover);
        for (int i = 0; i < 9; ++i) {
            // Also drops the reduced cover left by the loop above, so each of these renders has to
            // make it again.
            ShareCardPainter::clearCaches();
            QElapsedTimer timer;
            timer.start();
            ShareCardPainter::render(first);
            samples.push_back(timer.nsecsElapsed() / 1e6);
        }
        report("share.render.first_card_ms", median(samples));
    }
    for (LyricShareTemplate t : LyricShareTemplates::allCases()) {
        const LyricShareCard card = makeCard(t, cover);
        std::vector<double> samples;
        // Lives outside the loop so that the last render is still there to be saved once timing is
        // over.
        QImage image;
        for (int i = 0; i < 9; ++i) {
            // A template picked for the first time: its ground (the cover
            // scaled to its sizes, blurred, tinted) and sized covers are made
            // again each run, from the sheet's reduced cover.
            ShareCardPainter::clearGrounds();
            QElapsedTimer timer;
            timer.start();
            image = ShareCardPainter::render(card);
            samples.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double ms = median(samples);
        // Keeps the slowest template's median, not the slowest single run, so one disturbed sample
        // does not decide the reported maximum.
        worst = std::max(worst, ms);
        const QByteArray name = "share.render." + LyricShareTemplates::rawValue(t).toLatin1() + ".ms";
        report(name.constData(), ms);
        // Written after the samples are taken, so the PNG encoding stays out of the render times.
        // A later run overwrites the same file.
        image.save(out + u'/' + LyricShareTemplates::rawValue(t) + QStringLiteral(".png"));
    }
    report("share.render.text_ms", text);
    report("share.render.max_ms", worst);
    // The slowest template relative to plain text: 30 ms against 10 ms gives 3. A value of -1
    // means the baseline measured zero and there is no ratio.
    report("share.render.max_ratio", text > 0 ? worst / text : -1);

    // A toggle: the main preview and the twelve thumbnails repainted.
    {
        LyricSharePayload payload;
        payload.title = QStringLiteral("Harbour Lights");
        payload.artist = QStringLiteral("Mira Sol");
        payload.lines = fourLines();
        // Continues the ids and times from l4 to l39, making 40 lines in all. These have no
        // translation.
        for (int i = 4; i < 40; ++i)
            payload.lines << LyricShareLine{QStringLiteral("l%1").arg(i), QStringLiteral("More words %1").arg(i), {},
                                            i * 4.0, i * 4.0 + 3};
        LyricImageShareView view(AppContext::current(false), payload);
        view.resize(760, 760);
        view.show();
        // Lets the pending show and layout events run before the first sample.
        QCoreApplication::processEvents();
        std::vector<double> samples;
        // The first of the 21 runs is left out below, which leaves 20 samples without first-use
        // costs.
        for (int i = 0; i < 21; ++i) {
            QElapsedTimer timer;
            timer.start();
            // Cycles through l1, l2, l3 and back to l1, so each line is toggled again three runs
            // later and the selection keeps changing.
            view.lines().toggleLine(QStringLiteral("l%1").arg(1 + i % 3));
            const auto previews = view.header().previews();
            // Calls repaint rather than update, because repaint paints before it returns and so
            // falls inside the timer.
            for (int k = 0; k < previews.size(); ++k)
                if (k != 1)  // the collapsed header's preview is hidden while expanded
                    previews[k]->repaint();
            if (i > 0)
                samples.push_back(timer.nsecsElapsed() / 1e6);
        }
        report("share.toggle_previews.ms", median(samples));
    }

    // PNG export of posterClassic: encode and commit on the worker while the
    // main thread keeps turning.
    {
        auto dialogs = std::make_unique<FixedDialogs>();
        dialogs->path = home.path() + QStringLiteral("/card.png");
        // Copied before the move below, after which dialogs is null.
        const QString path = dialogs->path;
        FileDialogs::setShared(std::move(dialogs));
        // Rendered before the timers start, so the export figures hold no drawing.
        const QImage image = ShareCardPainter::render(makeCard(LyricShareTemplate::posterClassic, cover));
        QWidget anchor;
        anchor.show();
        // Declared before the sheet because its callback writes here by reference. Any outcome
        // sets it, so the wait below ends on whatever result is reported.
        bool done = false;
        ActivityShareSheet sheet(image, QStringLiteral("Harbour Lights"), &anchor, false,
                                 [](const QString& k) { return k; },
                                 [&](ActivityShareSheet::Outcome, const QString&) { done = true; });
        // Started before saveImage, so work that call does directly on the main thread counts as a
        // stall too.
        StallMeter stall;
        stall.start();
        QElapsedTimer timer;
        timer.start();
        sheet.saveImage();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        report("share.png.ms", timer.nsecsElapsed() / 1e6);
        report("share.export.max_stall_ms", stall.stop());
        report("share.png.kb", QFileInfo(path).size() / 1024.0);
        // Removes the fixed dialogs now that the export has reported its outcome.
        FileDialogs::setShared(nullptr);
    }
    return 0;
}
