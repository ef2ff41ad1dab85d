/*
 * Asks a cloud model for a light show that fits a song's lyrics and turns its JSON reply into a
 * composition. compose() drives the rest: it looks in the cache, and on a miss sends the messages,
 * reads the stream to its end, decodes the text, builds the composition and stores it. Parts of a
 * reply with unknown names are dropped, while a reply that cannot be decoded or leaves no layer
 * ends in an exception. The cache and the transport are the only state held between calls.
 */
#include "stage/CloudStageComposer.h"

#include "ai/AIError.h"
#include "ai/CloudAIConfiguration.h"
#include "ai/DecodeJSONFromAIReply.h"
#include "platform/dispatch/CancellationError.h"
#include "stage/CloudStageComposerError.h"
#include "transcription/TimedSubtitleLine.h"

#include <QStringList>
#include <charconv>
#include <cmath>

namespace corvanel {
namespace {

// Shortest round-trip decimal that always shows a fraction ("20.0", "0.5");
// the C locale's digits whatever LC_NUMERIC says.
QString shortestDecimal(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, error == std::errc() ? int(end - buffer) : 0);
    // A plain 20 becomes "20.0". Text with an exponent, and "nan" or "inf", is left alone, since
    // an added ".0" would spoil it.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

// "%.1f" in the C locale.
QString oneDecimal(double value) {
    // Fixed notation writes out every digit: the largest double has 309 before the point, so a
    // small buffer would not do.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return QString::fromLatin1(buffer, error == std::errc() ? int(end - buffer) : 0);
}

QString wholeSeconds(double duration) {
    // Times the host never passes (not finite, beyond 64 bits) are written as 0.
    if (!std::isfinite(duration) || std::fabs(duration) >= 9.2e18)
        return QStringLiteral("0");
    // Truncated, not rounded: 215.9 gives "215". The bound above lies just under 2^63, which keeps
    // the conversion to 64 bits defined.
    return QString::number(qint64(std::trunc(duration)));
}

// The schema sent to the model has no bindings, so each layer gets those of its primitive here.
// Without a default label, the compiler can warn when a new primitive is not handled.
QList<StageSignalBinding> defaultBindings(StagePrimitive primitive) {
    using Src = StageSignalSource;
    switch (primitive) {
        case StagePrimitive::auroraCurtain:
            return {{QStringLiteral("amplitude"), Src::bass, 0.4, 2.5}};
        case StagePrimitive::particleRain:
            return {{QStringLiteral("density"), Src::treble, 0.4, 3.0}};
        case StagePrimitive::pulseRings:
            return {{QStringLiteral("width"), Src::bass, 1.2, 2.0}};
        case StagePrimitive::lightBeams:
            return {{QStringLiteral("swing"), Src::mid, 0.35, 2.5}, {QStringLiteral("brightness"), Src::full, 0.3, 2.5}};
        case StagePrimitive::particleBurst:
        case StagePrimitive::luminousText:
            return {};
    }
    return {};
}

}  // namespace

CloudStageComposer::CloudStageComposer()
    : CloudStageComposer(CloudAIConfiguration::makeTransport(), StageCompositionCache()) {}

CloudStageComposer::CloudStageComposer(std::unique_ptr<CloudTransport> transport, StageCompositionCache cache)
    : transport_(std::move(transport)), cache_(std::move(cache)) {}

// A multiply-by-33 hash that wraps at 64 bits, written in hexadecimal: from 5381, the byte "a"
// (97) gives 177670. Title, artist, duration and line times are not part of it, so changing only
// those keeps the key.
QString CloudStageComposer::cacheKey(const QString& trackID, const QList<TimedSubtitleLine>& lines) {
    std::uint64_t h = 5381;
    auto add = [&h](const QByteArray& bytes) {
        // The cast to an unsigned byte matters: where char is signed, bytes above 127 would be
        // extended with ones and give another key for the same text.
        for (const char b : bytes)
            h = h * 33 + std::uint64_t(std::uint8_t(b));
    };
    add(trackID.toUtf8());
    // Changing this tag changes the keys, so compositions stored under the old ones are no longer
    // found.
    add(QByteArrayLiteral("v1"));
    for (const TimedSubtitleLine& line : lines)
        add(line.text.toUtf8());
    return QString::number(qulonglong(h), 16);
}

// The list of primitives is built from the same enum that makeComposition reads names with, so a
// new primitive is offered to the model without editing the text. The schema and the rules are
// fixed strings and must be kept in step with the decoder by hand.
QString CloudStageComposer::systemPrompt() {
    QString text = QStringLiteral(
        "You are a stage lighting/VFX director for a music player. Given a song's timed lyrics, design a visual show "
        "as JSON. Respond with ONLY the JSON object, no prose.\n"
        "\n"
        "Schema:\n"
        "{\"styleID\": string, \"sections\": [{\"start\": sec, \"end\": sec, \"kind\": "
        "\"intro|verse|chorus|bridge|instrumental|outro\", \"palettePrimary\": \"#RRGGBB\", \"paletteSecondary\": "
        "\"#RRGGBB\", \"intensity\": 0-1, \"layers\": [{\"primitive\": string, \"params\": {string: number}}], "
        "\"accents\": [{\"time\": sec, \"kind\": \"salvo|strobe|wave\", \"strength\": 0-1}]}]}\n"
        "\n"
        "Available layer primitives (with numeric param ranges):\n");
    QStringList primitiveLines;
    for (StagePrimitive primitive : allCases<StagePrimitive>()) {
        QStringList params;
        const auto ranges = parameterRanges(primitive);
        for (auto it = ranges.cbegin(); it != ranges.cend(); ++it)
            params.append(it.key() + u' ' + shortestDecimal(it->first) + u'-' + shortestDecimal(it->second));
        params.sort();  // ascending string order, by code unit
        primitiveLines.append(QStringLiteral("- ") + rawValue(primitive) + u'(' + params.join(QStringLiteral(", ")) + u')');
    }
    text += primitiveLines.join(u'\n');
    text += QStringLiteral(
        "\n\nDirection rules:\n"
        "- Sections must cover the whole track in order without overlaps.\n"
        "- Express the lyric meaning: palette follows emotion (warm for passion, cold for sorrow), calm verses get "
        "fewer/softer layers, choruses peak.\n"
        "- Use luminousText in vocal sections so the lyrics are part of the show; max 4 layers per section; at most "
        "one auroraCurtain and one luminousText each.\n"
        "- salvo = firework volley (chorus entries, climaxes). strobe sparingly, never closer than 0.4s apart. wave "
        "= a bright sweep for transitions.");
    return text;
}

// One system message, then one user message. An absent title or artist leaves out its whole line.
ChatMessages CloudStageComposer::makeMessages(const std::optional<QString>& title,
                                              const std::optional<QString>& artist,
                                              const QList<TimedSubtitleLine>& lines, double duration) {
    QString user = QStringLiteral("Duration: ") + wholeSeconds(duration) + u's';
    if (title)
        user += QStringLiteral("\nTitle: ") + *title;
    if (artist)
        user += QStringLiteral("\nArtist: ") + *artist;
    user += QStringLiteral("\n\nTimed lyrics:\n");
    QStringList block;
    // Lines past the limit are not sent, yet they still count in cacheKey, so a change in one of
    // them leads to a new request.
    for (qsizetype i = 0; i < std::min(lines.size(), kMaxPromptLines); ++i) {
        const TimedSubtitleLine& line = lines[i];
        // A line from 12.34 to 15 is written as "[12.3-15.0] text".
        block.append(u'[' + oneDecimal(line.start) + u'-' + oneDecimal(line.end) + QStringLiteral("] ") + line.text);
    }
    user += block.isEmpty() ? QStringLiteral("(instrumental \u2014 no lyrics)") : block.join(u'\n');
    return {{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), systemPrompt()}},
            {{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), user}}};
}

// Reads the reply leniently: an unknown section kind drops that section, an unknown primitive only
// its layer, an unknown accent kind only its accent. Missing optional values get defaults, such as
// 0.7 for intensity and strength.
StageComposition CloudStageComposer::makeComposition(const StageAICompositionResponse& reply, double duration) {
    QList<StageCompositionSection> sections;
    for (const StageAICompositionResponse::Section& s : reply.sections) {
        const std::optional<StageSectionKind> kind = fromRawValue<StageSectionKind>(s.kind.toLower());
        if (!kind)
            continue;
        StageCompositionSection section;
        section.start = s.start;
        section.end = s.end;
        section.kind = *kind;
        section.palette = {s.palettePrimary.value_or(StagePalette::fallback().primaryHex),
                           s.paletteSecondary.value_or(StagePalette::fallback().secondaryHex)};
        section.intensity = s.intensity.value_or(0.7);
        if (s.layers) {
            for (const StageAICompositionResponse::Layer& l : *s.layers) {
                // Unlike the section and accent kinds, the primitive's name is not lowercased,
                // because names such as "auroraCurtain" contain capitals.
                const std::optional<StagePrimitive> primitive = fromRawValue<StagePrimitive>(l.primitive);
                if (!primitive)
                    continue;
                section.layers.append(
                    StageCompositionLayer{*primitive, l.params.value_or(QMap<QString, double>{}), defaultBindings(*primitive)});
            }
        }
        if (s.accents) {
            for (const StageAICompositionResponse::Accent& a : *s.accents) {
                const std::optional<StageAccentKind> accentKind = fromRawValue<StageAccentKind>(a.kind.toLower());
                if (accentKind)
                    section.accents.append(StageAccent{a.time, *accentKind, a.strength.value_or(0.7)});
            }
        }
        sections.append(std::move(section));
    }
    const QString style = reply.styleID && !reply.styleID->isEmpty() ? *reply.styleID : QStringLiteral("ai");
    StageComposition composition = StageComposition::normalized(1, style, std::move(sections), duration);
    // Checked after normalizing, so that only layers which are still there count. One section with
    // a layer is enough.
    const bool anyLayer = std::any_of(composition.sections.cbegin(), composition.sections.cend(),
                                      [](const StageCompositionSection& s) { return !s.layers.isEmpty(); });
    if (!anyLayer)
        throw CloudStageComposerError::emptyComposition();
    return composition;
}

StageAICompositionResponse CloudStageComposer::decodeReply(const QString& reply) {
    // UTF-8 never needs fewer bytes than the string has UTF-16 units, so the first test refuses a
    // huge reply without converting it.
    if (reply.size() > kMaxReplyBytes || reply.toUtf8().size() > kMaxReplyBytes)
        throw CloudStageComposerError::invalidResponse(QStringLiteral("The reply is larger than 1 MB."));
    // Both error types become one, keeping their message, so callers handle a single kind of error
    // for an unreadable reply.
    try {
        return decodeJSONFromAIReply(reply, [](const json::Json& value) { return StageAICompositionResponse::decode(value); });
    } catch (const AIError& error) {
        throw CloudStageComposerError::invalidResponse(error.localizedDescription());
    } catch (const DecodingError& error) {
        throw CloudStageComposerError::invalidResponse(error.localizedDescription());
    }
}

// The arguments are taken by value because the coroutine uses them after it has been suspended,
// when the caller's own objects may be gone.
QCoro::Task<StageComposition> CloudStageComposer::compose(QString trackID, std::optional<QString> title,
                                                          std::optional<QString> artist,
                                                          QList<TimedSubtitleLine> lines, double duration,
                                                          CancellationToken token) {
    const QString key = cacheKey(trackID, lines);
    QCoro::Task<std::optional<StageComposition>> looking = cache_.lookup(key, duration);
    std::optional<StageComposition> cached = co_await looking;
    // Cancellation is tested before the cached result is looked at, so a cancelled call throws
    // even on a hit.
    if (token.isCancelled())
        throw CancellationError();
    if (cached)
        co_return *cached;
    // Tested only after the cache, so a stored composition can be returned without a transport.
    if (!transport_)
        throw AIError::invalidResponse(QStringLiteral("No cloud AI transport is configured."));

    AsyncStream<QString> stream = transport_->stream(makeMessages(title, artist, lines, duration), false);
    QString reply;
    for (;;) {
        auto next = stream.next();
        std::optional<QString> element = co_await next;
        // Tested after each wait, and before the end of the stream is considered, so a cancelled
        // call does not go on to decode or store. The stream is told to stop before the exception
        // leaves.
        if (token.isCancelled()) {
            stream.cancel();
            throw CancellationError();
        }
        if (!element)
            break;
        // Each element replaces the one before instead of being appended, so the stream must
        // deliver the whole text so far each time. A blank element does not wipe out what has
        // arrived.
        if (!element->trimmed().isEmpty())
            reply = std::move(*element);
    }
    if (reply.trimmed().isEmpty())
        throw CloudStageComposerError::emptyResponse();
    // Decoding and building throw on a bad reply, so only a usable composition reaches the cache.
    StageComposition composition = makeComposition(decodeReply(reply), duration);
    cache_.store(composition, key);
    co_return composition;
}

}  // namespace corvanel
