#pragma once
// Shared pieces of the learning tests: a void task run to its end, and a
// word analyzer double (words split at spaces, lemma = lower case).

#include "platform/text/TextAnalyzer.h"
#include "support/TaskWait.h"

#include <QStringList>
#include <atomic>

namespace corvanel::test {

inline void runVoid(QCoro::Task<> task) {
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    runTask(wrapped(std::move(task)));
}

class FakeTextAnalyzer final : public TextAnalyzer {
public:
    mutable std::atomic<int> calls{0};
    QString resolveLanguage(const QString&, const std::optional<QString>& code) const override {
        return code ? languagePrefix(*code) : QStringLiteral("en");
    }
    QList<AnalyzedWord> analyze(const QString& text, const std::optional<QString>&) const override {
        ++calls;
        QList<AnalyzedWord> out;
        for (const QString& word : text.split(u' ', Qt::SkipEmptyParts))
            out << AnalyzedWord{word, word.toLower(), std::nullopt};
        return out;
    }
};

// Installs a double for the test's lifetime.
struct ScopedAnalyzer {
    explicit ScopedAnalyzer(std::shared_ptr<const TextAnalyzer> analyzer) { TextAnalyzer::setShared(std::move(analyzer)); }
    ~ScopedAnalyzer() { TextAnalyzer::setShared(nullptr); }
};

}  // namespace corvanel::test
