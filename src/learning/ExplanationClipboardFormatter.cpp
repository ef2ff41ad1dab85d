/*
 * Strips the Markdown from each field of an explanation on its own and then joins the results, so
 * a marker in one field cannot pair up with one in another.
 */
#include "learning/ExplanationClipboardFormatter.h"

#include "ai/Explanation.h"
#include "platform/text/InlineMarkdown.h"

#include <QStringList>

namespace corvanel {

QString ExplanationClipboardFormatter::plainText(const QString& markdown) { return inlineMarkdownPlainText(markdown); }

QString ExplanationClipboardFormatter::clipboardText(const Explanation& explanation) {
    QStringList parts;
    parts << plainText(explanation.breakdown);
    if (!explanation.culturalContext.isEmpty())
        parts << plainText(explanation.culturalContext);
    if (!explanation.keyPhrases.isEmpty()) {
        QStringList phrases;
        for (const QString& phrase : explanation.keyPhrases)
            phrases << plainText(phrase);
        // Joined first, so that the phrases count as one part below.
        parts << phrases.join(u'\n');
    }
    return parts.join(QStringLiteral("\n\n"));
}

}  // namespace corvanel
