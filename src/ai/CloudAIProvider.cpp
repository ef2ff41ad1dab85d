/*
 * Runs the AI features (explanations, dictation comparison, vocabulary cards and subtitle
 * translation) over one CloudTransport. An explanation is looked up in memory, then on disk;
 * failing that, its reply is streamed as snapshots, and the last one is parsed, stored in both
 * caches and yielded as final. explain() reads that same stream to its end. Dictation and cards
 * send one prompt, decode a JSON reply and are not cached, while subtitle translations use the
 * memory cache alone. Work in progress holds its own share of the transport but merely points to
 * the caches, which must outlive it.
 */
#include "ai/CloudAIProvider.h"

#include "ai/AIError.h"
#include "ai/AIResponseCache.h"
#include "ai/SystemModelProvider.h"
#include "ai/CloudAIConfiguration.h"
#include "ai/DecodeJSONFromAIReply.h"
#include "ai/StreamEnding.h"
#include "ai/SubtitleTranslationPromptBuilder.h"
#include "model/FeatureStringKey.h"
#include "model/SettingsManager.h"
#include "model/SupportedLanguage.h"
#include "platform/text/PreferredLanguages.h"
#include "transcription/UnicodeText.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace corvanel {
namespace {

QString emptyExplanationText() {
    return localized(FeatureStringKey::aiSettingsErrorEmptyExplanation);
}

// Whether a line may, once trimmed, be shorter than `limit` user-perceived
// characters: without uppercasing or searching the whole of a long line, so
// that a reply of one long line costs one pass per snapshot.
bool mayBeShorterThan(QStringView line, int limit) {
    qsizetype spaces = 0;
    while (spaces < line.size() && line[spaces].isSpace())
        ++spaces;
    for (qsizetype i = line.size(); i > spaces && line[i - 1].isSpace(); --i)
        ++spaces;
    // Trimming takes at most one character per space away; uppercasing adds.
    const qsizetype most = limit + spaces;
    // A character takes at least one UTF-16 unit, so fewer units means fewer characters. With
    // limit 24 and no outer spaces `most` is 24, and a longer line has at most 24 * 64 = 1536
    // units examined. True means "perhaps"; isShorterThan() settles it.
    if (line.size() < most)
        return true;
    // Characters before a point do not depend on what follows it: a prefix
    // holds them, and its end is one break more.
    const QStringView head = line.left(std::min<qsizetype>(line.size(), most * 64));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head.data(), head.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0) {
        // Stops one break later than isShorterThan() does, because the cut end of the prefix can
        // count as a break that the whole line does not have there.
        if (++count > most)
            return false;
    }
    return true;
}

// Whether a header-like line is short (in user-perceived characters).
bool isShorterThan(const QString& text, int limit) {
    // Saves the boundary search for the usual short text, since there are never more characters
    // than UTF-16 units.
    if (text.size() < limit)
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) {
        // With limit 24, the 24th break proves 24 characters and the answer is false; 23
        // characters give true.
        if (++count >= limit)
            return false;
    }
    return true;
}

// What one explanation needs, kept on the heap so that the run does not refer back to the provider
// that started it. `reply` is a member, not a local, so that the termination handler can reach it;
// `cache` and `disk` are borrowed.
struct ExplainRun {
    AsyncStreamProducer<ExplanationStreamUpdate> producer;
    std::shared_ptr<CloudTransport> transport;
    AIResponseCache* cache;
    AIExplanationPersistentCache* disk;
    std::optional<QString> scope;
    LearningExplanationInput input;
    bool bypassCache;
    AsyncStream<QString> reply;
    QString latest;
};

QCoro::Task<> runExplanation(ExplainRun* run) {
    // Takes ownership at once, so that the record is freed on every way out. It stands outside the
    // try block because endStream() still uses the producer inside it.
    std::unique_ptr<ExplainRun> owned(run);
    AsyncStreamProducer<ExplanationStreamUpdate>& producer = run->producer;
    const CancellationToken token = producer.token();
    std::exception_ptr failure;
    try {
        const LearningExplanationPrompt prompt = CloudAIProvider::explanationPrompt(run->input);
        // Made just for its key and cache helpers. It has the run's own scope, so the key matches
        // the one cachedExplanation() looks up for the same input.
        CloudAIProvider keys(run->transport, *run->cache, run->disk, run->scope);
        const QString key = keys.scopedCacheKey(prompt.cacheKey);
        if (!run->bypassCache) {
            if (const std::optional<Explanation> cached = keys.cachedExplanation(key)) {
                // The cached value is written out in sections and parsed again, so that the update
                // carries a raw text and an explanation that agree, as with a fresh reply.
                const QString raw = CloudAIProvider::sectionedExplanationText(*cached);
                producer.yield({raw, CloudAIProvider::parseExplanation(raw), true});
                producer.finish();
                co_return;
            }
        }
        run->reply = run->transport->stream(makeSystemUserMessages(prompt.systemPrompt, prompt.userPrompt), false);
        // Set once `reply` holds the real stream. When the consumer stops listening, the request
        // is cancelled too instead of running on unread.
        producer.setOnTermination([run] { run->reply.cancel(); });
        QCoro::Task<> reading = offerExplanationSnapshots(run->reply, producer, run->latest);
        co_await reading;
        // Tested before anything is stored, so that a blank reply is never kept as an explanation.
        if (text::isBlank(run->latest))
            throw AIError::invalidResponse(emptyExplanationText());
        const Explanation explanation = CloudAIProvider::parseExplanation(run->latest);
        // `bypassCache` skips the lookup but not this store, so a regenerated explanation is what
        // later lookups find.
        run->cache->store(encodeExplanation(explanation), key);
        if (run->disk)
            run->disk->save(key, explanation);
        producer.yield({run->latest, explanation, true});
        producer.finish();
        co_return;
    } catch (...) {
        // The exception is carried out of the handler, and endStream() decides with the token how
        // the stream ends.
        failure = std::current_exception();
    }
    endStream(producer, token, failure, [](const std::exception_ptr& f) { std::rethrow_exception(f); });
}

// Removes one bullet at most: "-  bon courage" gives "bon courage" and "- * mot" gives "* mot".
// The space belongs to the prefix, so "-mot" stays whole.
QString withoutBulletPrefix(const QString& line) {
    QString phrase = text::trimmedHorizontal(line);
    for (const QString& prefix : {QStringLiteral("- "), QStringLiteral("• "), QStringLiteral("* "),
                                  QStringLiteral("– ")}) {
        if (phrase.startsWith(prefix)) {
            phrase = text::trimmedHorizontal(phrase.mid(prefix.size()));
            break;
        }
    }
    return phrase;
}

}  // namespace

// The caches are not owned. A null disk cache leaves memory alone in use, and a missing scope is
// filled in by scopedCacheKey().
CloudAIProvider::CloudAIProvider(std::shared_ptr<CloudTransport> transport, AIResponseCache& cache,
                                 AIExplanationPersistentCache* persistentExplanationCache,
                                 std::optional<QString> providerCacheScope)
    : transport_(std::move(transport)),
      cache_(cache),
      persistentExplanationCache_(persistentExplanationCache),
      providerCacheScope_(std::move(providerCacheScope)) {}

// Transport and scope are both taken from the current settings, so that answers are filed under
// the endpoint that gave them. A provider made before a change of settings keeps the old pair.
std::unique_ptr<CloudAIProvider> CloudAIProvider::standard() {
    return std::make_unique<CloudAIProvider>(CloudAIConfiguration::makeTransport(), AIResponseCache::shared(),
                                             &AIExplanationPersistentCache::shared(),
                                             CloudAIConfiguration::providerCacheScope());
}

// "auto" and a code that is not a supported language both fall back on the system's preferred
// languages.
QString CloudAIProvider::explanationLanguage() {
    const QString setting = SettingsManager::shared().appLanguage();
    if (setting != u"auto") {
        if (const auto language = fromRawValue<SupportedLanguage>(setting))
            return rawValue(*language);
    }
    return rawValue(fromPreferredLanguages(systemPreferredLanguages()));
}

LearningExplanationPrompt CloudAIProvider::explanationPrompt(const LearningExplanationInput& input) {
    const LearningExplanationPrompting* prompting = LearningExplanationPrompting::installed();
    // Prompts come from an installed object. In explanationStream() the error ends the stream, but
    // cachedExplanation() for an input throws it straight to the caller.
    if (!prompting)
        throw AIError::invalidResponse(QStringLiteral("Explain prompts are not available."));
    return prompting->buildPrompt(input, explanationLanguage());
}

// Scope "provider=x" and request "k1" give "explain|provider=x|k1"; a missing or blank scope gives
// "explain|provider=unspecified|k1".
QString CloudAIProvider::scopedCacheKey(const QString& requestKey) const {
    QString scope = providerCacheScope_ ? providerCacheScope_->trimmed() : QString();
    if (scope.isEmpty())
        scope = QStringLiteral("provider=unspecified");
    return QStringLiteral("explain|") + scope + u'|' + requestKey;
}

// Expects a key already made by scopedCacheKey(). A disk hit is copied into memory, so that the
// next lookup need not go to the disk.
std::optional<Explanation> CloudAIProvider::cachedExplanation(const QString& scopedKey) const {
    if (auto hit = cache_.value(scopedKey, decodeExplanation))
        return hit;
    if (persistentExplanationCache_) {
        if (auto hit = persistentExplanationCache_->load(scopedKey)) {
            cache_.store(encodeExplanation(*hit), scopedKey);
            return hit;
        }
    }
    return std::nullopt;
}

std::optional<Explanation> CloudAIProvider::cachedExplanation(const LearningExplanationInput& input) const {
    return cachedExplanation(scopedCacheKey(explanationPrompt(input).cacheKey));
}

AsyncStream<ExplanationStreamUpdate> CloudAIProvider::explanationStream(const LearningExplanationInput& input,
                                                                        bool bypassCache) {
    auto [stream, producer] = AsyncStream<ExplanationStreamUpdate>::create();
    // runExplanation() takes ownership of this record, so it must not be touched here after the
    // call.
    auto* run = new ExplainRun{std::move(producer), transport_, &cache_, persistentExplanationCache_,
                               providerCacheScope_, input, bypassCache, {}, {}};
    // The task starts at once and runs to its first suspension, so a cached explanation has
    // already been yielded when this returns.
    QCoro::Task<> running = runExplanation(run);  // runs on by itself
    return std::move(stream);
}

AsyncStream<ExplanationStreamUpdate> CloudAIProvider::explanationStream(const QString& text,
                                                                        const QString& sourceLanguageCode) {
    return explanationStream(LearningExplanationInput::transcriptInput(text, sourceLanguageCode, std::nullopt), false);
}

QCoro::Task<Explanation> CloudAIProvider::explain(LearningExplanationInput input) {
    // The stream is a local of this coroutine, so it stays alive while lastExplanation() reads it.
    AsyncStream<ExplanationStreamUpdate> stream = explanationStream(input, false);
    QCoro::Task<Explanation> reading = lastExplanation(stream, emptyExplanationText());
    Explanation explanation = co_await reading;
    co_return explanation;
}

QCoro::Task<Explanation> CloudAIProvider::explain(QString text, QString sourceLanguageCode) {
    QCoro::Task<Explanation> explaining =
        explain(LearningExplanationInput::transcriptInput(text, sourceLanguageCode, std::nullopt));
    Explanation explanation = co_await explaining;
    co_return explanation;
}

QCoro::Task<DictationDiff> CloudAIProvider::compareDictation(QString expected, QString received,
                                                             QString languageCode) {
    const QString prompt = QStringList{
        QStringLiteral("Compare a language learner's dictation in ") + sourceLanguageDisplayName(languageCode) + u'.',
        QStringLiteral("Original: ") + expected,
        QStringLiteral("Learner wrote: ") + received,
        QString(),
        QStringLiteral("Respond ONLY with a JSON object: {\"words\": [ ... ]}, where each item has:"),
        QStringLiteral("- \"index\": integer"),
        QStringLiteral("- \"expected\": string"),
        QStringLiteral("- \"received\": string or null"),
        QStringLiteral("- \"match\": one of \"correct\",\"wrong\",\"missing\",\"extra\""),
        QStringLiteral("- \"errorCategory\": short category string or null (e.g. liaison, weak-form, function-word, "
                       "ending, missed, spelling)"),
    }.join(u'\n');
    // This copy keeps the transport alive during the wait, even if the provider is destroyed; no
    // member is used after the co_await. The `true` below asks for JSON, but a transport may
    // ignore it, as the Anthropic one does, so the prompt spells out the format as well.
    std::shared_ptr<CloudTransport> transport = transport_;
    QCoro::Task<QString> sending =
        transport->send({ChatMessage{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}},
                        true);
    const QString reply = co_await sending;
    co_return decodeJSONFromAIReply(reply, decodeDictationDiff);
}

QCoro::Task<QList<VocabCardResponse>> CloudAIProvider::generateVocabCards(QList<VocabCardRequest> requests,
                                                                          QString languageCode) {
    QStringList lines;
    // One line per request, such as: chat ← "Le chat dort."
    for (const VocabCardRequest& request : requests)
        lines.append(request.word + QStringLiteral(" \u2190 \"") + request.sentence + u'"');
    const QString prompt = QStringLiteral("For each ") + sourceLanguageDisplayName(languageCode) +
                           QStringLiteral(" word+sentence pair, give 2-3 concise definitions.\n") + lines.join(u'\n') +
                           QStringLiteral("\n\nRespond ONLY with a JSON object: {\"cards\":[{\"word\":string,"
                                          "\"definitions\":[string],\"exampleSentence\":string|null}]}");
    std::shared_ptr<CloudTransport> transport = transport_;
    QCoro::Task<QString> sending =
        transport->send({ChatMessage{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}},
                        true);
    const QString reply = co_await sending;
    // The names read here must stay the same as those in the prompt above. The path passed along
    // says which card and definition an error is about.
    co_return decodeJSONFromAIReply(reply, [](const json::Json& value) {
        const json::Json& cards = json::requiredArray(value, "cards", QString());
        QList<VocabCardResponse> responses;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const QString path = json::indexPath(QStringLiteral("cards"), i);
            // Called for its check alone: a card must have a word, but the word is not copied into
            // the response. Responses keep the order of the cards in the reply.
            json::requiredString(cards[i], "word", path);
            const json::Json& definitions = json::requiredArray(cards[i], "definitions", path);
            VocabCardResponse response;
            for (std::size_t j = 0; j < definitions.size(); ++j)
                response.definitions.append(
                    json::stringValue(definitions[j], json::indexPath(json::childPath(path, "definitions"), j)));
            response.exampleSentence = json::optionalString(cards[i], "exampleSentence", path);
            responses.append(std::move(response));
        }
        return responses;
    });
}

QCoro::Task<QStringList> CloudAIProvider::translateSubtitleLines(QStringList lines, std::optional<QString> source,
                                                                 QString target, CancellationToken token) {
    QStringList trimmed;
    trimmed.reserve(lines.size());
    // Trimming keeps outer spaces out of the prompt and the cache key. Empty lines stay in the
    // list, because the line count is what a cached answer is checked against.
    for (const QString& line : lines)
        trimmed.append(line.trimmed());
    if (trimmed.isEmpty())
        co_return QStringList();
    const SubtitleTranslationPromptRequest request = SubtitleTranslationPromptBuilder::build(trimmed, source, target);
    const QString key = QStringLiteral("subtitle-translation:") + request.cacheKey;
    // A cached answer with another number of lines counts as a miss: 2 translations for 3 lines
    // are asked for again.
    if (auto cached = cache_.value(key, decodeSubtitleTranslationResponse);
        cached && cached->translations.size() == trimmed.size())
        co_return cached->translations;
    std::shared_ptr<CloudTransport> transport = transport_;
    // Taken before the first suspension, so that the later store does not go through `this`. The
    // cache itself must still be there.
    AIResponseCache* cache = &cache_;
    AsyncStream<QString> stream = transport->stream(request.messages, false);
    QString latest;
    for (;;) {
        // Tested on both sides of the wait: before it, so that a cancelled job asks for nothing
        // more, and after it, so that a snapshot or an end arriving late is not parsed or cached.
        if (token.isCancelled())
            throw CancellationError();
        auto next = stream.next();
        std::optional<QString> snapshot = co_await next;
        if (token.isCancelled())
            throw CancellationError();
        if (!snapshot)
            break;
        // A snapshot replaces the one before it instead of being appended. Blank ones are skipped,
        // so the last useful text survives.
        if (!text::isBlank(*snapshot))
            latest = std::move(*snapshot);
    }
    if (text::isBlank(latest))
        throw AIError::invalidResponse(localized(FeatureStringKey::aiSettingsErrorEmptyTranslation));
    const QStringList translations = SubtitleTranslationPromptBuilder::parseTranslations(latest, trimmed.size());
    // Reached once parsing has returned, so a reply that makes it throw is not cached.
    cache->store(encodeSubtitleTranslationResponse({translations}), key);
    co_return translations;
}

// Walks the reply line by line, and a heading switches the section that takes the lines after it.
// "###CONTEXT\nA\nB" gives a cultural context of "A\nB". A heading that comes twice adds to its
// section.
Explanation CloudAIProvider::parseExplanation(const QString& reply) {
    enum class Section { none, breakdown, context, keyPhrases };
    QStringList breakdown, context, keyLines;
    Section current = Section::none;
    qsizetype start = 0;
    // `<=` lets an empty reply, or the empty line after a final newline, pass through once; the
    // break at the end of the text stops the loop.
    while (start <= reply.size()) {
        qsizetype end = reply.indexOf(u'\n', start);
        if (end < 0)
            end = reply.size();
        const QStringView line = QStringView(reply).mid(start, end - start);
        start = end + 1;
        bool header = false;
        // The cheap test comes first, so that long lines are not uppercased or searched.
        if (mayBeShorterThan(line, 24)) {
            const QString upper = text::trimmedHorizontal(line.toString()).toUpper();
            const bool breakdownMark = upper.contains(u"BREAKDOWN");
            const bool contextMark = upper.contains(u"CONTEXT");
            const bool keyMark = upper.contains(u"KEYPHRASE") || upper.contains(u"KEY PHRASE");
            // The length limit tells headings from prose: "**Context:**" is a heading, while "This
            // gives context to the phrase" has 32 characters and stays text. Decoration and letter
            // case do not matter.
            if ((breakdownMark || contextMark || keyMark) && isShorterThan(upper, 24)) {
                header = true;
                // A line with several marks goes to the first in this order: "Breakdown and
                // context" opens the breakdown.
                current = breakdownMark ? Section::breakdown : contextMark ? Section::context : Section::keyPhrases;
            }
        }
        if (!header) {
            switch (current) {
                case Section::breakdown:
                    breakdown.append(line.toString());
                    break;
                case Section::context:
                    context.append(line.toString());
                    break;
                case Section::keyPhrases:
                    keyLines.append(line.toString());
                    break;
                // Text before the first heading, such as a greeting, is dropped.
                case Section::none:
                    break;
            }
        }
        if (end == reply.size())
            break;
    }
    Explanation explanation;
    explanation.breakdown = breakdown.join(u'\n').trimmed();
    explanation.culturalContext = context.join(u'\n').trimmed();
    for (const QString& line : keyLines) {
        QString phrase = withoutBulletPrefix(line);
        if (!phrase.isEmpty())
            explanation.keyPhrases.append(std::move(phrase));
    }
    // A reply without usable sections is shown whole as the breakdown, so that the user still gets
    // its text.
    if (explanation.breakdown.isEmpty() && explanation.culturalContext.isEmpty() && explanation.keyPhrases.isEmpty())
        return Explanation{reply.trimmed(), QString(), {}};
    return explanation;
}

// Writes the form that parseExplanation() reads back, so headings and bullets must change in both
// together. Context "C" and phrase "p" add the lines "###CONTEXT", "C", "###KEYPHRASES" and "- p";
// withoutBulletPrefix() takes the dash off again. Empty context and phrases get no heading.
QString CloudAIProvider::sectionedExplanationText(const Explanation& explanation) {
    QStringList lines{QStringLiteral("###BREAKDOWN"), explanation.breakdown};
    if (!explanation.culturalContext.isEmpty())
        lines << QStringLiteral("###CONTEXT") << explanation.culturalContext;
    if (!explanation.keyPhrases.isEmpty()) {
        lines << QStringLiteral("###KEYPHRASES");
        for (const QString& phrase : explanation.keyPhrases)
            lines << QStringLiteral("- ") + phrase;
    }
    return lines.join(u'\n');
}

}  // namespace corvanel
