/*
 * Picks out segments whose translation is missing or tagged with another language and sends their
 * trimmed text, in slices of at most batchSize_ lines, through a replaceable function that calls
 * the AI router by default. Replies are matched to rows purely by position, so a reply with a
 * different number of lines is rejected whole. With a live store each slice is saved before the
 * next is requested: an error or cancellation part way keeps the earlier slices, and a later run
 * asks just for the rest.
 */
#include "learning/Translator.h"

#include "ai/AIError.h"
#include "ai/LearningAIProviderRouter.h"
#include "learning/LearningStore.h"
#include "model/FeatureStringKey.h"
#include "model/LearningEntities.h"
#include "model/LocalizationManager.h"
#include "platform/dispatch/CancellationError.h"

#include <memory>

namespace corvanel {
namespace {

// The shared pointer keeps a row readable after it has left the store; this tells whether writing
// to it still makes sense.
bool stillStored(const LearningSegment& segment) {
    return segment.managedObjectContext() != nullptr && !segment.isDeleted();
}

}  // namespace

Translator::Translator(int batchSize, TranslateLines lines) : batchSize_(batchSize), lines_(std::move(lines)) {
    if (!lines_)
        lines_ = [](QStringList batch, std::optional<QString> source, QString target, CancellationToken token) {
            return LearningAIProviderRouter::translateSubtitleLines(std::move(batch), std::move(source),
                                                                    std::move(target), token);
        };
}

// Codes are split into lower-case subtags with underscores read as hyphens, so "en_US" and "en-GB"
// match on "en". For Chinese the whole list must agree: "zh-Hans" and "zh-Hant" differ, and so do
// "zh" and "zh-Hans". An unknown source or an empty code counts as different, which lets the
// request go ahead.
bool Translator::isSameLanguage(const std::optional<QString>& source, const QString& target) {
    const auto parts = [](const QString& code) {
        return code.trimmed().toLower().replace(u'_', u'-').split(u'-', Qt::SkipEmptyParts);
    };
    if (!source)
        return false;
    const QStringList from = parts(*source);
    const QStringList to = parts(target);
    if (from.isEmpty() || to.isEmpty() || from.first() != to.first())
        return false;
    // Chinese in one script is translated into the other.
    if (from.first() == u"zh")
        return from == to;
    return true;
}

QString Translator::sameLanguageMessage() {
    return LocalizationManager::shared().localizedString(QStringLiteral("ios.subtitleDisplay.translationSameLanguage"));
}

bool Translator::needsTranslation(const LearningSegment& segment, const QString& targetLanguageCode) {
    if (segment.text().trimmed().isEmpty())
        return false;
    if (segment.translation().trimmed().isEmpty())
        return true;
    // Without a recorded language nothing shows that the text is in the target language, so it is
    // translated again.
    if (segment.translationLanguageCode().isEmpty())
        return true;
    // An exact comparison, unlike isSameLanguage: a translation tagged "en" is redone for the
    // target "en-US".
    return segment.translationLanguageCode() != targetLanguageCode;
}

QCoro::Task<> Translator::translate(std::vector<LearningSegment*> segments, std::optional<QString> source,
                                    QString target, LearningStore* store, CancellationToken cancellation) const {
    // Held across the requests: a row replaced meanwhile stays readable.
    std::vector<std::shared_ptr<LearningSegment>> pending;
    // A QCoro task starts running at once, so the raw pointers become owning ones before the first
    // suspension. Each row must already be owned by a shared_ptr, or shared_from_this throws.
    for (LearningSegment* segment : segments)
        if (segment && needsTranslation(*segment, target))
            pending.push_back(std::static_pointer_cast<LearningSegment>(segment->shared_from_this()));
    if (pending.empty())
        co_return;
    // Nothing to ask a model for: the lines are already in that language.
    if (isSameLanguage(source, target))
        throw AIError::invalidResponse(sameLanguageMessage());
    // A size of zero would never advance the loop below.
    if (batchSize_ < 1) {
        if (store)
            store->save();
        co_return;
    }
    // Copied into the coroutine frame, so the loop does not read this object's members after a
    // suspension.
    const TranslateLines send = lines_;
    const int size = batchSize_;
    for (std::size_t begin = 0; begin < pending.size(); begin += std::size_t(size)) {
        // With 45 pending rows and a size of 20 the slices are 0 to 20, 20 to 40 and 40 to 45, the
        // end excluded.
        const std::size_t end = std::min(pending.size(), begin + std::size_t(size));
        if (cancellation.isCancelled())
            throw CancellationError();
        QStringList lines;
        for (std::size_t i = begin; i < end; ++i)
            lines << pending[i]->text().trimmed();
        QCoro::Task<QStringList> asking = send(lines, source, target, cancellation);
        const QStringList translations = co_await asking;
        // Checked again because the wait may be long: a reply that comes in after cancellation is
        // dropped before it touches a row.
        if (cancellation.isCancelled())
            throw CancellationError();
        if (translations.size() != lines.size())
            throw AIError::invalidResponse(LocalizationManager::shared().localizedString(
                FeatureStringKey::aiSettingsErrorTranslationCount,
                {QString::number(lines.size()), QString::number(translations.size())}));
        for (std::size_t i = begin; i < end; ++i) {
            LearningSegment& row = *pending[i];
            // Rows replaced or edited while the request ran keep what they have.
            if (!stillStored(row) || row.text().trimmed() != lines[qsizetype(i - begin)])
                continue;
            const QString translation = translations[qsizetype(i - begin)].trimmed();
            // An empty line leaves the row as it was, so needsTranslation selects it again on the
            // next run.
            if (translation.isEmpty())
                continue;
            row.setTranslation(translation);
            // Set together with the text, since needsTranslation needs both to count the row as
            // done.
            row.setTranslationLanguageCode(target);
        }
        // The store is a raw pointer used after each wait, so it must outlive the task.
        if (store && store->context())
            store->save();
    }
}

}  // namespace corvanel
