/*
 * Finds the dictionary program, cleans the term and starts the program with it. open() returns
 * false before launching when the path or the cleaned word is empty. Both overrides live in
 * function-local statics, shared by the whole process.
 */
#include "ui/learning/DictionaryLookup.h"

#include "model/LocalizationManager.h"

#include <QProcess>
#include <QStandardPaths>

namespace corvanel {

namespace {

DictionaryLookup::Finder& finder() {
    static DictionaryLookup::Finder f;
    return f;
}

DictionaryLookup::Launcher& launcher() {
    static DictionaryLookup::Launcher l;
    return l;
}

}  // namespace

QString DictionaryLookup::program() {
    // A std::function that holds nothing tests false, so setFinder({}) brings back the search on
    // PATH.
    if (finder())
        return finder()();
    return QStandardPaths::findExecutable(QStringLiteral("goldendict"));
}

QString DictionaryLookup::sanitizedTerm(const QString& term) {
    QString t = term.trimmed();
    // Line breaks and other controls are no part of a word.
    t.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    while (t.startsWith(u'-'))
        t.remove(0, 1);
    t = t.trimmed();
    // Counted in UTF-16 units after the cleaning, so what was stripped doesn't use up the limit:
    // 1030 units lose the last six.
    if (t.size() > kMaximumTermLength)
        t.truncate(kMaximumTermLength);
    return t;
}

bool DictionaryLookup::open(const QString& term) {
    const QString path = program();
    const QString word = sanitizedTerm(term);
    if (path.isEmpty() || word.isEmpty())
        return false;
    if (launcher())
        return launcher()(path, {word});
    return QProcess::startDetached(path, {word});
}

QString DictionaryLookup::unavailableReason() {
    return LocalizationManager::shared().localizedString(QStringLiteral("ios.learning.dictionaryUnavailable"));
}

void DictionaryLookup::setFinder(Finder f) {
    finder() = std::move(f);
}

void DictionaryLookup::setLauncher(Launcher l) {
    launcher() = std::move(l);
}

}  // namespace corvanel
