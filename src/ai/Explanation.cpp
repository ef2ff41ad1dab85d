/*
 * Reads a model's explanation tolerantly and writes it back in a fixed shape. decodeExplanation
 * passes each field it finds through lenientString, which calls itself for nested arrays and
 * objects until it reaches plain values. Missing fields keep their empty defaults.
 */
#include "ai/Explanation.h"

#include <QLocale>
#include <cmath>

namespace corvanel {
namespace {

const QString kEmDashJoin = QStringLiteral(" \u2014 ");

QString numberText(const json::Json& value) {
    // is_number_integer is also true for unsigned numbers, so these are excluded here and read as
    // quint64 below; values above the qint64 range would not survive the signed read.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return QString::number(value.get<qint64>());
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    const double d = value.get<double>();
    if (!std::isfinite(d))
        return QString();
    // Whole numbers lose their fraction and exponent: 3.0 reads "3", while 2.5 goes to the last
    // line and reads "2.5". From 1e21 on, the shortest form is used instead of a long run of
    // digits.
    if (d == std::trunc(d)) {
        if (std::fabs(d) < 1e21)
            return QString::number(d, 'f', 0);
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// The order of the keys is their priority. The result points into `object` and must not outlive
// it; a key that holds null still counts as present.
const json::Json* firstPresent(const json::Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const auto it = object.find(key);
        if (it != object.end())
            return &*it;
    }
    return nullptr;
}

}  // namespace

QString lenientString(const json::Json& value) {
    switch (value.type()) {
        case json::Json::value_t::string:
            return QString::fromStdString(value.get_ref<const std::string&>());
        case json::Json::value_t::number_integer:
        case json::Json::value_t::number_unsigned:
        case json::Json::value_t::number_float:
            return numberText(value);
        case json::Json::value_t::boolean:
            return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        case json::Json::value_t::array: {
            QStringList parts;
            for (const auto& element : value) {
                QString text = lenientString(element);
                // Nulls and empty texts are dropped so that they leave no double blanks: ["a",
                // null, "b"] reads "a b".
                if (!text.isEmpty())
                    parts.append(std::move(text));
            }
            return parts.join(u' ');
        }
        case json::Json::value_t::object: {
            const json::Json* word = firstPresent(value, {"word", "phrase", "term", "expression", "text"});
            const json::Json* gloss = firstPresent(value, {"gloss", "meaning", "definition", "translation", "note"});
            // {"word": "hola", "meaning": "hello"} reads "hola — hello". Other members of such an
            // object are ignored.
            if (word && gloss)
                return lenientString(*word) + kEmDashJoin + lenientString(*gloss);
            if (word)
                return lenientString(*word);
            // Without a known word key, all non-empty members are joined, a lone gloss among them.
            QStringList parts;
            for (const auto& [key, member] : value.items()) {
                QString text = lenientString(member);
                if (!text.isEmpty())
                    parts.append(std::move(text));
            }
            return parts.join(kEmDashJoin);
        }
        default:
            return QString();
    }
}

json::Json encodeExplanation(const Explanation& explanation) {
    json::Json phrases = json::Json::array();
    for (const QString& phrase : explanation.keyPhrases)
        phrases.push_back(phrase.toStdString());
    json::Json object = json::Json::object();
    object["breakdown"] = explanation.breakdown.toStdString();
    object["culturalContext"] = explanation.culturalContext.toStdString();
    object["keyPhrases"] = std::move(phrases);
    return object;
}

Explanation decodeExplanation(const json::Json& value) {
    json::expectObject(value, QString());
    Explanation explanation;
    if (const auto it = value.find("breakdown"); it != value.end())
        explanation.breakdown = lenientString(*it);
    if (const auto it = value.find("culturalContext"); it != value.end())
        explanation.culturalContext = lenientString(*it);
    // A "keyPhrases" that is not an array is ignored and leaves the list empty.
    if (const auto it = value.find("keyPhrases"); it != value.end() && it->is_array()) {
        for (const auto& element : *it) {
            QString text = lenientString(element);
            if (!text.isEmpty())
                explanation.keyPhrases.append(std::move(text));
        }
    }
    return explanation;
}

}  // namespace corvanel
