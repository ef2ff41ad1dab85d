#pragma once
// The plain text put on the clipboard when the learner copies an explanation
// or one Markdown answer: inline markers removed, block markers and line
// breaks kept.

#include <QString>

namespace corvanel {

struct Explanation;

class ExplanationClipboardFormatter {
public:
    static QString plainText(const QString& markdown);
    // Breakdown, cultural context (when not empty) and the key phrases (one a
    // line), an empty line between the parts.
    static QString clipboardText(const Explanation& explanation);
};

}  // namespace corvanel
