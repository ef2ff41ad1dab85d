// Parsing and cleaning of two-hour subtitle and lyric files (2,000 cues
// each): what opening a lecture's subtitles costs.
#include "BenchSupport.h"

#include "lyrics/LyricsTextParser.h"
#include "transcription/SidecarSubtitleParser.h"
#include "transcription/SubtitleTextDecoder.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <unicode/ucnv.h>
#include <vector>

using namespace corvanel;

namespace {

// Shared by the generators, by the lower limit that measure() checks and by the rates, so these
// stay in step.
constexpr int kCues = 2000;
constexpr double kSpacing = 3.6;  // 2,000 cues over two hours

// Formats seconds as a cue time. 3723.5 s gives 01:02:03,500 with hours and a comma. Without hours
// the minutes are not wrapped at 60, so the same time with a dot gives 62:03.500.
QString clock(double t, QChar fractionSeparator, bool hours) {
    // The cast cuts off and does not round, so a product that falls just below a whole millisecond
    // prints one lower.
    const qint64 ms = qint64(t * 1000);
    QString s;
    if (hours)
        s += QString::number(ms / 3600000).rightJustified(2, u'0') + u':';
    s += QString::number(ms / 60000 % (hours ? 60 : 1000)).rightJustified(2, u'0') + u':' +
         QString::number(ms / 1000 % 60).rightJustified(2, u'0') + fractionSeparator +
         QString::number(ms % 1000).rightJustified(3, u'0');
    return s;
}

// Mostly plain lines; every fifth cue carries markup or references, every
// third has two lines, as real subtitles do.
QString cueText(int i) {
    QString text = QStringLiteral("Line %1 of the lecture, where the speaker explains a point").arg(i);
    if (i % 5 == 0)
        text = QStringLiteral("<i>Line %1</i> &amp; a <font color=\"#fff\">coloured</font> word").arg(i);
    // Must come after the markup case, which replaces the whole text and would throw the second
    // line away.
    if (i % 3 == 0)
        text += QStringLiteral("\nand a second line with more words in it");
    return text;
}

// Cues are numbered from 1 and last 3.0 s of the 3.6 s spacing, so they never overlap. The blank
// line after the text closes each cue.
QString srtText() {
    QString s;
    for (int i = 0; i < kCues; ++i)
        s += QString::number(i + 1) + u'\n' + clock(i * kSpacing, u',', true) + QStringLiteral(" --> ") +
             clock(i * kSpacing + 3.0, u',', true) + u'\n' + cueText(i) + QStringLiteral("\n\n");
    return s;
}

// The NOTE block and the settings behind each time range are not spoken text; they make the parser
// deal with the parts of the format that carry no line.
QString vttText() {
    QString s = QStringLiteral("WEBVTT\n\nNOTE generated\n\n");
    for (int i = 0; i < kCues; ++i)
        s += clock(i * kSpacing, u'.', true) + QStringLiteral(" --> ") + clock(i * kSpacing + 3.0, u'.', true) +
             QStringLiteral(" align:start position:10%\n") + cueText(i) + QStringLiteral("\n\n");
    return s;
}

QString lrcText() {
    QString s = QStringLiteral("[ti:Lecture]\n[ar:Speaker]\n");
    for (int i = 0; i < kCues; ++i) {
        // Dropping the last digit leaves hundredths of a second: cue 5 starts at 18 s and gets
        // [00:18.00]. The last cue starts at 7196.4 s and gets [119:56.40], which is why the
        // minutes must be able to pass 60.
        const QString tag = u'[' + clock(i * kSpacing, u'.', false).chopped(1) + u']';
        // The tag covers one line of the file, so a two-line cue is joined with a space; its
        // second line would otherwise stand there without a time.
        s += tag + cueText(i).replace(u'\n', u' ') + u'\n';
        // Every fourth cue gets a second line under the same tag, which adds 500 lines that share
        // their time with another.
        if (i % 4 == 0)
            s += tag + QStringLiteral("[tr]Traduction de la ligne %1\n").arg(i);
    }
    return s;
}

// A two-hour SubRip file of Japanese lines in Shift-JIS, as old releases are.
QByteArray shiftJisSrt() {
    const QStringList sentences = QString::fromUtf8(
                                      "今日はとても良い天気ですね。|明日は雨が降るかもしれません。|"
                                      "私たちは公園に行きました。|子供たちは楽しそうに遊んでいます。|"
                                      "駅の近くに新しい店ができました。|この映画はとても面白かったです。")
                                      .split(u'|');
    QString s;
    for (int i = 0; i < kCues; ++i)
        s += QString::number(i + 1) + u'\n' + clock(i * kSpacing, u',', true) + QStringLiteral(" --> ") +
             clock(i * kSpacing + 3.0, u',', true) + u'\n' + sentences[i % sentences.size()] + u'\n' +
             sentences[(i + 1) % sentences.size()] + QStringLiteral("\n\n");
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("Shift_JIS", &status);
    // Shift-JIS needs at most two bytes for a character here, so three bytes for each UTF-16 unit
    // leave room to spare. The memory is uninitialized, and the part that was not written has to
    // be cut off below.
    QByteArray out(s.size() * 3, Qt::Uninitialized);
    // ICU calls return at once when `status` already holds an error, so a failed open passes
    // through here without a converter being used.
    const int32_t n = ucnv_fromUChars(converter, out.data(), int32_t(out.size()),
                                      reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()), &status);
    ucnv_close(converter);
    out.truncate(U_SUCCESS(status) ? n : 0);
    return out;
}

// Median of `rounds` runs of `fn`, in milliseconds.
template <class Fn>
double medianMs(int rounds, Fn fn) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// `parse` returns the number of lines that it found. A count below the number of cues gives a
// warning on stderr, and the figures are still reported, so read both streams.
void measure(const char* name, const char* rateName, int rounds, const std::function<qsizetype()>& parse) {
    const qsizetype lines = parse();  // warm: patterns compiled, caches filled
    if (lines < kCues)
        std::fprintf(stderr, "%s: only %lld lines\n", name, static_cast<long long>(lines));
    const double ms = medianMs(rounds, parse);
    bench::report(name, ms);
    // Counts cues and not parsed lines, so the formats can be compared: 20 ms gives 2,000 / 0.02 =
    // 100,000 cues per second.
    bench::report(rateName, kCues / (ms / 1000.0));
}

}  // namespace

int main(int argc, char** argv) {
    bench::TempHome home;
    QCoreApplication app(argc, argv);
    // Built once, before the first timing, so making the text is not measured.
    const QString srt = srtText(), vtt = vttText(), lrc = lrcText();
    // An odd number, so the element at index 15 is the true median.
    constexpr int rounds = 31;

    measure("timedtext.srt_2h.ms", "timedtext.srt_2h.cues_per_s", rounds,
            [&] { return SidecarSubtitleParser::parseSubtitleFileText(srt, QStringLiteral("srt")).size(); });
    measure("timedtext.vtt_2h.ms", "timedtext.vtt_2h.cues_per_s", rounds,
            [&] { return SidecarSubtitleParser::parseSubtitleFileText(vtt, QStringLiteral("vtt")).size(); });
    measure("timedtext.lrc_2h.ms", "timedtext.lrc_2h.cues_per_s", rounds,
            [&] { return SidecarSubtitleParser::parseSubtitleFileText(lrc, QStringLiteral("lrc")).size(); });
    // The same LRC text read back as a lyrics document (the cache's reader).
    measure("timedtext.lrc_2h_lyrics.ms", "timedtext.lrc_2h_lyrics.cues_per_s", rounds, [&] {
        return LyricsTextParser::parseLyricsText(lrc, QStringLiteral("Local Cache"), QStringLiteral("id")).lines.size();
    });
    // The SubRip file read from bytes with encoding detection on, against
    // decoding it as UTF-8 straight away: detection must cost at most 10 %.
    const QByteArray srtBytes = srt.toUtf8();
    std::vector<double> detected, plain;
    // Both ways start from the same bytes and take turns in each round, so the ratio shows the
    // decoding step and not a change in the machine's speed between two series.
    for (int r = 0; r < rounds; ++r) {
        // With one round, medianMs is a plain stopwatch for a single call.
        plain.push_back(medianMs(1, [&] {
            return SidecarSubtitleParser::parseSubtitleFileText(QString::fromUtf8(srtBytes), QStringLiteral("srt")).size();
        }));
        detected.push_back(medianMs(1, [&] {
            return SidecarSubtitleParser::parseSubtitleFileText(decodeSubtitleBytes(srtBytes).value_or(QString()),
                                                                QStringLiteral("srt"))
                .size();
        }));
    }
    std::sort(detected.begin(), detected.end());
    std::sort(plain.begin(), plain.end());
    // A ratio of medians: 22 ms against 20 ms gives 1.10, the limit named above.
    bench::report("timedtext.srt_2h_detect.ratio", detected[detected.size() / 2] / plain[plain.size() / 2]);
    // Detecting the legacy encoding and decoding the whole file.
    const QByteArray sjis = shiftJisSrt();
    const auto decodeSjis = [&] { return decodeSubtitleBytes(sjis).value_or(QString()).size(); };
    // A character takes at most two bytes in Shift-JIS, so a proper decoding has at least half as
    // many characters as there are bytes. This call also runs the decoder once before it is timed.
    if (decodeSjis() < sjis.size() / 2)
        std::fprintf(stderr, "timedtext.detect_legacy: not decoded\n");
    bench::report("timedtext.detect_legacy.ms", medianMs(rounds, decodeSjis));
    // A peak covers the whole life of the process, so it is read last, after each measurement has
    // run.
    bench::report("timedtext.peak_rss_kib", double(bench::peakRssKiB()));
    return 0;
}
