/*
 * Builds an ordered list of language tags from locale environment variables. Each name goes
 * through languageTagFromLocaleName, which cuts off modifier and charset, checks every subtag and
 * sets its case. Names that give no tag are skipped, and so are repeats. The variable reader is
 * passed in; systemPreferredLanguages supplies the process environment.
 */
#include "platform/text/PreferredLanguages.h"

#include <QtGlobal>

namespace corvanel {

using namespace Qt::StringLiterals;

namespace {

// Empty text passes this test and the two below, so callers check the length themselves.
bool isAsciiAlpha(QStringView text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')))
            return false;
    }
    return true;
}

bool isAsciiDigits(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    }
    return true;
}

bool isAsciiAlnum(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QStringView c = text.mid(i, 1);
        if (!isAsciiAlpha(c) && !isAsciiDigits(c))
            return false;
    }
    return true;
}

// Script subtag implied by a glibc locale modifier.
QString scriptFromModifier(QStringView modifier) {
    if (modifier.compare(u"latin", Qt::CaseInsensitive) == 0)
        return u"Latn"_s;
    if (modifier.compare(u"cyrillic", Qt::CaseInsensitive) == 0)
        return u"Cyrl"_s;
    // An unknown modifier is dropped without spoiling the name: "de_DE@euro" still gives "de-DE".
    return {};
}

}  // namespace

QString languageTagFromLocaleName(const QString& name) {
    QStringView text = QStringView(name).trimmed();
    QString script;
    // The modifier is cut before the charset because it comes last: in "sr_RS.UTF-8@latin" cutting
    // at the dot first would lose "latin".
    if (const qsizetype at = text.indexOf(u'@'); at >= 0) {
        script = scriptFromModifier(text.mid(at + 1));
        text = text.left(at);
    }
    if (const qsizetype dot = text.indexOf(u'.'); dot >= 0)
        text = text.left(dot);

    QStringList subtags;
    // `parts` holds views into this string, so it has to be a named variable that outlives them.
    const QString normalized = text.toString().replace(u'_', u'-');
    const QList<QStringView> parts = QStringView(normalized).split(u'-');
    if (parts.isEmpty())
        return {};
    const QStringView language = parts.first();
    // The minimum of two letters is what rejects "C", and "C.UTF-8" once its charset is gone.
    // "POSIX" is long enough to pass and needs the test below.
    if (language.size() < 2 || language.size() > 8 || !isAsciiAlpha(language))
        return {};
    if (language.compare(u"posix", Qt::CaseInsensitive) == 0)
        return {};
    subtags << language.toString().toLower();
    // The script goes straight after the language, ahead of the region, as BCP 47 orders them.
    if (!script.isEmpty())
        subtags << script;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QStringView part = parts[i];
        // One bad part rejects the whole name, including the empty part in "en__US".
        if (part.isEmpty() || part.size() > 8 || !isAsciiAlnum(part))
            return {};
        // Length and kind decide the case: four letters are a script ("Hans"), two letters or
        // three digits a region ("TW", "419"), and the rest is lower case ("valencia").
        if (part.size() == 4 && isAsciiAlpha(part))
            subtags << part.left(1).toString().toUpper() + part.mid(1).toString().toLower();
        else if ((part.size() == 2 && isAsciiAlpha(part)) || (part.size() == 3 && isAsciiDigits(part)))
            subtags << part.toString().toUpper();
        else
            subtags << part.toString().toLower();
    }
    return subtags.join(u'-');
}

QStringList preferredLanguagesFromEnvironment(const std::function<QByteArray(const char*)>& variable) {
    QStringList result;
    const auto add = [&result](const QString& name) {
        const QString tag = languageTagFromLocaleName(name);
        // Repeats are compared as finished tags and the first place wins: LANGUAGE "de:en" with
        // LANG "de_DE.UTF-8" gives de, en, de-DE.
        if (!tag.isEmpty() && !result.contains(tag))
            result << tag;
    };
    for (const QString& entry : QString::fromLocal8Bit(variable("LANGUAGE")).split(u':', Qt::SkipEmptyParts))
        add(entry);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = variable(name);
        // The first variable that is set ends the search even if it yields no tag, so LC_ALL=C
        // hides LANG.
        if (!value.isEmpty()) {
            add(QString::fromLocal8Bit(value));
            break;
        }
    }
    return result;
}

QStringList systemPreferredLanguages() {
    return preferredLanguagesFromEnvironment([](const char* name) { return qgetenv(name); });
}

}  // namespace corvanel
