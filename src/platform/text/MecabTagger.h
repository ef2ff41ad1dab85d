#pragma once
// Japanese words through MeCab with the UTF-8 IPADIC dictionary (named
// explicitly: the system's default dictionary may be EUC-JP or JUMAN). One
// model for the process, a tagger per thread, a lattice per call, and every
// node copied out before the next parse.

#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

struct MecabWord {
    qsizetype start = 0;  // in the parsed text, UTF-16 units
    qsizetype length = 0;
    std::optional<QString> baseForm;  // none for "*"
    std::optional<QString> reading;   // katakana, when the dictionary has one
};

class MecabTagger {
public:
    // False when MeCab or its dictionary is missing (then parse gives nothing).
    static bool isAvailable();
    static QList<MecabWord> parse(const QString& text);
    static QString dictionaryDirectory();
};

}  // namespace corvanel
