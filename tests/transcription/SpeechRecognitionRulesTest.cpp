// Errors and consent, candidate locales, model reservations, the language
// catalog and the chunk files.
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/CancellationError.h"
#include "platform/speech/SpeechEngine.h"
#include "support/AudioFixtures.h"
#include "support/AwaitTask.h"
#include "transcription/AudioChunkFiles.h"
#include "transcription/SpeechRecognitionAttempts.h"
#include "transcription/SpeechRecognitionLanguageCatalog.h"
#include "transcription/TranscriptionError.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

using namespace corvanel;
using Status = SpeechAuthorization::Status;

namespace {
// Wraps the consent check in a task with a value, so that test::finish can run it and hand back
// either that value or the error thrown.
QCoro::Task<int> gate() {
    co_await ensureSpeechAuthorized();
    co_return 0;
}
}  // namespace

TEST(SpeechErrors, DescriptionsAreFixed) {
    EXPECT_EQ(TranscriptionError::recognizerUnavailable(QStringLiteral("und")).errorDescription(),
              QStringLiteral("Speech recognition unavailable for und"));
    EXPECT_EQ(TranscriptionError::assetsRequireNetwork(QStringLiteral("ja-JP")).errorDescription(),
              QStringLiteral("First-time transcription in ja-JP needs an internet connection to download the speech "
                             "model. It works fully offline afterwards."));
    EXPECT_EQ(TranscriptionError::noSpeechRecognized().errorDescription(),
              QStringLiteral("No speech could be recognized in this audio."));
    // what() has to carry the same sentence as errorDescription(), for callers that only see a
    // std::exception.
    EXPECT_STREQ(TranscriptionError::noSpeechRecognized().what(), "No speech could be recognized in this audio.");
}

// A refused consent points to Kavio's own switch, by the names the
// interface gives its window and section in the language in effect.
TEST(SpeechErrors, RefusedConsentNamesThePreferencesSection) {
    // The settings are kept in a file inside the temporary folder, so the test neither reads nor
    // changes the user's own configuration.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("Corvanel.conf")));
    SettingsManager settings(&defaults);
    settings.setAppLanguage(QStringLiteral("en"));
    // The shared manager works on the local settings object, which is why it is cleared again at
    // the end, before that object is destroyed. The empty list stands for a system without
    // preferred languages, leaving the language set here to decide.
    LocalizationManager::setShared(std::make_unique<LocalizationManager>(&settings, [] { return QStringList(); }));
    const TranscriptionError english = TranscriptionError::notAuthorized(Status::restricted);
    EXPECT_EQ(
        english.errorDescription(),
        QStringLiteral("Speech recognition not authorized (status: 2). Turn it on in Preferences > AI Companion."));
    EXPECT_STREQ(english.what(),
                 "Speech recognition not authorized (status: 2). Turn it on in Preferences > AI Companion.");
    // After the switch only the window and section names change to German. The sentence around
    // them stays English, and the number follows the status: 2 for restricted, 1 for denied.
    settings.setAppLanguage(QStringLiteral("de"));
    EXPECT_EQ(TranscriptionError::notAuthorized(Status::denied).errorDescription(),
              QStringLiteral("Speech recognition not authorized (status: 1). Turn it on in Einstellungen > Lernen."));
    // Must come before settings and defaults go out of scope, since the shared manager was given a
    // pointer to the settings.
    LocalizationManager::setShared(nullptr);
}

// The two predicates treat the domain differently. The allocation limit needs the speech domain
// plus either code 11 or the known wording in any case, so the third row fails although its code
// and text both fit. The denial is known by its wording in any domain, and also when only the last
// argument carries it.
TEST(SpeechErrors, PredicatesTable) {
    const QString domain = speech::kErrorDomain;
    struct Case {
        SpeechEngineError error;
        Status status;
        bool limit;
        bool denial;
    };
    const std::vector<Case> cases = {
        {SpeechEngineError(domain, 11, QStringLiteral("x")), Status::authorized, true, false},
        {SpeechEngineError(domain, 3, QStringLiteral("Too Many Allocated Locales")), Status::authorized, true, false},
        {SpeechEngineError(QStringLiteral("Other"), 11, QStringLiteral("too many allocated locales")), Status::authorized,
         false, false},
        {SpeechEngineError(domain, 3, QStringLiteral("failed"), QString(),
                           QStringLiteral("USER DENIED ACCESS TO SPEECH RECOGNITION")),
         Status::authorized, false, true},
        {SpeechEngineError(QStringLiteral("Other"), 1, QStringLiteral("denied access to speech recognition")),
         Status::authorized, false, true},
        {SpeechEngineError(domain, 3, QStringLiteral("user denied access to speech recognition")), Status::denied,
         false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isLocaleAllocationLimitError(c.error), c.limit) << c.error.description.toStdString();
        // The status decides whether a denial is transient. With authorized stored, a denial from
        // the engine contradicts the consent and counts. With denied stored, as in the last row,
        // the same wording is simply the truth and gives false.
        EXPECT_EQ(isTransientAuthorizationDenial(c.error, c.status), c.denial) << c.error.description.toStdString();
    }
}

TEST(SpeechConsent, AskedOnceThroughThePromptAndStored) {
    SpeechAuthorization::setStatus(Status::notDetermined);
    // No prompt installed: nothing can be decided.
    SpeechAuthorization::setPrompt({});
    // Without a prompt the task must end with an error carrying status 0, rather than wait for an
    // answer that cannot come.
    auto none = test::finish(gate());
    auto error = none.errorAs<TranscriptionError>();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->errorDescription().contains(QStringLiteral("(status: 0)")));

    // Two callers while the question is open share one prompt.
    int asked = 0;
    bool answer = false;
    // Holds the suspended prompt, so the test itself decides when the user answers. The variables
    // here are reached by pointer or reference from the coroutines and have to outlive them.
    std::coroutine_handle<> waiting;
    // Reports not ready, so the coroutine always suspends and leaves its handle in the slot.
    // Nothing resumes it but the explicit waiting.resume() calls below.
    struct Gate {
        std::coroutine_handle<>* slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { *slot = h; }
        void await_resume() const noexcept {}
    };
    // The prompt is a plain function starting a coroutine of its own, so no
    // lambda object has to outlive the call.
    struct Prompting {
        static QCoro::Task<bool> ask(int* asked, bool* answer, std::coroutine_handle<>* waiting) {
            ++*asked;
            co_await Gate{waiting};
            // The answer is read after the resume, not when the prompt opens, so a test sets it
            // before calling waiting.resume().
            co_return *answer;
        }
    };
    SpeechAuthorization::setPrompt([&] { return Prompting::ask(&asked, &answer, &waiting); });
    Status first = Status::notDetermined, second = Status::notDetermined;
    bool firstDone = false, secondDone = false;
    // The coroutine reaches its captures through the lambda object. That is why the lambda has a
    // name and lives to the end of the test instead of being called as a temporary.
    auto askFirst = [&]() -> QCoro::Task<> {
        first = co_await SpeechAuthorization::requestAuthorization();
        firstDone = true;
    };
    auto askSecond = [&]() -> QCoro::Task<> {
        second = co_await SpeechAuthorization::requestAuthorization();
        secondDone = true;
    };
    // QCoro tasks start running when they are called, so after these two lines both callers are
    // waiting and the one prompt is open. The tasks are kept in variables until the answer
    // arrives.
    auto one = askFirst();
    auto two = askSecond();
    EXPECT_EQ(asked, 1);
    answer = true;
    // Runs the prompt to its end and both waiting callers with it, inside this call. The flags can
    // therefore be checked on the next line without an event loop.
    waiting.resume();
    EXPECT_TRUE(firstDone && secondDone);
    EXPECT_EQ(first, Status::authorized);
    EXPECT_EQ(second, Status::authorized);
    EXPECT_EQ(SpeechAuthorization::status(), Status::authorized);
    // Consent is stored by now, so this passes without a question. The count of 2 at the end of
    // the test confirms that it did not open a prompt.
    EXPECT_FALSE(test::finish(gate()).error);

    // A refusal is remembered and reported with status 1.
    SpeechAuthorization::setStatus(Status::notDetermined);
    answer = false;
    // Catches the error inside the coroutine to keep its status. The flag is set after the catch,
    // so it shows that the coroutine ended, not that consent was given.
    auto refusing = [&]() -> QCoro::Task<> {
        try {
            co_await ensureSpeechAuthorized();
        } catch (const TranscriptionError& e) {
            first = e.status();
        }
        firstDone = true;
    };
    firstDone = false;
    auto three = refusing();
    // The slot now holds the handle of the second prompt, stored when refusing() started. The
    // first prompt has already run to its end and may not be resumed again.
    waiting.resume();
    EXPECT_TRUE(firstDone);
    EXPECT_EQ(first, Status::denied);
    EXPECT_EQ(SpeechAuthorization::status(), Status::denied);
    // One question for the two callers together and one for the refusal.
    EXPECT_EQ(asked, 2);
    // The prompt captures local variables by reference, so it has to be removed before the test
    // returns.
    SpeechAuthorization::setPrompt({});
    SpeechAuthorization::setStatus(Status::notDetermined);
}

TEST(SpeechCandidateLocales, Table) {
    // One entry is written with an underscore on purpose: it has to match and come back as en-AU.
    const QStringList supported = {QStringLiteral("en-US"), QStringLiteral("en_AU"), QStringLiteral("fi-FI"),
                                   QStringLiteral("fr-FR")};
    struct Case {
        QString language;
        QStringList want;
    };
    // A missing or blank language means English, and English gives the same order whatever region
    // was asked for, with en-GB first although it is not supported here. Other languages lead with
    // their usual region: fr-CA tries fr-FR before fr-CA itself. An unknown code such as xx is
    // passed on unchanged.
    const std::vector<Case> cases = {
        {QString(), {QStringLiteral("en-GB"), QStringLiteral("en-US"), QStringLiteral("en-AU")}},
        {QStringLiteral("  "), {QStringLiteral("en-GB"), QStringLiteral("en-US"), QStringLiteral("en-AU")}},
        {QStringLiteral("en_US"), {QStringLiteral("en-GB"), QStringLiteral("en-US"), QStringLiteral("en-AU")}},
        {QStringLiteral("ja"), {QStringLiteral("ja-JP")}},
        {QStringLiteral("fi"), {QStringLiteral("fi-FI")}},
        {QStringLiteral("xx"), {QStringLiteral("xx")}},
        {QStringLiteral("fr-CA"), {QStringLiteral("fr-FR"), QStringLiteral("fr-CA")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attempts::candidateLocales(c.language, supported), c.want) << c.language.toStdString();
    // Blanks are trimmed, underscores become hyphens, and empty or repeated entries drop out, so
    // three inputs leave one.
    EXPECT_EQ(attempts::normaliseLocaleIdentifiers({QStringLiteral(" en_US "), QStringLiteral("en-US"), QString()}),
              QStringList{QStringLiteral("en-US")});
    EXPECT_EQ(attempts::primaryLanguageCode(QStringLiteral("zh-Hant-TW")), QStringLiteral("zh"));
}

TEST(SpeechModelReservations, Table) {
    const QStringList two = {QStringLiteral("fr-FR"), QStringLiteral("de-DE")};
    struct Case {
        QStringList reserved;
        QString requested;
        int maximum;
        bool force;
        std::optional<QString> want;
    };
    // Something is released only when the places are full or force is set. With two of two taken,
    // ja-JP pushes out fr-FR, the first in the list. A request for de_DE matches the de-DE already
    // held and releases nothing. With one of two taken there is room, so only force releases
    // fr-FR. An empty list or a maximum of 0 gives nothing even with force.
    const std::vector<Case> cases = {
        {two, QStringLiteral("ja-JP"), 2, false, QStringLiteral("fr-FR")},
        {two, QStringLiteral("de_DE"), 2, false, std::nullopt},
        {{QStringLiteral("fr-FR")}, QStringLiteral("ja-JP"), 2, false, std::nullopt},
        {{QStringLiteral("fr-FR")}, QStringLiteral("ja-JP"), 2, true, QStringLiteral("fr-FR")},
        {{}, QStringLiteral("ja-JP"), 2, true, std::nullopt},
        {two, QStringLiteral("ja-JP"), 0, true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attempts::reservedLocaleToRelease(c.reserved, {c.requested}, c.maximum, c.force), c.want)
            << c.requested.toStdString();
}

TEST(SpeechLanguageCatalog, OptionsNamesAndResolution) {
    // The three spellings of en fold into one option and the empty entry is dropped, which leaves
    // two of five.
    const auto options = SpeechRecognitionLanguageCatalog::makeOptions(
        {QStringLiteral("en"), QStringLiteral("en"), QStringLiteral(" en "), QString(), QStringLiteral("pt_BR")});
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0].localeIdentifier, QStringLiteral("en"));
    EXPECT_EQ(options[0].displayName, QStringLiteral("English"));
    EXPECT_EQ(options[1].localeIdentifier, QStringLiteral("pt-BR"));

    const auto builtIn = SpeechRecognitionLanguageCatalog::makeOptions(SpeechRecognitionLanguageCatalog::builtInIdentifiers());
    ASSERT_EQ(builtIn.size(), 7);
    QStringList names;
    for (const auto& o : builtIn)
        names << o.displayName;
    // The order follows the names shown, not the codes: Chinese (zh) comes first and Spanish (es)
    // last.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Chinese"), QStringLiteral("English"), QStringLiteral("French"),
                                  QStringLiteral("German"), QStringLiteral("Japanese"), QStringLiteral("Korean"),
                                  QStringLiteral("Spanish")}));
    // The second argument is the language the names are written in. The check looks for the name
    // anywhere in the list, so it does not depend on the sort order in that language.
    const auto japanese =
        SpeechRecognitionLanguageCatalog::makeOptions({QStringLiteral("en"), QStringLiteral("ja")}, QStringLiteral("ja"));
    QStringList jaNames;
    for (const auto& o : japanese)
        jaNames << o.displayName;
    EXPECT_TRUE(jaNames.contains(QStringLiteral("\u82F1\u8A9E")));
    const auto german = SpeechRecognitionLanguageCatalog::makeOptions({QStringLiteral("fr")}, QStringLiteral("fr"));
    EXPECT_EQ(german[0].displayName, QStringLiteral("Fran\u00E7ais"));  // capitalised where the script has case

    struct Case {
        QString stored;
        QString want;
    };
    // Stored values are reduced to their language before the lookup, so region, script,
    // underscores and blanks do not matter. What the built-in list does not offer, such as pt, xx
    // or an empty value, falls back to en.
    for (const Case& c : {Case{QStringLiteral("en_US"), QStringLiteral("en")},
                          Case{QStringLiteral("  ja-JP "), QStringLiteral("ja")},
                          Case{QStringLiteral("zh_Hans"), QStringLiteral("zh")},
                          Case{QStringLiteral("pt"), QStringLiteral("en")}, Case{QString(), QStringLiteral("en")},
                          Case{QStringLiteral("xx"), QStringLiteral("en")}})
        EXPECT_EQ(SpeechRecognitionLanguageCatalog::resolveLanguageCode(c.stored, builtIn), c.want)
            << c.stored.toStdString();
    const auto noEnglish = SpeechRecognitionLanguageCatalog::makeOptions({QStringLiteral("ja"), QStringLiteral("de")});
    // English is the default only where it is offered. Here de is chosen although ja was listed
    // first.
    EXPECT_EQ(SpeechRecognitionLanguageCatalog::defaultLanguageCode(noEnglish), QStringLiteral("de"));
    // Which of the offered languages transcribe: PocketSphinx's en-US only here.
    const auto installed = SpeechRecognitionLanguageCatalog::installedLanguages(builtIn, {QStringLiteral("en-US")});
    ASSERT_EQ(installed.size(), 1);
    // The engine's en-US is matched to the offered en by language, and the result carries the
    // catalog's identifier, not the engine's.
    EXPECT_EQ(installed[0].localeIdentifier, QStringLiteral("en"));
}

TEST(SpeechChunkFiles, PlanTable) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double duration, start, length, overlap;
        std::optional<double> window;
        std::vector<std::pair<double, double>> want;
    };
    // Each chunk starts length minus overlap after the last, here 45 - 1.5 = 43.5 s. For 100 s
    // that gives 0, 43.5 and 87, the last one cut to 13 s. At 45 s one chunk reaches the end, so
    // no second one is made just for the overlap, while 46 s needs one of 2.5 s. A window of zero,
    // below zero or infinity counts as none.
    const std::vector<Case> cases = {
        {100, 0, 45, 1.5, std::nullopt, {{0, 45}, {43.5, 45}, {87, 13}}},
        {45, 0, 45, 1.5, std::nullopt, {{0, 45}}},
        {46, 0, 45, 1.5, std::nullopt, {{0, 45}, {43.5, 2.5}}},
        {56, 0, 45, 1.5, std::nullopt, {{0, 45}, {43.5, 12.5}}},
        {100, 30, 45, 1.5, 20.0, {{30, 20}}},
        {100, 100, 45, 1.5, std::nullopt, {}},
        {100, 0, 0.1, 0, std::nullopt, {}},
        {100, 0, 45, 1.5, 0.0, {{0, 45}, {43.5, 45}, {87, 13}}},
        {100, 0, 45, 1.5, -1.0, {{0, 45}, {43.5, 45}, {87, 13}}},
        {100, 0, 45, 1.5, inf, {{0, 45}, {43.5, 45}, {87, 13}}},
    };
    for (const Case& c : cases) {
        const auto plan = AudioChunkFiles::plan(c.duration, c.start, c.length, c.overlap, c.window);
        // Stops on a wrong count, because the loop below indexes the plan by the size of the
        // expected list.
        ASSERT_EQ(plan.size(), qsizetype(c.want.size())) << c.duration << " " << c.start;
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_NEAR(plan[qsizetype(i)].start, c.want[i].first, 1e-9);
            EXPECT_NEAR(plan[qsizetype(i)].length, c.want[i].second, 1e-9);
        }
    }
    // An overlap longer than the chunk advances by 0.1 s.
    const auto tight = AudioChunkFiles::plan(10, 0, 1, 5, std::nullopt);
    // 1 - 5 would step backwards by 4 s and the plan could not reach the end, so a smallest step
    // keeps it moving.
    ASSERT_GE(tight.size(), 2);
    EXPECT_NEAR(tight[1].start, 0.1, 1e-9);
}

TEST(SpeechChunkFiles, WritesPrivateFloatChunksAndCleansUp) {
    QTemporaryDir temp;
    const QString source = temp.filePath(QStringLiteral("source.flac"));
    test::ToneSpec spec;
    // Rate and channels differ from the 16 kHz mono of the chunks, so the writer has to convert
    // both.
    spec.sampleRate = 44100;
    spec.channels = 2;
    spec.frames = 44100 * 100;
    ASSERT_TRUE(test::writeAudioFile(source, spec));
    const auto chunks = AudioChunkFiles::writeAudioChunks(source, 100, 0, 45, 1.5, std::nullopt, {}, temp.path());
    // The same values as the first row of the plan table, hence three files.
    ASSERT_EQ(chunks.size(), 3);
    const QFileInfo folder(QFileInfo(chunks[0].path).absolutePath());
    EXPECT_TRUE(folder.fileName().startsWith(QStringLiteral("CorvanelTranscription-")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder.absoluteFilePath()).constData(), &st), 0);
    // The mask leaves only the permission bits. 0700 keeps other users of the machine out of the
    // recorded speech.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(QFileInfo(chunks[n].path).fileName(), QStringLiteral("chunk-%1.wav").arg(n));
        // 16 kHz mono float: 4 bytes a frame after the header.
        const qint64 frames = (QFileInfo(chunks[n].path).size() - AudioChunkFiles::floatWavHeader(0).size()) / 4;
        // A 45 s chunk should hold 720000 frames. Two frames of slack allow for rounding when the
        // rate is converted.
        EXPECT_NEAR(double(frames), chunks[n].duration * 16000, 2) << n;
    }
    EXPECT_NEAR(chunks[2].start, 87, 1e-9);
    EXPECT_NEAR(chunks[2].duration, 13, 1e-3);
    // Takes the path of one chunk but removes the whole folder, including the other two files.
    AudioChunkFiles::removeChunkFolder(chunks[0].path);
    EXPECT_FALSE(folder.exists());

    // Cancelled: nothing left.
    CancellationToken cancelled;
    // Cancelled before the call, so the writer has to notice the token by itself, and it reports
    // this by throwing instead of returning a short list.
    cancelled.cancel();
    EXPECT_THROW(AudioChunkFiles::writeAudioChunks(source, 100, 0, 45, 1.5, std::nullopt, cancelled, temp.path()),
                 CancellationError);
    EXPECT_TRUE(QDir(temp.path()).entryList({QStringLiteral("CorvanelTranscription-*")}, QDir::Dirs).isEmpty());
    // A folder left by a process that has ended goes; a live one stays.
    QProcess gone;
    gone.start(QStringLiteral("true"));
    gone.waitForFinished();
    const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
    // The owner file holds a process number in decimal, and that number tells a live folder from a
    // dead one. The test's own process serves as the live owner.
    for (const auto& [name, pid] : {std::pair{QStringLiteral("CorvanelTranscription-dead"), deadPid},
                                    std::pair{QStringLiteral("CorvanelTranscription-live"), qint64(::getpid())}}) {
        QDir(temp.path()).mkdir(name);
        QFile owner(temp.filePath(name + QStringLiteral("/owner")));
        ASSERT_TRUE(owner.open(QIODevice::WriteOnly));
        owner.write(QByteArray::number(pid));
    }
    QDir(temp.path()).mkdir(QStringLiteral("CorvanelTranscription-unowned"));
    // The two removed are the dead folder and the one without an owner file, which counts as stale
    // too.
    EXPECT_EQ(AudioChunkFiles::removeStaleChunkFolders(temp.path()), 2);
    EXPECT_TRUE(QFileInfo::exists(temp.filePath(QStringLiteral("CorvanelTranscription-live"))));
    // Undecodable source: an error and no folder.
    const QString junk = temp.filePath(QStringLiteral("junk.flac"));
    QFile j(junk);
    ASSERT_TRUE(j.open(QIODevice::WriteOnly));
    j.write(QByteArray(5000, 'q'));
    // Closing writes the buffered bytes to disk, so the decoder sees the whole junk file.
    j.close();
    EXPECT_THROW(AudioChunkFiles::writeAudioChunks(junk, 100, 0, 45, 1.5, std::nullopt, {}, temp.path()),
                 SpeechEngineError);
    // The one folder left is the live one from above, so the failed call added none.
    EXPECT_EQ(QDir(temp.path()).entryList({QStringLiteral("CorvanelTranscription-*")}, QDir::Dirs).size(), 1);
}
