/*
 * Sends each line to an installed sink or, if its category admits its level, to standard output.
 * print() takes the category from the caller's path through categoryOf() and the level from the
 * line's opening through levelOf(), so callers state neither. One mutex covers both the sink and
 * the output.
 */
#include "platform/notify/Console.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <array>
#include <cstdio>
#include <utility>

namespace corvanel {
namespace {

// Quiet by default: only warnings and errors reach a plain start's console.
Q_LOGGING_CATEGORY(platformLines, "kavio.platform", QtWarningMsg)
Q_LOGGING_CATEGORY(modelLines, "kavio.model", QtWarningMsg)
Q_LOGGING_CATEGORY(libraryLines, "kavio.library", QtWarningMsg)
Q_LOGGING_CATEGORY(playbackLines, "kavio.playback", QtWarningMsg)
Q_LOGGING_CATEGORY(playerLines, "kavio.player", QtWarningMsg)
Q_LOGGING_CATEGORY(lyricsLines, "kavio.lyrics", QtWarningMsg)
Q_LOGGING_CATEGORY(transcriptionLines, "kavio.transcription", QtWarningMsg)
Q_LOGGING_CATEGORY(aiLines, "kavio.ai", QtWarningMsg)
Q_LOGGING_CATEGORY(learningLines, "kavio.learning", QtWarningMsg)
Q_LOGGING_CATEGORY(podcastsLines, "kavio.podcasts", QtWarningMsg)
Q_LOGGING_CATEGORY(webLines, "kavio.web", QtWarningMsg)
Q_LOGGING_CATEGORY(stageLines, "kavio.stage", QtWarningMsg)
Q_LOGGING_CATEGORY(djLines, "kavio.dj", QtWarningMsg)
Q_LOGGING_CATEGORY(appLines, "kavio.app", QtWarningMsg)
Q_LOGGING_CATEGORY(uiLines, "kavio.ui", QtWarningMsg)

using CategoryFunction = const QLoggingCategory& (*)();
// Names are folders directly under src/. A folder without an entry here falls back to appLines.
constexpr std::array<std::pair<std::string_view, CategoryFunction>, 15> kFolders{{
    {"platform", &platformLines},
    {"model", &modelLines},
    {"library", &libraryLines},
    {"playback", &playbackLines},
    {"player", &playerLines},
    {"lyrics", &lyricsLines},
    {"transcription", &transcriptionLines},
    {"ai", &aiLines},
    {"learning", &learningLines},
    {"podcasts", &podcastsLines},
    {"web", &webLines},
    {"stage", &stageLines},
    {"dj", &djLines},
    {"app", &appLines},
    {"ui", &uiLines},
}};

// Built on first use, so printing during static initialisation works too.
Console::Sink& sink() {
    static Console::Sink s;
    return s;
}
QMutex& outputMutex() {
    static QMutex m;
    return m;
}

bool isEnabled(const QLoggingCategory& category, QtMsgType level) {
    switch (level) {
    case QtCriticalMsg:
        return category.isCriticalEnabled();
    case QtWarningMsg:
        return category.isWarningEnabled();
    default:
        return category.isInfoEnabled();
    }
}

}  // namespace

const QLoggingCategory& Console::categoryOf(std::string_view sourceFile) {
    // The path is as the compiler was given it: absolute, or relative to the
    // build folder ("../src/player/PlayerManager.cpp").
    size_t at = sourceFile.rfind("/src/");
    // The last "/src/" counts, so a checkout that itself lies below some src folder still
    // resolves.
    if (at != std::string_view::npos)
        at += 5;
    else if (sourceFile.starts_with("src/"))
        at = 4;
    else
        return appLines();
    // For "../src/player/PlayerManager.cpp", at is 2 + 5 = 7, which leaves
    // "player/PlayerManager.cpp" and the folder "player".
    const std::string_view rest = sourceFile.substr(at);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return appLines();  // src/main.cpp
    const std::string_view folder = rest.substr(0, slash);
    for (const auto& [name, category] : kFolders)
        if (name == folder)
            return category();
    return appLines();
}

QtMsgType Console::levelOf(const QString& line) {
    // Exactly one word may precede "error: ": "Lyrics error: timeout" matches, "An unknown error:
    // x" does not.
    static const QRegularExpression serviceError(QStringLiteral("^\\S+ error: "));
    const QString text = line.trimmed();
    if (text.startsWith(u"❌"))
        return QtCriticalMsg;
    // The bare sign also matches when a variation selector follows it, as in "⚠️".
    if (text.startsWith(u"⚠") || text.startsWith(u"Failed ") || serviceError.match(text).hasMatch())
        return QtWarningMsg;
    return QtInfoMsg;
}

void Console::print(const QString& line, const char* sourceFile) {
    QMutexLocker lock(&outputMutex());
    // The sink runs with the lock held, and QMutex is not recursive: a sink must not call print()
    // or setSink().
    if (sink()) {
        sink()(line);
        return;
    }
    if (!isEnabled(categoryOf(sourceFile ? sourceFile : ""), levelOf(line)))
        return;
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    // Shows the line at once, even when standard output is a pipe and would be buffered.
    std::fflush(stdout);
}

void Console::setSink(Sink s) {
    QMutexLocker lock(&outputMutex());
    sink() = std::move(s);
}

}  // namespace corvanel
