/*
 * Accumulates listening time in one stored row per day, item and activity kind, and reads it back
 * as a dashboard. ListeningStatsTrackSnapshot::make copies a track's identity and tags, using the
 * static classifiers here, so that recording no longer needs the track. recordListening finds the
 * matching row or inserts one, adds the seconds and saves through the model context.
 * dashboardAsync bypasses that context: a worker opens its own read-only connection and lets
 * ListeningStatsDashboardBuilder do the reading and the sums.
 */
#include "player/ListeningStatsService.h"

#include "model/StoreStack.h"
#include "model/LearningEntities.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/Track.h"
#include "platform/notify/Console.h"
#include "platform/text/IcuRegex.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <QUrl>
#include <QVariant>
#include <cmath>
#include <array>

namespace corvanel {
namespace {

// The one slot behind shared() and setShared(); it stays empty until either fills it.
std::unique_ptr<ListeningStatsService>& sharedService() {
    static std::unique_ptr<ListeningStatsService> service;
    return service;
}

std::optional<QString> trimmedNonEmpty(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

// The words are lower case, so the text must be lowercased before matching. The \b on both sides
// demands whole words: "speech" matches in "a speech" but not in "speechless".
const IcuRegex& spokenWordPattern() {
    static const IcuRegex pattern(QStringLiteral(
        "\\b(podcast|episode|audiobook|audio book|spoken word|lecture|lesson|course|education|educational|interview|"
        "talk show|speech|dialogue|conversation|listening|listening comprehension|language learning|vocabulary|"
        "grammar|pronunciation|dictation|shadowing|speaking|narration|chapter|ielts|toefl|toeic|esl|efl|bbc|voa)\\b"));
    return pattern;
}

}  // namespace

// An explicit activityKind overrides the one derived from the track; that is how companion mode
// files music as learning.
ListeningStatsTrackSnapshot ListeningStatsTrackSnapshot::make(const Track& track,
                                                              std::optional<ListeningStatsActivityKind> activityKind) {
    ListeningStatsTrackSnapshot s;
    // A null id is left unset rather than copied, because recordListening picks its lookup by
    // whether trackID is present.
    if (!track.id().isNull())
        s.trackID = track.id();
    s.sourceKind = ListeningStatsService::sourceKind(track);
    s.libraryPersistentID = ListeningStatsService::libraryPersistentID(track);
    // A blank title is replaced by the localized placeholder, while a blank artist or album stays
    // absent.
    s.title = trimmedNonEmpty(track.title())
                  .value_or(LocalizationManager::shared().localizedString(QStringLiteral("track.unknown.title")));
    s.artist = trimmedNonEmpty(track.artist());
    s.album = trimmedNonEmpty(track.album());
    s.activityKind = activityKind.value_or(ListeningStatsService::activityKind(track));
    return s;
}

ListeningStatsService::ListeningStatsService(ModelContext* context, QTimeZone timeZone)
    : context_(context), timeZone_(std::move(timeZone)) {
    spokenWordPattern();  // compiled once, up front
}

ListeningStatsService::~ListeningStatsService() = default;

ListeningStatsService& ListeningStatsService::shared() {
    auto& service = sharedService();
    if (!service)
        service = std::make_unique<ListeningStatsService>();
    return *service;
}

// The previous instance is destroyed here, so a reference obtained earlier from shared() must not
// be used afterwards.
void ListeningStatsService::setShared(std::unique_ptr<ListeningStatsService> service) {
    sharedService() = std::move(service);
}

// Resolved on each call rather than in the constructor, so creating the service does not touch the
// store.
ModelContext& ListeningStatsService::context() const {
    return context_ ? *context_ : StoreStack::shared().persistentContainer().viewContext();
}

// Must cut days the same way as ListeningStatsDashboardBuilder::dayStart. dashboardAsync hands the
// builder this same time zone, so a row stored today lands exactly on the builder's boundary for
// today.
QDateTime ListeningStatsService::dayStart(const QDateTime& moment) const {
    return moment.toTimeZone(timeZone_).date().startOfDay(timeZone_);
}

// The order decides: a podcast episode with a remote URL is still a podcast, and a track without a
// URL counts as local.
ListeningStatsSourceKind ListeningStatsService::sourceKind(const Track& track) {
    if (track.isMusicLibraryTrack())
        return ListeningStatsSourceKind::musicLibrary;
    if (track.isPodcastEpisode())
        return ListeningStatsSourceKind::podcast;
    const auto url = track.fileURL();
    if (url && !url->isLocalFile())
        return ListeningStatsSourceKind::remote;
    return ListeningStatsSourceKind::local;
}

// The secondary identity. Library tracks and podcast episodes get one even when they have an id;
// other tracks get one only when they lack an id.
std::optional<QString> ListeningStatsService::libraryPersistentID(const Track& track) {
    const auto idText = [&]() -> std::optional<QString> {
        if (track.id().isNull())
            return std::nullopt;
        return track.id().toString(QUuid::WithoutBraces).toUpper();
    };
    if (track.isMusicLibraryTrack()) {
        if (!track.fileURLString().isNull())
            return track.fileURLString();
        return idText();
    }
    if (track.isPodcastEpisode()) {
        // Tries the feed's GUID first, then the audio URL, and the track's own id last.
        if (auto guid = trimmedNonEmpty(track.podcastGUID()))
            return guid;
        if (auto audio = trimmedNonEmpty(track.podcastAudioURLString()))
            return audio;
        return idText();
    }
    // With an id, the track id alone identifies the row; without one, the file URL takes its
    // place.
    if (track.id().isNull())
        return trimmedNonEmpty(track.fileURLString());
    return std::nullopt;
}

// An episode counts as learning whatever its genre; other tracks depend on the genre text alone.
ListeningStatsActivityKind ListeningStatsService::activityKind(const Track& track) {
    if (track.isPodcastEpisode() || isSpokenWordGenre(track.genre().isNull() ? std::nullopt
                                                                             : std::optional(track.genre())))
        return ListeningStatsActivityKind::learning;
    return ListeningStatsActivityKind::music;
}

bool ListeningStatsService::isSpokenWordGenre(const std::optional<QString>& genre) {
    if (!genre)
        return false;
    const QString text = genre->trimmed().toLower();
    if (text.isEmpty())
        return false;
    if (spokenWordPattern().findFirst(text))
        return true;
    // These are matched anywhere in the text, because Chinese and Japanese are written without
    // spaces and word boundaries would miss terms inside a longer phrase: "英会話" contains "会話".
    static const std::array<const char16_t*, 26> words{
        u"播客",   u"单集",   u"有声书", u"有聲書", u"课程",     u"課程",       u"讲座",
        u"講座",   u"访谈",   u"訪談",   u"朗读",   u"朗讀",     u"听力",       u"聽力",
        u"对话",   u"對話",   u"ポッドキャスト", u"オーディオブック", u"講義", u"会話", u"リスニング",
        u"인터뷰", u"팟캐스트", u"오디오북", u"강의",  u"회화"};
    for (const char16_t* word : words) {
        if (text.contains(QString::fromUtf16(word)))
            return true;
    }
    return false;
}

bool ListeningStatsService::recordListening(const ListeningStatsTrackSnapshot& snapshot, double seconds,
                                            bool countsPlayStart, const QDateTime& at) {
    // A non-finite value added to the stored duration would ruin the total for good, and an
    // invalid time has no day to file under.
    if (!std::isfinite(seconds) || !at.isValid())
        return false;
    ModelContext& ctx = context();
    const QDateTime day = dayStart(at);
    const QString kind = rawValue(snapshot.activityKind);
    // The row identity, as the row was stored: by track id; else by the
    // secondary identity; else by source and tags.
    FetchRequest request;
    request.limit = 1;
    if (snapshot.trackID) {
        // Activity kind is part of every lookup, so one track played as music and as learning on
        // the same day keeps two rows.
        request.predicate = QStringLiteral("\"dayStart\" = ?1 AND \"trackID\" = ?2 AND \"activityKind\" = ?3");
        request.arguments = {day, *snapshot.trackID, kind};
    } else if (snapshot.libraryPersistentID) {
        // Requiring a null trackID keeps this from adding to a row that belongs to a track with an
        // id.
        request.predicate = QStringLiteral("\"dayStart\" = ?1 AND \"trackID\" IS NULL AND \"libraryPersistentID\" = ?2 "
                                           "AND \"activityKind\" = ?3");
        request.arguments = {day, *snapshot.libraryPersistentID, kind};
    } else {
        request.predicate = QStringLiteral(
            "\"dayStart\" = ?1 AND \"trackID\" IS NULL AND \"libraryPersistentID\" IS NULL AND \"activityKind\" = ?2 "
            "AND \"sourceKind\" = ?3 AND \"titleSnapshot\" = ?4 AND \"artistSnapshot\" IS ?5 AND \"albumSnapshot\" IS ?6");
        // A missing artist or album is passed as an empty QVariant and compared with IS, since in
        // SQL a comparison by = with null is never true.
        request.arguments = {day, kind, rawValue(snapshot.sourceKind), snapshot.title,
                             snapshot.artist ? QVariant(*snapshot.artist) : QVariant(),
                             snapshot.album ? QVariant(*snapshot.album) : QVariant()};
    }
    QString error;
    auto rows = ctx.fetch<ListeningStatsDaily>(request, &error);
    if (!error.isEmpty()) {
        // Inserting now could duplicate a row that exists: record nothing.
        Console::print(QStringLiteral("Failed to save listening stats: ") + error);
        return false;
    }
    std::shared_ptr<ListeningStatsDaily> row = rows.empty() ? nullptr : rows.front();
    if (!row) {
        // Only identity fields and zero counters are set here, so the additions below serve new
        // and existing rows alike. A row holding 1200 seconds that receives 30 ends at 1230; a new
        // one ends at 30.
        row = ctx.insertNew<ListeningStatsDaily>();
        row->setDayStart(day);
        if (snapshot.trackID)
            row->setTrackID(*snapshot.trackID);
        row->setSourceKind(rawValue(snapshot.sourceKind));
        if (snapshot.libraryPersistentID)
            row->setLibraryPersistentID(*snapshot.libraryPersistentID);
        row->setDurationSeconds(0);
        row->setPlayCountApprox(0);
        row->setActivityKind(kind);
    }
    row->setDurationSeconds(row->durationSeconds() + seconds);
    if (countsPlayStart)
        row->setPlayCountApprox(row->playCountApprox() + 1);
    // Tags are rewritten on every record, so a row found by id follows later edits to the track's
    // title, artist or album.
    row->setTitleSnapshot(snapshot.title);
    row->setArtistSnapshot(snapshot.artist.value_or(QString()));
    row->setAlbumSnapshot(snapshot.album.value_or(QString()));
    row->setUpdatedAt(at);
    const SaveResult saved = ctx.save();  // one transaction; a failure rolls back
    if (!saved) {
        Console::print(QStringLiteral("Failed to save listening stats: ") + saved.error->localizedDescription());
        return false;
    }
    return true;
}

bool ListeningStatsService::clearAll() {
    ModelContext& ctx = context();
    QString error;
    const auto rows = ctx.fetch<ListeningStatsDaily>({}, &error);
    if (!error.isEmpty()) {
        Console::print(QStringLiteral("Failed to clear listening stats: ") + error);
        return false;
    }
    for (const auto& row : rows)
        ctx.deleteObject(row);
    // An already empty table leaves nothing to save and counts as success.
    if (!ctx.hasChanges())
        return true;
    const SaveResult saved = ctx.save();
    if (!saved) {
        Console::print(QStringLiteral("Failed to clear listening stats: ") + saved.error->localizedDescription());
        return false;
    }
    return true;
}

// The parameters are taken by value because a coroutine outlives the call: a reference could
// dangle once it suspends.
QCoro::Task<std::optional<ListeningStatsDashboard>> ListeningStatsService::dashboardAsync(QDateTime now, int limit) {
    Database* db = context().database();
    if (!db) {
        Console::print(QStringLiteral("Failed to read listening stats: the store is not available"));
        co_return std::nullopt;
    }
    // Everything the worker needs is copied out here, on the calling thread, so the worker never
    // touches this service, its context or the localization manager.
    const QString path = db->path();
    ListeningStatsDashboardBuilder::Calendar calendar{timeZone_, firstDayOfWeek_};
    const QString unknownTitle = LocalizationManager::shared().localizedString(QStringLiteral("track.unknown.title"));
    // Carries either a dashboard or the reason there is none back from the worker.
    struct Outcome {
        std::optional<ListeningStatsDashboard> dashboard;
        QString error;
    };
    QFuture<Outcome> work = QtConcurrent::run([path, now, limit, calendar, unknownTitle]() -> Outcome {
        // A connection of this thread's own; it only reads.
        StoreError openError;
        std::unique_ptr<Database> connection = Database::open(path, &openError, Database::OpenMode::ReadOnly);
        if (!connection)
            return {std::nullopt, openError.description()};
        QString error;
        const QList<ListeningStatsRow> rows = ListeningStatsDashboardBuilder::readRows(*connection, &error);
        // An empty list alone is ambiguous, since readRows returns one both for an empty table and
        // for a failure; the error text tells them apart.
        if (!error.isEmpty())
            return {std::nullopt, error};
        return {ListeningStatsDashboardBuilder::build(rows, now, limit, calendar, unknownTitle), QString()};
    });
    // Suspends instead of blocking the caller. Nothing below uses a member, so the result does not
    // depend on the service's state after the wait.
    Outcome outcome = co_await work;
    if (!outcome.dashboard)
        Console::print(QStringLiteral("Failed to read listening stats: ") + outcome.error);
    co_return outcome.dashboard;
}

}  // namespace corvanel
