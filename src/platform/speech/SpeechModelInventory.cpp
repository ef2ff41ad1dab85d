/*
 * Manages imported speech models on disk and recognises speech with them. An import is copied to a
 * staging folder, described in a manifest, tried in a child process and only then renamed to its
 * final name. models() reads the manifests afresh on each call, and the locale list, removal and
 * the engine all build on it. The engine picks a model for the locale, keeps its recognizer
 * loaded, cuts the audio into segments and turns the decoded tokens into pieces in file time.
 */
#include "platform/speech/SpeechModelInventory.h"

#include "platform/dispatch/CancellationError.h"
#include "platform/files/AppPaths.h"
#include "platform/speech/SherpaOnnxRuntime.h"
#include "platform/speech/SpeechActivityDetector.h"
#include "platform/speech/SpeechAudio.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

#ifndef CORVANEL_SPEECH_RUNTIME_DIR
#define CORVANEL_SPEECH_RUNTIME_DIR ""
#endif

namespace corvanel {

namespace {

const QString kManifest = QStringLiteral("manifest.json");
// 4 GiB; the cast comes before the shift because 4 << 30 does not fit a 32-bit int.
constexpr qint64 kMaxModelBytes = qint64(4) << 30;

// The order matters: importModel() passes entry 0 to the check as the model and, for whisper,
// entry 1 as the decoder.
QStringList requiredFiles(ImportedSpeechModel::Kind kind) {
    if (kind == ImportedSpeechModel::Kind::whisper)
        return {QStringLiteral("encoder.onnx"), QStringLiteral("decoder.onnx"), QStringLiteral("tokens.txt")};
    return {QStringLiteral("model.onnx"), QStringLiteral("tokens.txt")};
}

// These words go into the manifest and onto the check's command line. models() compares with the
// same two, so a new kind has to be added there as well.
QString kindName(ImportedSpeechModel::Kind kind) {
    return kind == ImportedSpeechModel::Kind::whisper ? QStringLiteral("whisper") : QStringLiteral("tdnn");
}

// Hashes through the device, so a large model is not read into memory whole. Gives an empty string
// when the file cannot be opened.
QString sha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// " en_US" becomes "en-US"; letter case stays as given.
QString normaliseLocale(QString locale) { return locale.trimmed().replace(QLatin1Char('_'), QLatin1Char('-')); }

// Accepts "en" and "zh-Hans-CN" but not "english" or "en_US", so normalise first.
bool validLocale(const QString& locale) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8}){0,3}$"));
    return pattern.match(locale).hasMatch();
}

}  // namespace

SpeechModelInventory::SpeechModelInventory(QString root, QString checkExecutable, QString runtimeFolder)
    : root_(std::move(root)),
      check_(std::move(checkExecutable)),
      runtimeFolder_(runtimeFolder.isEmpty() ? SherpaOnnxRuntime::defaultFolder() : std::move(runtimeFolder)) {}

QString SpeechModelInventory::defaultRoot() { return AppPaths::dataDir() + QStringLiteral("/SpeechModels"); }

QString SpeechModelInventory::defaultCheckExecutable() {
    const QByteArray env = qgetenv("CORVANEL_SPEECH_CHECK");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/kavio-speech-check");
    return beside;
}

// Gives nothing on success and a message for the user on failure. The cheap checks come first, so
// a bad name, language or folder is refused before anything is written. Blocks while copying and
// then up to 135 s for the check (10 to start, 120 to run, 5 to end), so call it on a worker.
std::optional<QString> SpeechModelInventory::importModel(const QString& sourceFolder, const QString& name,
                                                         ImportedSpeechModel::Kind kind, const QStringList& languages) {
    // The name becomes a folder under root_. Without a slash it cannot lead elsewhere, and without
    // a leading dot it cannot be "..", or a staging folder that models() skips.
    static const QRegularExpression safeName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
    if (!safeName.match(name).hasMatch())
        return QStringLiteral("The model name may hold letters, digits, \".\", \"_\" and \"-\" only.");
    QStringList locales;
    for (const QString& language : languages) {
        const QString locale = normaliseLocale(language);
        if (!validLocale(locale))
            return QStringLiteral("\"%1\" is not a language code.").arg(language.left(40));
        // "en_US" and "en-US" are stored once, since both are normalised before the comparison.
        if (!locales.contains(locale))
            locales << locale;
    }
    if (locales.isEmpty())
        return QStringLiteral("A model needs at least one language.");
    const QFileInfo source(sourceFolder);
    // isDir() follows links, so a linked folder needs the second test.
    if (!source.isDir() || source.isSymLink())
        return QStringLiteral("The model folder could not be read.");
    // Every file must be a regular file: a link could point anywhere.
    QDir dir(sourceFolder);
    // Hidden and System also list dot files and broken links, which would otherwise escape the
    // check below. Folders are listed too, so one subfolder refuses the import.
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    qint64 total = 0;
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile())
            return QStringLiteral("The model folder may hold regular files only.");
        total += entry.size();
    }
    if (total > kMaxModelBytes)
        return QStringLiteral("The model is too large.");
    for (const QString& required : requiredFiles(kind))
        if (!QFileInfo(dir.filePath(required)).isFile())
            return QStringLiteral("The model folder lacks %1.").arg(required);
    const QString target = root_ + QLatin1Char('/') + name;
    if (QFileInfo::exists(target))
        return QStringLiteral("A model with this name exists.");
    if (!QDir().mkpath(root_))
        return QStringLiteral("The models folder could not be created.");
    // Staging lies inside root_ so that the final step is a rename within one folder. The UUID
    // keeps simultaneous imports apart, and the leading dot hides the folder from models().
    const QString staging = root_ + QStringLiteral("/.staging-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDir().mkdir(staging))
        return QStringLiteral("The models folder is not writable.");
    // Once staging exists, errors must return through here, or the partial copy would stay on
    // disk.
    auto fail = [&](const QString& text) -> std::optional<QString> {
        QDir(staging).removeRecursively();
        return text;
    };
    nlohmann::ordered_json files = nlohmann::ordered_json::object();
    for (const QFileInfo& entry : entries) {
        const QString copy = staging + QLatin1Char('/') + entry.fileName();
        if (!QFile::copy(entry.absoluteFilePath(), copy))
            return fail(QStringLiteral("The model could not be copied."));
        // The copy is hashed, not the source, so the manifest describes the bytes that were
        // installed even if the source changes meanwhile.
        files[entry.fileName().toStdString()] = sha256(copy).toStdString();
    }
    nlohmann::ordered_json manifest;
    manifest["kind"] = kindName(kind).toStdString();
    manifest["languages"] = nlohmann::ordered_json::array();
    for (const QString& locale : locales)
        manifest["languages"].push_back(locale.toStdString());
    manifest["files"] = files;
    // Written before the rename, so the model never appears under its final name without a
    // manifest.
    QSaveFile out(staging + QLatin1Char('/') + kManifest);
    if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray::fromStdString(manifest.dump(2))) < 0 || !out.commit())
        return fail(QStringLiteral("The model could not be copied."));

    // Load and decode in a child process: a model that crashes the runtime
    // only ends the child.
    QProcess check;
    const QStringList required = requiredFiles(kind);
    const QString model = staging + QLatin1Char('/') + required[0];
    // The "-" holds the decoder's place for tdnn, so the tokens file is the sixth argument for
    // both kinds.
    const QString decoder = kind == ImportedSpeechModel::Kind::whisper ? staging + QLatin1Char('/') + required[1]
                                                                        : QStringLiteral("-");
    check.start(check_, {QStringLiteral("verify"), runtimeFolder_, kindName(kind), model, decoder,
                         staging + QStringLiteral("/tokens.txt")});
    if (!check.waitForStarted(10000))
        return fail(QStringLiteral("Speech recognition unavailable: the model check could not run."));
    if (!check.waitForFinished(120000)) {
        // The child is killed and waited for before fail() removes the files it may have open.
        check.kill();
        check.waitForFinished(5000);
        return fail(QStringLiteral("The model did not load."));
    }
    // The exit code means something only after a normal exit, so the status is tested with it.
    // Code 3 is taken as a missing runtime, and other failures are blamed on the model.
    if (check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0) {
        if (check.exitStatus() == QProcess::NormalExit && check.exitCode() == 3)
            return fail(QStringLiteral("Speech recognition unavailable: the speech runtime is not installed."));
        return fail(QStringLiteral("The model did not load."));
    }
    if (!QDir().rename(staging, target))
        return fail(QStringLiteral("The model could not be copied."));
    return std::nullopt;
}

// Sorted by folder name, which decides the model when two share a locale: recognize() takes the
// first. Folders with an unusable manifest are left out without an error.
QList<ImportedSpeechModel> SpeechModelInventory::models() const {
    QList<ImportedSpeechModel> out;
    const QDir root(root_);
    for (const QFileInfo& entry : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (entry.isSymLink() || entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        QFile file(entry.absoluteFilePath() + QLatin1Char('/') + kManifest);
        // The shift binds tighter than the comparison: manifests over 1 MiB are skipped unread.
        if (!file.open(QIODevice::ReadOnly) || file.size() > 1 << 20)
            continue;
        // With exceptions off, broken JSON gives a discarded value, which fails is_object(). The
        // contains() tests must stay ahead of [], which may not be used on a const object for a
        // missing key.
        const auto manifest = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        if (!manifest.is_object() || !manifest.contains("kind") || !manifest["kind"].is_string() ||
            !manifest.contains("languages") || !manifest["languages"].is_array())
            continue;
        ImportedSpeechModel model;
        model.name = entry.fileName();
        model.folder = entry.absoluteFilePath();
        const std::string kind = manifest["kind"].get<std::string>();
        if (kind == "whisper")
            model.kind = ImportedSpeechModel::Kind::whisper;
        else if (kind != "tdnn")
            continue;
        // A bad language entry is dropped by itself; the model goes only when none is left.
        for (const auto& language : manifest["languages"])
            if (language.is_string() && validLocale(QString::fromStdString(language.get<std::string>())))
                model.languages << QString::fromStdString(language.get<std::string>());
        if (!model.languages.isEmpty())
            out.append(model);
    }
    return out;
}

// The name is only compared with listed models and never joined to a path, so "../x" finds
// nothing. False means either an unknown name or a removal that failed.
bool SpeechModelInventory::removeModel(const QString& name) {
    for (const ImportedSpeechModel& model : models())
        if (model.name == name)
            return QDir(model.folder).removeRecursively();
    return false;
}

QStringList SpeechModelInventory::locales() const {
    QStringList out;
    for (const ImportedSpeechModel& model : models())
        for (const QString& locale : model.languages)
            if (!out.contains(locale))
                out << locale;
    return out;
}

// The mutex guards runtime, runtimeTried and loaded. The other members are set in the constructor
// and only read afterwards.
struct ImportedModelEngine::State {
    std::shared_ptr<SpeechModelInventory> inventory;
    std::shared_ptr<SherpaOnnxRuntime> runtime;
    std::shared_ptr<SpeechActivityDetector> detector;
    QString runtimeFolder;
    // Stays true after a failed load, so an engine that found no runtime does not try again.
    bool runtimeTried = false;
    std::mutex mutex;
    struct Loaded {
        QString locale;
        std::shared_ptr<SherpaOnnxRuntime::Recognizer> recognizer;
        // Held during a decode, so calls sharing this recognizer take turns.
        std::shared_ptr<std::mutex> busy;
    };
    std::vector<Loaded> loaded;  // oldest first
};

ImportedModelEngine::ImportedModelEngine(std::shared_ptr<SpeechModelInventory> inventory, QString runtimeFolder,
                                         std::shared_ptr<SpeechActivityDetector> detector)
    : d_(std::make_unique<State>()) {
    d_->inventory = std::move(inventory);
    d_->runtimeFolder = std::move(runtimeFolder);
    d_->detector = std::move(detector);
}

ImportedModelEngine::~ImportedModelEngine() = default;

QStringList ImportedModelEngine::locales() const { return d_->inventory ? d_->inventory->locales() : QStringList(); }

// Oldest first, so a caller that has to make room can release the front entry; the engine evicts
// nothing itself.
QStringList ImportedModelEngine::reservedLocales() const {
    std::lock_guard lock(d_->mutex);
    QStringList out;
    for (const auto& l : d_->loaded)
        out << l.locale;
    return out;
}

// Drops only the engine's reference: a recognize() under way holds its own and finishes normally.
// The comparison is exact, so pass a string from reservedLocales().
void ImportedModelEngine::releaseReservedLocale(const QString& locale) {
    std::lock_guard lock(d_->mutex);
    std::erase_if(d_->loaded, [&](const State::Loaded& l) { return l.locale == locale; });
}

std::vector<SpeechPiece> ImportedModelEngine::recognize(const SpeechRecognitionRequest& request) {
    const QString locale = normaliseLocale(request.locale);
    auto unavailable = [&] {
        return SpeechEngineError(speech::kErrorDomain, speech::kRecognizerUnavailable,
                                 QStringLiteral("Speech recognition unavailable for ") + locale);
    };
    if (request.token.isCancelled())
        throw CancellationError();
    std::optional<ImportedSpeechModel> model;
    for (const ImportedSpeechModel& m : d_->inventory->models())
        if (m.languages.contains(locale, Qt::CaseInsensitive)) {
            model = m;
            break;
        }
    if (!model)
        throw unavailable();
    std::shared_ptr<SherpaOnnxRuntime> runtime;
    {
        // The first call loads the runtime under the lock, so others arriving meanwhile wait and
        // then share the result.
        std::lock_guard lock(d_->mutex);
        if (!d_->runtimeTried) {
            d_->runtimeTried = true;
            d_->runtime = d_->runtimeFolder.isEmpty() ? SherpaOnnxRuntime::shared()
                                                      : SherpaOnnxRuntime::load(d_->runtimeFolder);
        }
        runtime = d_->runtime;
    }
    if (!runtime)
        throw unavailable();

    std::shared_ptr<SherpaOnnxRuntime::Recognizer> recognizer;
    std::shared_ptr<std::mutex> busy;
    {
        std::lock_guard lock(d_->mutex);
        for (const auto& l : d_->loaded)
            if (l.locale == locale) {
                recognizer = l.recognizer;
                busy = l.busy;
            }
        // Entries are counted by locale, not by model: one model used for "en" and "de" takes two
        // places. A locale that is already loaded works even at the limit.
        if (!recognizer && int(d_->loaded.size()) >= kMaximumLoadedModels)
            throw SpeechEngineError(speech::kErrorDomain, speech::kTooManyLoadedLocales,
                                    QStringLiteral("Too many allocated locales"));
    }
    if (!recognizer) {
        SherpaOnnxRuntime::RecognizerConfig config;
        const bool whisper = model->kind == ImportedSpeechModel::Kind::whisper;
        config.kind = whisper ? SherpaOnnxRuntime::RecognizerConfig::Kind::whisper
                              : SherpaOnnxRuntime::RecognizerConfig::Kind::tdnn;
        config.model = model->folder + (whisper ? QStringLiteral("/encoder.onnx") : QStringLiteral("/model.onnx"));
        config.decoder = whisper ? model->folder + QStringLiteral("/decoder.onnx") : QString();
        config.tokens = model->folder + QStringLiteral("/tokens.txt");
        // Whisper gets the bare language, "en" for "en-US".
        config.language = whisper ? locale.section(QLatin1Char('-'), 0, 0) : QString();
        config.featureDim = whisper ? 0 : 23;
        // The thread count is fixed at loading; later requests for this locale reuse the
        // recognizer whatever they ask for.
        config.threads = std::max(1, request.threads);
        auto made = runtime->makeRecognizer(config);
        if (!made)
            throw SpeechEngineError(speech::kErrorDomain, speech::kModelFailed,
                                    QStringLiteral("The speech model could not be loaded."));
        recognizer = std::move(made);
        busy = std::make_shared<std::mutex>();
        std::lock_guard lock(d_->mutex);
        d_->loaded.push_back({locale, recognizer, busy});
    }

    const std::vector<float> samples = SpeechAudio::read(request.path, request.spanStart, request.spanEnd, request.token);
    // Sample 0 is the start of the span, so this is added to get file time. A negative or
    // non-finite start counts as 0.
    const double offset = std::isfinite(request.spanStart) && request.spanStart > 0 ? request.spanStart : 0.0;
    std::vector<SpeechActivitySegment> segments;
    // The shared detector runs on the process's runtime, so it is used only when this engine does
    // too. An engine with its own runtime folder and no detector falls back to fixed cuts.
    const auto detector =
        d_->detector ? d_->detector : (d_->runtimeFolder.isEmpty() ? SpeechActivityDetector::shared() : nullptr);
    if (detector) {
        segments = detector->detect(samples, request.token);
    } else {
        // Without a detector, 50 s of audio (800000 samples) is cut into 320000, 320000 and
        // 160000, silence included.
        const std::int64_t limit = std::int64_t(SpeechActivityDetector::kMaxSegmentSeconds * speech::kSampleRate);
        for (std::int64_t at = 0; at < std::int64_t(samples.size()); at += limit)
            segments.push_back({at, std::min<std::int64_t>(limit, std::int64_t(samples.size()) - at)});
    }
    std::vector<SpeechPiece> pieces;
    for (const SpeechActivitySegment& segment : segments) {
        if (request.token.isCancelled())
            throw CancellationError();
        // With an offset of 10 s, a segment starting at sample 48000 begins at 13 s in the file.
        const double segmentStart = offset + double(segment.startSample) / speech::kSampleRate;
        const double segmentLength = double(segment.sampleCount) / speech::kSampleRate;
        QString text;
        std::vector<SherpaOnnxRuntime::Token> tokens;
        {
            // Locked for each segment rather than the whole file, so two recognitions on one model
            // can alternate.
            std::lock_guard lock(*busy);
            tokens = recognizer->decode(samples.data() + segment.startSample, std::size_t(segment.sampleCount), &text);
        }
        // One missing or negative time makes the whole segment untimed, and its text then becomes
        // a single piece spanning the segment.
        const bool timed = !tokens.empty() && std::all_of(tokens.begin(), tokens.end(), [](const auto& t) {
            return std::isfinite(t.time) && t.time >= 0;
        });
        if (!timed) {
            if (!text.trimmed().isEmpty())
                pieces.push_back({segmentStart, segmentLength, text.trimmed()});
            continue;
        }
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const QString word = tokens[i].text.trimmed();
            if (word.isEmpty())
                continue;
            const double start = segmentStart + tokens[i].time;
            // A word lasts until the next token, even a blank one that gives no piece itself; the
            // last word runs to the segment's end.
            const double next = i + 1 < tokens.size() ? segmentStart + tokens[i + 1].time : segmentStart + segmentLength;
            // In a segment from 13 s to 17 s, tokens at 0.5 and 0.9 start at 13.5 and 13.9. The
            // first lasts 0.4 s; the last would last 3.1 s and is cut to 1. The lower bound covers
            // times that run backwards.
            pieces.push_back({start, std::clamp(next - start, 0.0, 1.0), word});
        }
        // Passes all pieces so far, not just this segment's, so the receiver should replace its
        // list rather than append.
        if (request.onPartial)
            request.onPartial(pieces);
    }
    return pieces;
}

}  // namespace corvanel
