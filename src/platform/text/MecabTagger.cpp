/*
 * Splits Japanese text into words with MeCab and reports each word's place in UTF-16 units. parse
 * takes the shared model and this thread's tagger, runs them on a fresh lattice and walks its
 * nodes in text order, turning byte offsets into QString offsets on the way. Without a model or
 * tagger the result is an empty list.
 */
#include "platform/text/MecabTagger.h"

#include <QFileInfo>
#include <memory>
#include <mecab.h>
#include <mutex>

namespace corvanel {
namespace {

MeCab::Model* sharedModel() {
    static std::once_flag once;
    static std::unique_ptr<MeCab::Model> model;
    // The outcome is fixed by the first call: if the dictionary is missing then, the model stays
    // null for the rest of the process, even if the file appears later.
    std::call_once(once, [] {
        if (!QFileInfo(MecabTagger::dictionaryDirectory() + QStringLiteral("/sys.dic")).isFile())
            return;
        const QByteArray args = "-d " + MecabTagger::dictionaryDirectory().toUtf8();
        model.reset(MeCab::createModel(args.constData()));
    });
    return model.get();
}

MeCab::Tagger* threadTagger() {
    MeCab::Model* model = sharedModel();
    if (!model)
        return nullptr;
    // This is initialised when control first gets here, after the null check, so createTagger is
    // not called on a null model.
    thread_local std::unique_ptr<MeCab::Tagger> tagger(model->createTagger());
    return tagger.get();
}

std::optional<QString> field(const QList<QByteArray>& fields, int index) {
    // Entries can have fewer fields than the index asks for, as IPADIC's unknown words do, so the
    // size is tested first.
    if (index >= fields.size() || fields[index].isEmpty() || fields[index] == "*")
        return std::nullopt;
    return QString::fromUtf8(fields[index]);
}

}  // namespace

QString MecabTagger::dictionaryDirectory() { return QStringLiteral("/var/lib/mecab/dic/ipadic-utf8"); }

bool MecabTagger::isAvailable() { return sharedModel() != nullptr; }

QList<MecabWord> MecabTagger::parse(const QString& text) {
    QList<MecabWord> out;
    MeCab::Model* model = sharedModel();
    MeCab::Tagger* tagger = threadTagger();
    if (!model || !tagger || text.isEmpty())
        return out;
    // The nodes' surface pointers point into this buffer, so it must live unchanged until the loop
    // below is done.
    const QByteArray utf8 = text.toUtf8();
    std::unique_ptr<MeCab::Lattice> lattice(model->createLattice());
    lattice->set_sentence(utf8.constData(), utf8.size());
    if (!tagger->parse(lattice.get()))
        return out;
    // Byte offsets in the UTF-8 text back to UTF-16 offsets.
    qsizetype byte = 0, unit = 0;
    // Moves forward only, which works because nodes come in text order, and so the text is walked
    // once. The lead byte gives the sequence length; a 4-byte sequence is a surrogate pair and
    // counts as 2 units.
    const auto advanceTo = [&](qsizetype target) {
        while (byte < target && byte < utf8.size()) {
            const unsigned char c = static_cast<unsigned char>(utf8[byte]);
            const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            byte += length;
            unit += length == 4 ? 2 : 1;
        }
    };
    for (const MeCab::Node* node = lattice->bos_node(); node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE || node->length == 0)
            continue;
        // `surface` starts after any white space before the word. For "猫 犬" the second word starts
        // at byte 4, which is unit 2.
        const qsizetype startByte = node->surface - utf8.constData();
        advanceTo(startByte);
        const qsizetype startUnit = unit;
        advanceTo(startByte + node->length);
        MecabWord word;
        word.start = startUnit;
        word.length = unit - startUnit;
        const QList<QByteArray> fields = QByteArray(node->feature).split(',');
        word.baseForm = field(fields, 6);
        word.reading = field(fields, 7);
        out << word;
    }
    return out;
}

}  // namespace corvanel
