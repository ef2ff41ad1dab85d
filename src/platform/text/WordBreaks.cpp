/*
 * Cuts text in two ways, both giving offsets in UTF-16 units: wordPieces() runs a per-thread ICU
 * iterator and drops blank pieces, while textSlices() makes bounded chunks that together cover the
 * whole text.
 */
#include "platform/text/WordBreaks.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace corvanel {
namespace {

// One unit that is not blank keeps the whole piece. Format characters count as blank, so a lone
// zero width space is dropped.
bool isBlankPiece(const QString& text, qsizetype start, qsizetype length) {
    for (qsizetype i = start; i < start + length; ++i) {
        const char16_t c = text.at(i).unicode();
        if (!(u_isUWhiteSpace(c) || u_charType(c) == U_CONTROL_CHAR || u_charType(c) == U_FORMAT_CHAR))
            return false;
    }
    return true;
}

// One iterator per thread: making one costs far more than a short text.
icu::BreakIterator* threadWordIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
        // A failed creation leaves null for the rest of the thread's life, and wordPieces() then
        // returns no words.
        if (U_FAILURE(status))
            it.reset();
        return it;
    }();
    return iterator.get();
}

}  // namespace

QList<TextPiece> wordPieces(const QString& text) {
    QList<TextPiece> out;
    icu::BreakIterator* it = threadWordIterator();
    if (!it || text.isEmpty())
        return out;
    // Aliases the text; the iterator is reset before the text goes away.
    const icu::UnicodeString u(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    it->setText(u);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        if (!isBlankPiece(text, start, end - start))
            out << TextPiece{start, end - start};
    }
    it->setText(icu::UnicodeString());
    return out;
}

QList<TextPiece> textSlices(const QString& text, qsizetype maxLength) {
    QList<TextPiece> out;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        // At least 2 units, so that stepping back from a split surrogate pair below still leaves
        // one and the loop advances.
        qsizetype end = std::min(size, start + std::max<qsizetype>(maxLength, 2));
        if (end < size) {
            // White space stays at the end of the left slice: "ab cd" with a limit of 4 gives "ab
            // " and "cd".
            qsizetype cut = end;
            while (cut > start && !text.at(cut - 1).isSpace())
                --cut;
            if (cut > start)
                end = cut;
            else if (text.at(end - 1).isHighSurrogate())
                --end;
        }
        out << TextPiece{start, end - start};
        start = end;
    }
    return out;
}

}  // namespace corvanel
