/*
 * Turns a dictation comparison into JSON and back. Both directions use the same keys, so a key
 * changed in one must be changed in the other.
 */
#include "ai/DictationDiff.h"

namespace corvanel {

DictationDiff decodeDictationDiff(const json::Json& value) {
    const json::Json& words = json::requiredArray(value, "words", QString());
    const QString wordsPath = QStringLiteral("words");
    DictationDiff diff;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The path of this element goes to each reader below, so that a failure can name the word
        // it came from.
        const QString path = json::indexPath(wordsPath, i);
        const json::Json& item = words[i];
        DictationWord word;
        word.index = json::requiredInt64(item, "index", path);
        word.expected = json::requiredString(item, "expected", path);
        // A missing "received" stays distinct from an empty string: the encoder leaves out the
        // first and writes the second.
        word.received = json::optionalString(item, "received", path);
        word.match = json::requiredString(item, "match", path);
        word.errorCategory = json::optionalString(item, "errorCategory", path);
        diff.words.append(std::move(word));
    }
    return diff;
}

json::Json encodeDictationDiff(const DictationDiff& diff) {
    json::Json words = json::Json::array();
    for (const DictationWord& word : diff.words) {
        json::Json item = json::Json::object();
        item["index"] = word.index;
        item["expected"] = word.expected.toStdString();
        // Tests whether the optional is set, not whether the text is empty.
        if (word.received)
            item["received"] = word.received->toStdString();
        item["match"] = word.match.toStdString();
        if (word.errorCategory)
            item["errorCategory"] = word.errorCategory->toStdString();
        words.push_back(std::move(item));
    }
    json::Json object = json::Json::object();
    object["words"] = std::move(words);
    return object;
}

}  // namespace corvanel
