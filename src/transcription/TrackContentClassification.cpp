/*
 * Decides what kind of content a track holds, from its genre, names, file type, settings and two
 * installed callbacks, and judges from subtitle lines how much of it is transcribed. Genre answers
 * come from word lists and patterns and are cached by normalised genre. The category methods
 * combine these answers in a fixed order in which the first match wins, so moving a test changes
 * results. The methods on lines take the latest finite end as the reach of a transcript and weigh
 * its amount of text against the time covered.
 */
#include "transcription/TrackContentClassification.h"

#include "model/MediaFormats.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/text/IcuRegex.h"
#include "transcription/AlphanumericScalars.h"
#include "transcription/TranscriptionCoverageMath.h"
#include "transcription/TranscriptionCoverageStore.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace corvanel {
namespace {

// A function-local static exists from its first use, whatever the order of static initialisation.
// Replacing the callback is not synchronised with calls to it, so it has to be set before other
// threads classify tracks.
TrackContentClassification::MusicEvidence& musicEvidence() {
    static TrackContentClassification::MusicEvidence e;
    return e;
}
TrackContentClassification::AudioVerdict& audioVerdict() {
    static TrackContentClassification::AudioVerdict v;
    return v;
}

// Code units below 0x250 cover Basic Latin up to Latin Extended-B, so accented letters, digits,
// spaces and hyphens pass as well.
bool isLatin(const QString& word) {
    return std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x250; });
}

// Latin abbreviations of three letters are whole Latin words, a plural aside
// ("OSTs", "BGM集"; "ost" is not in "post-rock", "hostage" nor "Ostrock"); longer
// words may sit inside others ("Orchestral", "Soundtracks", "Neoclassical").
// CJK and Hangul words have no spaces to stand between, so they match anywhere.
class WordList {
public:
    // Length decides the kind of test: "bgm" and "ost" go into the pattern, while "lofi" with four
    // letters is searched for anywhere.
    explicit WordList(const QStringList& words) {
        QStringList abbreviations;
        for (const QString& w : words) {
            if (isLatin(w) && w.size() <= 3)
                abbreviations << QRegularExpression::escape(w).replace(QStringLiteral("\\ "), QStringLiteral(" "));
            else
                others_ << w;
        }
        // The text on either side may not be a Latin letter, a combining mark or a digit, so
        // "ost2" is refused. Without abbreviations the pattern stays null, since an empty group
        // would match nearly any text.
        if (!abbreviations.isEmpty())
            regex_ = std::make_unique<IcuRegex>(QStringLiteral("(?<![\\p{sc=Latin}\\p{M}\\p{N}])(?:") +
                                                abbreviations.join(u'|') +
                                                QStringLiteral(")s?(?![\\p{sc=Latin}\\p{M}\\p{N}])"));
    }
    bool matches(const QString& lower) const {
        if (regex_ && regex_->findFirst(lower))
            return true;
        return std::any_of(others_.begin(), others_.end(), [&](const QString& w) { return lower.contains(w); });
    }

private:
    std::unique_ptr<IcuRegex> regex_;
    QStringList others_;
};

// CJK lists are plain substring tests.
bool containsAny(const QString& lower, const QStringList& words) {
    return std::any_of(words.begin(), words.end(), [&](const QString& w) { return lower.contains(w); });
}

const WordList& instrumentalWords() {
    static const WordList list({
        u"instrumental"_s, u"off vocal"_s, u"off-vocal"_s, u"karaoke"_s, u"without vocals"_s, u"no vocals"_s,
        u"backing track"_s, u"bgm"_s, u"ost"_s, u"original soundtrack"_s, u"soundtrack"_s, u"score"_s,
        u"ambient"_s, u"lo-fi"_s, u"lofi"_s, u"classical"_s, u"orchestra"_s, u"piano solo"_s,
        u"violin solo"_s, u"伴奏"_s, u"无人声"_s, u"無人声"_s, u"纯音乐"_s, u"純音楽"_s, u"器乐"_s,
        u"器楽"_s, u"カラオケ"_s, u"オフボーカル"_s, u"サウンドトラック"_s, u"インスト"_s,
        u"인스트루멘탈"_s, u"반주"_s, u"노보컬"_s, u"카라오케"_s,
    });
    return list;
}

// Whole words only, and the look-aheads take back some phrases: "pop" matches but "pop culture"
// does not. The words are in lower case, so the text has to come through normalizedTag.
const IcuRegex& musicGenrePattern() {
    static const IcuRegex regex(QStringLiteral(
        "\\b(pop(?!\\s+culture)|rock(?!\\s+climbing)|hip hop|hip-hop|rap|r&b|rhythm and blues|soul|funk|electronic|"
        "electronica|edm|house|techno|trance|dubstep|drum and bass|dance|dancehall|disco|metal|heavy metal|punk|"
        "folk(?!\\s+(tale|tales|story|stories))|country(?!\\s+(news|politics|history|study|studies))|bluegrass|"
        "reggae|ska|indie|alternative|k-pop|j-pop|c-pop|mandopop|cantopop|latin music|salsa|flamenco|opera|operetta|"
        "aria|cantata|oratorio|madrigal|symphony|symphonic|concerto|sonata|quartet|quintet|nocturne|chorale|choral|"
        "choir|anthem|hymn|waltz|tango|foxtrot|ragtime|mazurka|polka|jazz|blues|bossa nova|chanson|fado|"
        "vocal music|dance music|light music|shellac|gramophone|phonograph|78 rpm|78rpm)\\b"));
    return regex;
}

const QStringList& musicGenreWordsCJK() {
    static const QStringList list = {
        u"歌曲"_s, u"歌剧"_s, u"歌劇"_s, u"声乐"_s, u"聲樂"_s, u"交响曲"_s, u"交響曲"_s, u"交响乐"_s,
        u"交響樂"_s, u"管弦乐"_s, u"管弦樂"_s, u"圆舞曲"_s, u"圓舞曲"_s, u"小夜曲"_s, u"流行"_s,
        u"摇滚"_s, u"搖滾"_s, u"民谣"_s, u"民謠"_s, u"电子"_s, u"電子"_s, u"说唱"_s, u"說唱"_s,
        u"嘻哈"_s, u"オペラ"_s, u"声楽"_s, u"ポップ"_s, u"ロック"_s, u"ヒップホップ"_s, u"오페라"_s,
        u"교향곡"_s, u"성악"_s, u"팝"_s, u"록"_s, u"힙합"_s,
    };
    return list;
}

const IcuRegex& spokenWordPattern() {
    static const IcuRegex regex(QStringLiteral(
        "\\b(podcast|episode|audiobook|audio book|spoken word|lecture|lesson|course|education|educational|interview|"
        "talk show|speech|dialogue|conversation|listening|listening comprehension|language learning|vocabulary|"
        "grammar|pronunciation|dictation|shadowing|speaking|narration|chapter|ielts|toefl|toeic|esl|efl|bbc|voa)\\b"));
    return regex;
}

// Narrower than spokenWordPattern, leaving out words such as "interview", "conversation" and
// "episode". Titles and file names are tested against this list only, so a song called
// "Conversation" is not taken for practice material by its title; a genre is tested against both.
const IcuRegex& listeningPracticePattern() {
    static const IcuRegex regex(QStringLiteral(
        "\\b(audiobook|audio book|lecture|lesson|course|listening|listening comprehension|language learning|"
        "vocabulary|grammar|pronunciation|dictation|shadowing|chapter|ielts|toefl|toeic|esl|efl)\\b"));
    return regex;
}

const QStringList& spokenWordTermsCJK() {
    static const QStringList list = {
        u"播客"_s, u"单集"_s, u"有声书"_s, u"有聲書"_s, u"课程"_s, u"課程"_s, u"讲座"_s,
        u"講座"_s, u"访谈"_s, u"訪談"_s, u"朗读"_s, u"朗讀"_s, u"听力"_s, u"聽力"_s,
        u"对话"_s, u"對話"_s, u"ポッドキャスト"_s, u"オーディオブック"_s, u"講義"_s, u"会話"_s,
        u"リスニング"_s, u"인터뷰"_s, u"팟캐스트"_s, u"오디오북"_s, u"강의"_s, u"회화"_s,
    };
    return list;
}

const QStringList& listeningPracticeTermsCJK() {
    static const QStringList list = {
        u"有声书"_s, u"有聲書"_s, u"课程"_s, u"課程"_s, u"讲座"_s, u"講座"_s, u"朗读"_s, u"朗讀"_s,
        u"听力"_s, u"聽力"_s, u"オーディオブック"_s, u"講義"_s, u"リスニング"_s, u"오디오북"_s, u"강의"_s,
    };
    return list;
}

// Genres longer than this are not genres; the tests look at the start only.
constexpr qsizetype kMaxTagLength = 1024;

// Trimmed and lower-cased (Unicode's default mapping, the same in every
// locale, so a Turkish "I" does not change the answer).
QString normalizedTag(const QString& text) { return text.left(kMaxTagLength).trimmed().toLower(); }

// Looks at the URL's path, so a remote address with a video suffix counts too. A track without a
// URL is not video.
bool hasVideoExtension(const Track& track) {
    const auto url = track.fileURL();
    return url && MediaFormats::supportedVideoExtensions().contains(QFileInfo(url->path()).suffix().toLower());
}

bool listeningTermsMatch(const QString& lower, bool spokenWords) {
    if (spokenWords && spokenWordPattern().findFirst(lower))
        return true;
    if (listeningPracticePattern().findFirst(lower))
        return true;
    if (spokenWords && containsAny(lower, spokenWordTermsCJK()))
        return true;
    return containsAny(lower, listeningPracticeTermsCJK());
}

// Each part is cut to the tag length on its own, so a very long title cannot push out the album or
// file name. completeBaseName drops just the last suffix: "Lesson 1.2.mp3" gives "lesson 1.2".
std::optional<QString> listeningPracticeText(const Track& track) {
    QStringList parts;
    for (const QString& s : {track.title(), track.artist(), track.album()})
        if (!s.trimmed().isEmpty())
            parts << normalizedTag(s);
    if (const auto url = track.fileURL()) {
        const QString base = QFileInfo(url->path()).completeBaseName().trimmed();
        if (!base.isEmpty())
            parts << normalizedTag(base);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u' ');
}

bool hasMusicEvidence(const Track& track) { return musicEvidence() && musicEvidence()(track); }

// Non-finite ends are skipped. The flag tells "no finite end" apart from a real value, and since
// that value can be negative, callers also test for more than 0.
double lastFiniteEnd(const QList<TimedSubtitleLine>& lines, bool* any) {
    double e = -INFINITY;
    *any = false;
    for (const TimedSubtitleLine& l : lines)
        if (std::isfinite(l.end)) {
            e = std::max(e, l.end);
            *any = true;
        }
    return e;
}

// A library holds few distinct genres: each one's answers are kept.
struct GenreFacts {
    // An instrumental genre also sets `music`, so code that treats the two differently must ask
    // for this one first.
    bool instrumental = false;
    bool music = false;
    bool listening = false;
};

// The lock is released while the patterns run, so a slow match does not hold up other threads. Two
// threads may then work out the same genre; both reach the same answer, and the second insert
// replaces the first.
GenreFacts genreFacts(const QString& genre) {
    const QString lower = normalizedTag(genre);
    if (lower.isEmpty())
        return {};
    static std::mutex mutex;
    static QHash<QString, GenreFacts> known;
    {
        std::lock_guard lock(mutex);
        if (auto it = known.constFind(lower); it != known.constEnd())
            return *it;
    }
    GenreFacts facts;
    facts.instrumental = instrumentalWords().matches(lower);
    facts.music = facts.instrumental || musicGenrePattern().findFirst(lower).has_value() ||
                  containsAny(lower, musicGenreWordsCJK());
    facts.listening = listeningTermsMatch(lower, true);
    std::lock_guard lock(mutex);
    // Bounds the memory when genres are many. Dropping everything costs only time, as each answer
    // can be worked out again.
    if (known.size() >= 4096)
        known.clear();
    known.insert(lower, facts);
    return facts;
}

// The least text expected for a length of audio: 300 s asks for 37 characters. Below 200 s the
// floor of 24 holds, and from 960 s on the cap of 120.
double textThreshold(double seconds) { return std::clamp(std::floor(seconds / 8), 24.0, 120.0); }

}  // namespace

void TrackContentClassification::setMusicEvidence(MusicEvidence evidence) { musicEvidence() = std::move(evidence); }
void TrackContentClassification::setAudioVerdict(AudioVerdict verdict) { audioVerdict() = std::move(verdict); }

bool TrackContentClassification::genreIsInstrumental(const QString& genre) { return genreFacts(genre).instrumental; }

bool TrackContentClassification::genreIsMusic(const QString& genre) { return genreFacts(genre).music; }

bool TrackContentClassification::hasInstrumentalGenre(const Track& track) { return genreIsInstrumental(track.genre()); }

bool TrackContentClassification::isLikelyMusicByGenre(const Track& track) { return genreIsMusic(track.genre()); }

// The genre is tested against the wide spoken-word lists, the title, artist, album and file name
// against the narrow practice lists only.
bool TrackContentClassification::isListeningPracticeContent(const Track& track) {
    if (genreFacts(track.genre()).listening)
        return true;
    const auto text = listeningPracticeText(track);
    if (!text)
        return false;
    return listeningPracticePattern().findFirst(*text).has_value() || containsAny(*text, listeningPracticeTermsCJK());
}

bool TrackContentClassification::isLocalNonVideoFile(const Track& track) {
    if (track.isMusicLibraryTrack())
        return false;
    const auto url = track.fileURL();
    return url && url->isLocalFile() && !hasVideoExtension(track);
}

// The switch concerns podcast episodes alone, so other tracks pass. An episode with a null id has
// no setting to look up and counts as disabled.
bool TrackContentClassification::isPodcastTranscriptionEnabled(const Track& track) {
    if (!track.isPodcastEpisode())
        return true;
    if (track.id().isNull())
        return false;
    return SettingsManager::shared().isPodcastTranscriptionEnabled(track.id());
}

// Library tracks come first and are music even with a video suffix. The instrumental test has to
// precede the music test: genreIsMusic is true for instrumental genres too, so the other order
// would report "soundtrack" as music instead of none.
SubtitleContentCategory TrackContentClassification::subtitleContentCategory(const Track& track) {
    if (track.isMusicLibraryTrack())
        return SubtitleContentCategory::music;
    if (hasVideoExtension(track))
        return SubtitleContentCategory::none;
    if (hasInstrumentalGenre(track))
        return SubtitleContentCategory::none;
    if (isLikelyMusicByGenre(track) || hasMusicEvidence(track))
        return SubtitleContentCategory::music;
    const bool local = isLocalNonVideoFile(track);
    // Without a local file, practice material gives none and anything else counts as music; only
    // local files get as far as the audio verdict.
    if (!track.isPodcastEpisode()) {
        if (isListeningPracticeContent(track))
            return local ? SubtitleContentCategory::listeningPractice : SubtitleContentCategory::none;
        if (!local)
            return SubtitleContentCategory::music;
        // Untagged songs and talk look alike here: the audio decides when it
        // has been heard.
        if (audioVerdict()) {
            // Both an absent verdict and a verdict of "not music" fall through to local audio.
            if (const std::optional<bool> music = audioVerdict()(track); music && *music)
                return SubtitleContentCategory::music;
        }
        return SubtitleContentCategory::localAudio;
    }
    if (!local)
        return SubtitleContentCategory::none;
    return isPodcastTranscriptionEnabled(track) ? SubtitleContentCategory::listeningPractice
                                                : SubtitleContentCategory::localPodcast;
}

// Instrumental genres are refused along with the other music genres. Practice material and podcast
// episodes qualify even without a local file; other tracks need one. Neither the audio verdict nor
// the podcast switch is consulted here.
bool TrackContentClassification::qualifiesForAutomaticTranscription(const Track& track) {
    if (track.isMusicLibraryTrack() || hasVideoExtension(track))
        return false;
    if (isLikelyMusicByGenre(track) || hasMusicEvidence(track))
        return false;
    if (isListeningPracticeContent(track) || track.isPodcastEpisode())
        return true;
    return isLocalNonVideoFile(track);
}

LearningExplanationIntent TrackContentClassification::learningContentPreference(const Track& track,
                                                                                std::optional<SourceKind> source,
                                                                                bool hasTranscriptText) {
    // A content type stored for this very track overrides everything worked out below.
    if (!track.id().isNull())
        if (const auto own = SettingsManager::shared().trackLearningContentType(track.id()))
            return *own;
    using I = LearningExplanationIntent;
    // Text that was heard or embedded can outweigh a music genre: a library track with a
    // transcript source is treated as language when there is text, and as a song when there is
    // none.
    const bool spokenSource = source == SourceKind::transcript || source == SourceKind::embeddedSubtitle;
    if (track.isMusicLibraryTrack() || isLikelyMusicByGenre(track)) {
        if (spokenSource)
            return hasTranscriptText ? I::language : I::song;
        return I::song;
    }
    const bool m = hasMusicEvidence(track);
    if (source == SourceKind::lyrics)
        return I::song;
    // Music evidence tips a spoken source towards song only while there is no text. Without
    // evidence the answer is language, text or not.
    if (spokenSource)
        return m && !hasTranscriptText ? I::song : I::language;
    return m ? I::song : I::language;
}

// On success the caller takes over the file access and has to call stopAccessing, when it is set,
// once done with the file. On refusal the access is given back here, so an empty result leaves
// nothing to release.
std::optional<ResolvedFileURL> TrackContentClassification::readableLocalAudioFileAccess(Track& track) {
    if (track.isMusicLibraryTrack())
        return std::nullopt;
    auto resolved = track.resolvedFileURL();
    if (!resolved)
        return std::nullopt;
    const QFileInfo info(resolved->url.isLocalFile() ? resolved->url.toLocalFile() : QString());
    // A regular file only: a FIFO would block the reader, a folder has no audio.
    if (!resolved->url.isLocalFile() || !info.isFile() || !info.isReadable()) {
        if (resolved->stopAccessing)
            resolved->stopAccessing();
        return std::nullopt;
    }
    return resolved;
}

// The count so far goes in and the new total comes back, so the assignment adds up over the lines.
qsizetype TrackContentClassification::alphanumericScalarTotal(const QList<TimedSubtitleLine>& lines) {
    qsizetype n = 0;
    for (const TimedSubtitleLine& l : lines)
        n = alphanumericScalarCount(n, l.text);
    return n;
}

// Gaps between lines are ignored: lines ending at 12 and 40 give one range from 0 to 40. Without a
// finite end above 0 the result is empty.
QList<TranscribedRange> TrackContentClassification::wholeTrackCoverageFromLines(
    const QList<TimedSubtitleLine>& lines) {
    bool any = false;
    const double e = lastFiniteEnd(lines, &any);
    if (any && e > 0)
        return {TranscribedRange{0, e}};
    return {};
}

double TrackContentClassification::latestSavedSegmentEnd(const QList<TimedSubtitleLine>& savedLines) {
    bool any = false;
    const double e = lastFiniteEnd(savedLines, &any);
    return any && e > 0 ? e : 0;
}

// Coverage stored for the track's study language wins, even when it is an empty list. The callback
// runs only when nothing is stored, so its lines are not fetched needlessly, and it may be null.
QList<TranscribedRange> TrackContentClassification::transcribedRangesForTrack(
    const QUuid& trackID, const std::function<QList<TimedSubtitleLine>()>& savedLines,
    const TranscriptionCoverageStore& store) {
    const QString code = SettingsManager::shared().studyLanguageCode(trackID);
    if (auto stored = store.loadCoverage(trackID, code))
        return *stored;
    const double e = savedLines ? latestSavedSegmentEnd(savedLines()) : 0;
    if (e > 0)
        return {TranscribedRange{0, e}};
    return {};
}

bool TrackContentClassification::transcriptNeedsContinuation(const QList<TimedSubtitleLine>& lines, bool partial,
                                                             const std::optional<QList<TranscribedRange>>& coverage,
                                                             double D) {
    // With no lines there is nothing to continue, and a track that is shorter than 60 s or of
    // unknown length is left as it is.
    if (lines.isEmpty() || !std::isfinite(D) || D < 60)
        return false;
    bool any = false;
    const double E = lastFiniteEnd(lines, &any);
    // Lines exist but none ends at a finite time above 0, so their reach cannot be judged and the
    // work goes on.
    if (!any || E <= 0)
        return true;
    if (!coverage) {
        // This has to come before the tests on text and reach, which could otherwise ask for
        // continuation of a partial transcript that already reaches 570 s.
        if (partial && E >= 570)
            return false;
        // Catches a thin transcript whose few lines may still reach the end: at 400 s the
        // threshold is 50, so two lines with 30 characters together need continuation.
        if (D >= 120 && lines.size() <= 2 && double(alphanumericScalarTotal(lines)) < textThreshold(D))
            return true;
        // For a track of 600 s, an end at 570 or later is complete. An end at 450 is a share of
        // 0.75 and passes too, while 420 gives 0.70 and continues.
        if (D - 30 <= E)
            return false;
        return E / D < 0.72;
    }
    // With known coverage the reach no longer matters, only whether the covered time holds too
    // little text. Three or more lines, or under 120 s covered, settle the question with no.
    const double C = TranscriptionCoverageMath::coveredDuration(*coverage, D);
    if (lines.size() > 2 || C < 120)
        return false;
    return double(alphanumericScalarTotal(lines)) < textThreshold(C);
}

// The measure is the share of distinct segment texts found among the others, so swapping the
// arguments can change the answer. Repeated texts count once, and if either side has no usable
// text there is no match.
bool TrackContentClassification::segmentsMatchTexts(const QStringList& segmentTexts, const QStringList& texts) {
    static const IcuRegex spaces(QStringLiteral("\\s+"));
    const auto normalize = [](const QStringList& in) {
        QSet<QString> out;
        for (const QString& t : in) {
            const QString trimmed = t.trimmed();
            if (trimmed.isEmpty())
                continue;
            // Runs of whitespace become one space after folding, so a text broken over two lines
            // equals the same text on one.
            const QString folded =
                spaces.replaceEach(TranscriptionCoverageMath::foldedText(trimmed), [](const IcuRegex::Match&) {
                    return QStringLiteral(" ");
                });
            if (!folded.isEmpty())
                out.insert(folded);
        }
        return out;
    };
    const QSet<QString> a = normalize(segmentTexts);
    const QSet<QString> b = normalize(texts);
    if (a.isEmpty() || b.isEmpty())
        return false;
    // intersect() changes the set it is called on, hence the copy: the size of `a` is still needed
    // below.
    const qsizetype k = QSet<QString>(a).intersect(b).size();
    if (a.size() < 3)
        return k >= a.size();
    // One or two distinct texts must all be found. From three on, 60 percent rounded up is enough:
    // 2 of 3, or 5 of 7.
    return k >= std::max<qsizetype>(2, qsizetype(std::ceil(0.6 * double(a.size()))));
}

}  // namespace corvanel
