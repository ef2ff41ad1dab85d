// Every word a person reads comes from the interface language: the main
// window with each of its sections, the preferences panes, the explanation
// window and the failure toasts, walked in Arabic and in German. A text with
// a word that the language's own table never uses is English that slipped
// past the tables (names and what the fixture stored aside).
#include "ai/AIError.h"
#include "ai/SystemModelProvider.h"
#include "app/ExternalMediaPlaybackCoordinator.h"
#include "app/ManagedWindow.h"
#include "app/WindowManager.h"
#include "learning/LearningExplanationPrompts.h"
#include "library/LibraryTrackList.h"
#include "library/PlaylistCatalog.h"
#include "model/LocalizationManager.h"
#include "model/ToastManager.h"
#include "model/translations/TranslationTables.h"
#include "platform/net/TransportError.h"
#include "player/PlaybackFailureToast.h"
#include "player/PlayerFixture.h"
#include "podcasts/PodcastLibrary.h"
#include "stage/SpectrumAnalyzer.h"
#include "support/FakeWindowSystem.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/ViewFactories.h"
#include "ui/learning/ExplanationDetailView.h"
#include "ui/learning/StudySection.h"
#include "ui/library/PlaylistView.h"
#include "ui/lyrics/LyricView.h"
#include "ui/player/PlayerViews.h"
#include "ui/player/PodcastDiscoverySection.h"
#include "ui/preferences/PreferenceCategory.h"
#include "ui/preferences/PreferencesView.h"
#include "ui/stage/PlaybackVisualSection.h"
#include "web/PodcastSubscriptionModel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

using namespace Qt::StringLiterals;

// Names the fixture stores: titles of its songs and playlists.
const QStringList kStoredNames{u"Qwzar"_s, u"Vexlo"_s, u"Zumbra"_s};

// Texts that are names whatever the language: products, languages in their
// own tongue, services, units, the section strip's fixed labels and titles
// fixed as they stand.
const QSet<QString> kNames{
    u"Kavio"_s,  u"English"_s,  u"Deutsch"_s,   u"Français"_s, u"Español"_s,
    u"Português"_s, u"OpenAI"_s, u"DeepSeek"_s, u"Anthropic"_s, u"Claude"_s,  u"Ollama"_s,   u"Hz"_s,
    u"kHz"_s,    u"dB"_s,      u"LUFS"_s,      u"PL"_s,       u"LRC"_s,       u"EQ"_s,       u"RADIO"_s,
    u"POD"_s,    u"STATS"_s,   u"STUDY"_s,     u"STAGE"_s,
    u"px"_s,     u"sk"_s,      u"en"_s,        u"US"_s,      u"Noto"_s,   u"Sans"_s,    u"Serif"_s,     u"Mono"_s,     u"Quicksand"_s, u"DSEG"_s,
};

// Whole texts that stay as they stand in every language.
const QSet<QString> kFixedTexts{u"KAVIO PLAYER"_s, u"Unknown Title"_s, u"Unknown Artist"_s, u"Unknown Track"_s,
                                 // the stage preview's sample song
                                 u"I still hear the rhythm"_s, u"Every word lights the room"_s,
                                 u"Let the next phrase arrive"_s, u"Keep the beat in sight"_s,
                                 u"Follow the line as it moves"_s, u"Stay with the sound"_s};
// Where the system's own locale speaks (the build date).
const QSet<QString> kSystemLocaleFields{u"buildDate"_s};

struct Shown {
    QString text;
    QString where;
};

QString plain(const QString& text) {
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

QString pathOf(const QObject* object) {
    QStringList parts;
    for (; object; object = object->parent())
        parts.prepend(object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                                     : object->objectName());
    return parts.join(u'/');
}

// What a person reads or hears of the widget and its shown children.
void collect(QWidget* root, QList<Shown>& out) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    const auto add = [&out](const QString& text, const QObject* where) {
        if (!text.trimmed().isEmpty())
            out.append({plain(text), pathOf(where)});
    };
    for (QWidget* w : widgets) {
        if (w != root && !w->isVisibleTo(root))
            continue;
        if (kSystemLocaleFields.contains(w->objectName()))
            continue;
        add(w->toolTip(), w);
        add(w->accessibleName(), w);
        add(w->accessibleDescription(), w);
        if (w->isWindow())
            add(w->windowTitle(), w);
        if (auto* label = qobject_cast<QLabel*>(w))
            add(label->text(), w);
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(button->text(), w);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            add(edit->placeholderText(), w);
        if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
            add(edit->placeholderText(), w);
        if (auto* edit = qobject_cast<QTextEdit*>(w))
            add(edit->placeholderText(), w);
        if (auto* box = qobject_cast<QGroupBox*>(w))
            add(box->title(), w);
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                add(combo->itemText(i), w);
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            for (int row = 0; row < std::min(model->rowCount(), 60); ++row) {
                const QModelIndex index = model->index(row, 0);
                add(index.data(Qt::DisplayRole).toString(), w);
                add(index.data(Qt::ToolTipRole).toString(), w);
                add(index.data(Qt::AccessibleTextRole).toString(), w);
            }
        }
        for (QAction* action : w->actions()) {
            add(action->text(), action);
            add(action->toolTip() == action->text() ? QString() : action->toolTip(), action);
        }
    }
}

// The Latin words a language's table uses anywhere in its texts.
QSet<QString> latinWordsOf(SupportedLanguage language) {
    static const QRegularExpression word(u"[A-Za-zÀ-ÖØ-öø-ÿĀ-ſ]+"_s);
    QSet<QString> words;
    for (const QString& text : translations::table(language))
        for (auto it = word.globalMatch(text); it.hasNext();)
            words.insert(it.next().captured().toLower());
    return words;
}

// The words of `text` that are neither the language's own nor names.
QStringList foreignWords(const QString& text, const QSet<QString>& own) {
    static const QRegularExpression word(u"[A-Za-zÀ-ÖØ-öø-ÿĀ-ſ]{2,}"_s);
    QStringList found;
    if (kFixedTexts.contains(text))
        return found;
    static const QRegularExpression nameLike(u"[./#@:0-9]"_s);
    for (const QString& token : text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts)) {
        static const QRegularExpression trailing(u"[.:,;!?»«“”„\"'\\x{2066}-\\x{2069}]+$"_s);
        if (QString(token).remove(trailing).contains(nameLike))
            continue;  // a file name, an address, a colour or a figure
        for (auto it = word.globalMatch(token); it.hasNext();) {
            const QString w = it.next().captured();
            if (!own.contains(w.toLower()) && !kNames.contains(w) && !kStoredNames.contains(w))
                found << w;
        }
    }
    return found;
}

class InterfaceLanguageWalk : public test::PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        UserDefaults::setStandard(std::make_unique<UserDefaults>(dir.path() + u"/shared.conf"_s));
        SettingsManager::setShared(std::make_unique<SettingsManager>(&UserDefaults::standard()));
        LocalizationManager::setShared(nullptr);
        ThemeManager::setShared(nullptr);
        ToastManager::setShared(nullptr);
        StoreStack::setShared(stack.get());
        LibraryManager::setShared(library.get());
        AppContext::setLibraryAvailable(true);
        AppContext::setPlayerProvider([this] { return player.get(); });
        ViewFactories::reset();
        LearningExplanationPrompting::install(std::make_unique<LearningExplanationPrompts>());
        registerPlayerViews();
        PreferencesView::registerView();
        registerStudySection();
        registerLyricView();
        registerPlaylistView();
        registerPodcastDiscoverySection();
        ExplanationDetailView::registerView();
        PlaybackVisualSection::registerView();
    }
    void TearDown() override {
        WindowManager::setShared(nullptr);
        test::drainEvents();
        ViewFactories::reset();
        LearningExplanationPrompting::install(nullptr);
        // Its queue's thread is gone by the time statics are destroyed.
        SpectrumAnalyzer::setShared(nullptr);
        AppContext::setPlayerProvider({});
        AppContext::setLibraryAvailable(false);
        LibraryManager::setShared(nullptr);
        StoreStack::setShared(nullptr);
        ToastManager::setShared(nullptr);
        ThemeManager::setShared(nullptr);
        LocalizationManager::setShared(nullptr);
        SettingsManager::setShared(nullptr);
        UserDefaults::setStandard(nullptr);
        PlayerFixture::TearDown();
    }
    void settle(double seconds = 0.6) {
        for (int i = 0; i < int(seconds * 60); ++i) {
            clock.advance(1.0 / 60);
            QApplication::processEvents();
        }
    }
    void collectWindows(QList<Shown>& out) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                collect(window, out);
    }

    // Opens every screen in `language` and returns what they show and the
    // toasts of the failures.
    QList<Shown> walk(SupportedLanguage language) {
        LocalizationManager::shared().setLanguage(language);
        QList<Shown> shown;
        WindowManager::setShared(std::make_unique<WindowManager>());
        WindowManager& windows = WindowManager::shared();
        windows.showMainWindow();
        settle();
        collectWindows(shown);
        for (LibrarySection section : LibrarySections::allCases()) {
            if (section == LibrarySection::radioTV)
                continue;  // a web page: what the site sends
            SCOPED_TRACE(LibrarySections::rawValue(section).toStdString());
            windows.toggleDrawerSection(section);
            settle();
            collectWindows(shown);
            if (windows.drawerSection() == section)
                windows.toggleDrawerSection(std::nullopt);
            settle();
        }
        windows.showPreferencesWindow();
        settle();
        for (PreferenceCategory category : allCases<PreferenceCategory>()) {
            PreferenceCategories::store(UserDefaults::standard(), category);
            settle(1.0);
            collectWindows(shown);
        }

        // Explain on a song while its transcription runs: the gate's reason
        // under the track's facts.
        const LearningExplanationTrackInfo facts(u"Zumbra"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                 std::nullopt, false, false);
        const LearningExplanationInput song(LearningExplanationIntent::song, QString(), u"de"_s,
                                            LearningExplanationSourceKind::musicMetadata, facts, std::nullopt);
        ExplanationDetailView explanation(AppContext::current(false), song, u"Zumbra"_s, u"de"_s, true);
        explanation.resize(720, 640);
        explanation.show();
        settle();
        collect(&explanation, shown);
        explanation.hide();
        // Without a key, under Cloud: the gate asks for one.
        SettingsManager::shared().setAiProviderMode(u"cloud"_s);
        const LearningExplanationInput line = LearningExplanationInput::transcriptInput(u"Qwzar"_s, u"de"_s, facts);
        for (bool transcribing : {false, true}) {
            ExplanationDetailView gated(AppContext::current(false), line, u"Qwzar"_s, u"de"_s, transcribing);
            gated.resize(720, 640);
            gated.show();
            settle();
            collect(&gated, shown);
        }
        SettingsManager::shared().setAiProviderMode(u"auto"_s);

        // The failure toasts.
        for (const ToastItem& toast : QList<ToastItem>(ToastManager::shared().toasts()))
            ToastManager::shared().dismiss(toast.id);
        auto qwzar = track(u"Qwzar.flac"_s);
        broken.insert(u"Qwzar.flac"_s);
        player->play(qwzar);
        settle(1.0);
        announcePlaybackFailure(AudioError::fileNotFound(), qwzar);
        announcePlaybackFailure(AudioError::engineNotRunning(), qwzar, true);
        showExternalMediaToasts(ExternalMediaOpenResult::played(1, 0, u"Vexlo"_s));
        showExternalMediaToasts(ExternalMediaOpenResult::played(1, 0));
        showExternalMediaToasts(ExternalMediaOpenResult::played(3, 0));
        showExternalMediaToasts(ExternalMediaOpenResult::noSupportedMedia(2));
        showExternalMediaToasts(ExternalMediaOpenResult::importFailed(1, 0));
        for (const ToastItem& toast : ToastManager::shared().toasts())
            shown.append({toast.message, u"toast"_s});
        // What the transport and the AI say of a failed request.
        for (const TransportError::Code code :
             {TransportError::Code::tooManyRedirects, TransportError::Code::dataLengthExceedsMaximum,
              TransportError::Code::redirectNotAllowed, TransportError::Code::secureConnectionFailed,
              TransportError::Code::unknown})
            shown.append({errorDescription(std::make_exception_ptr(TransportError(code))), u"AI error"_s});
        for (const AIError& error :
             {AIError::httpStatus(502, QString(), u"/v1/chat/completions"_s), AIError::httpStatus(429, QString()),
              AIError::transportError(u"Qwzar"_s), AIError::notAvailableOffline(u"makeCards"_s)})
            shown.append({errorDescription(std::make_exception_ptr(error)), u"AI error"_s});
        // The local model's own failures.
        shown.append({errorDescription(mapOnDeviceModelError(std::make_exception_ptr(std::runtime_error(
                          "The data couldn't be read because it isn't in the correct format.")))),
                      u"local model"_s});
        shown.append({PodcastSubscriptionModel::resultMessage(PodcastSubscribeResult::connectionRefused(u"127.0.0.1"_s)),
                      u"podcast link"_s});
        WindowManager::setShared(nullptr);
        settle();
        return shown;
    }

    test::FakeWindowSystem windowSystem{{QRectF(0, 0, 1280, 800)}};
};

TEST_F(InterfaceLanguageWalk, ScreensAndFailureToastsSpeakArabicAndGerman) {
    auto zumbra = track(u"Zumbra.flac"_s);
    library->trackList().loadTracks();
    auto playlist = library->playlistCatalog().createPlaylist(u"Vexlo"_s);
    playlist->addTrack(zumbra->id());
    ASSERT_TRUE(view().save().ok());

    for (SupportedLanguage language : {SupportedLanguage::arabic, SupportedLanguage::german}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        const QSet<QString> own = latinWordsOf(language);
        const QList<Shown> shown = walk(language);
        EXPECT_GT(shown.size(), 200);
        QSet<QString> reported;
        for (const Shown& s : shown) {
            const QStringList words = foreignWords(s.text, own);
            if (!words.isEmpty() && !reported.contains(s.text)) {
                reported.insert(s.text);
                ADD_FAILURE() << "English in " << s.where.toStdString() << ": \"" << s.text.toStdString() << "\" ("
                              << words.join(u", "_s).toStdString() << ")";
            }
        }
    }
}

}  // namespace
}  // namespace corvanel
