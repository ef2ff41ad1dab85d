// The AI Companion pane over a real Secret Service (a private gnome-keyring on
// a private bus): the key is saved trimmed, deleted when blank, refused when
// it could never be sent, never shown back anywhere, and used only for the
// host it was saved for. Speech: the consent switch and the models folder on
// a temporary data folder with the real model check.
#include "ai/AccountSecrets.h"
#include "ai/AIExplanationGate.h"
#include "ai/CloudAIConfiguration.h"
#include "app/InterfaceDirection.h"
#include "app/ManagedWindow.h"
#include "app/QtStandardTexts.h"
#include "app/TranscriptionWiring.h"
#include "app/WindowManager.h"
#include "model/AppTheme.h"
#include "model/ToastManager.h"
#include "platform/secrets/SecretStore.h"
#include "platform/speech/SpeechAuthorization.h"
#include "platform/speech/SpeechModelInventory.h"
#include "support/ButtonLabels.h"
#include "support/FakeWindowSystem.h"
#include "support/SecretServiceTestServer.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/FileDialogs.h"
#include "ui/kit/ThemeAppearanceController.h"
#include "ui/kit/ViewFactories.h"
#include "ui/preferences/LearningAIPreferencesModel.h"
#include "ui/preferences/LearningAIPreferencesTasks.h"
#include "ui/preferences/LearningAIPreferencesView.h"
#include "ui/preferences/LearningAISpeechSection.h"
#include "ui/preferences/PreferenceSwitch.h"
#include "ui/preferences/PreferencesTestSupport.h"
#include "ui/preferences/PreferencesView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <mutex>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// The key most of these tests type. expectSecretNowhere looks for it as a substring of widget
// texts, toasts and log lines, so it must stay a string that no label or message could contain by
// chance.
const QString kSecret = QStringLiteral("sk-test-7Hq2ZpL9vXw4");
// The account the tests use to read the key back and to count keyring items. It has to be the one
// CloudAIConfiguration saves under: the save test expects AccountSecrets::load with this name and
// CloudAIConfiguration::apiKey() to give the same key.
const QString kAccount = QStringLiteral("com.corvanel.cloud-ai-key");

// Everything the program logs while a test runs.
std::mutex g_logMutex;
// Guarded by g_logMutex, because Qt runs a message handler on whichever thread logs, and keyring
// and model work logs from workers.
QStringList g_log;
// Stands in for Qt's message handler between SetUp and TearDown. It stores the line and passes
// nothing on, so Qt messages of a running test are not printed.
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(g_logMutex);
    g_log << message;
}

// Answers every folder panel with `answer`.
class ScriptedFolderDialogs final : public FileDialogs {
public:
    // No value plays a panel the user cancelled; a path plays the folder they picked. Set it
    // before the click that opens the panel.
    std::optional<QString> answer;
    int asked = 0;
    // Open and save panels are answered as cancelled; only chooseFolder can be scripted.
    void openFile(QWidget*, FilePanel, const QString&, const QStringList&, Answer reply) override {
        reply(std::nullopt);
    }
    void saveFile(QWidget*, FilePanel, const QString&, const QString&, const QStringList&, Answer reply) override {
        reply(std::nullopt);
    }
    // The reply runs before this call returns, so a click on the import button has its answer
    // without an event loop turning in between.
    void chooseFolder(QWidget*, FilePanel, const QString&, Answer reply) override {
        ++asked;
        reply(answer);
    }
};

// Every text a user or an assistive tool could read off the widgets.
QStringList everyText(QWidget* root) {
    // findChildren leaves out the root itself, so it is appended below. Without that, the pane's
    // own title, tooltip and accessible name would go unsearched.
    QStringList out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets << root;
    for (QWidget* w : widgets) {
        out << w->accessibleName() << w->accessibleDescription() << w->toolTip() << w->whatsThis() << w->windowTitle();
        if (auto* label = qobject_cast<QLabel*>(w))
            out << label->text();
        // text() gives the real characters even while the echo mode shows dots. A key still
        // standing in the field is therefore found here, and a test must empty the field before it
        // calls expectSecretNowhere.
        if (auto* field = qobject_cast<QLineEdit*>(w))
            out << field->text() << field->displayText() << field->placeholderText();
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            out << button->text();
        // Item data is read as well as item text, since a value can sit behind a row without being
        // drawn.
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                out << combo->itemText(i) << combo->itemData(i).toString();
        // What an assistive tool hears can differ from the widget's own properties, such as the
        // Value of a line edit. A widget without an accessible interface gives null and is passed
        // over.
        if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w)) {
            for (QAccessible::Text t : {QAccessible::Name, QAccessible::Value, QAccessible::Description, QAccessible::Help})
                out << a->text(t);
        }
    }
    return out;
}

// Fixture that runs the real pane against a private keyring and a temporary models folder. A test
// calls startKeyring first, prepares settings or files, then calls open, which builds the pane and
// returns once its first keyring probe and model listing have reported. Actions then go through
// press or saveKey, which wait for the worker's finishing signal, and the outcome is read from the
// toasts, the settings, the keyring and the disk. A second open replaces the pane, which is how
// the tests play a new session.
class LearningAIPreferencesTest : public PreferencesTest {
protected:
    // The base class goes first, because the models folder below lies under the temporary dir used
    // there.
    void SetUp() override {
        PreferencesTest::SetUp();
        {
            // Emptied before the handler goes in, so the log holds only what this test causes. The
            // lock's own scope ends before the handler is installed.
            std::lock_guard lock(g_logMutex);
            g_log.clear();
        }
        // Qt returns the handler it replaces; TearDown needs it to put things back.
        previousHandler = qInstallMessageHandler(captureMessage);
        // Ownership moves into FileDialogs while the test keeps a plain pointer to script the
        // answers. That pointer is good only as long as this object stays installed, which is
        // until TearDown.
        auto scripted = std::make_unique<ScriptedFolderDialogs>();
        dialogs = scripted.get();
        FileDialogs::setShared(std::move(scripted));
        // The folder is only named here, not created. Tests that want a model in it make the path
        // themselves.
        modelsRoot = dir.path() + u"/SpeechModels"_qs;
        // The check program and its runtime come from paths fixed at build time, so an import in
        // these tests runs the real model check.
        inventory = std::make_shared<SpeechModelInventory>(modelsRoot, QStringLiteral(SPEECH_CHECK_EXECUTABLE),
                                                          QStringLiteral(SPEECH_RUNTIME_DIR));
    }
    // The order matters. The pane goes first so that it starts no more work, then the workers
    // finish, and only then are the shared stores and dialogs dropped. The message handler is
    // restored after that, so late lines from workers are still captured, and the base class goes
    // last.
    void TearDown() override {
        pane.reset();
        finishWorkers();
        SecretStore::setShared(nullptr);
        FileDialogs::setShared(nullptr);
        qInstallMessageHandler(previousHandler);
        PreferencesTest::TearDown();
    }
    // Keyring and model work still running on workers ends before the store goes.
    static void finishWorkers() {
        // Waits at most 30 seconds. Results that workers posted to the main thread are still
        // queued afterwards, so drainEvents has to follow for them to be delivered.
        QThreadPool::globalInstance()->waitForDone(30000);
        drainEvents();
    }
    // A real Secret Service on a private bus (or the bus alone).
    void startKeyring(bool withKeyring = true, bool withDefaultCollection = true, bool withPrompter = true) {
        // The three switches choose the failure to play: no Secret Service on the bus at all, a
        // service without a default collection, or a service that has no way to show a prompt.
        keyring = std::make_unique<SecretServiceTestServer>(withKeyring, withDefaultCollection, withPrompter);
        ASSERT_TRUE(keyring->isRunning());
        SecretStore::setShared(nullptr);  // the libsecret store, fresh
    }
    // Builds a fresh pane and returns once it has settled. It returns void because the ASSERT
    // macros need that.
    void open() {
        pane.reset();
        LearningAIPreferencesView::SpeechServices speech;
        // The pane lists and imports through the fixture's inventory, so it touches the temporary
        // folder and not the user's own models.
        speech.inventory = inventory;
        // One fixed built-in locale makes the results the same on each machine: the model list
        // starts with exactly one row, and a study language other than English has no model until
        // a test adds one.
        speech.builtInLocales = [] { return QStringList{u"en-US"_qs}; };
        pane = std::make_unique<LearningAIPreferencesView>(AppContext::current(false), toasts, speech);
        // The spies are attached after the constructor has run and before any event is processed.
        // They count on the probe and the listing reporting back later, from their workers.
        QSignalSpy probed(&pane->tasks(), &LearningAIPreferencesTasks::storedKeyProbed);
        QSignalSpy listed(&pane->tasks(), &LearningAIPreferencesTasks::modelsListed);
        pane->resize(508, 467);
        pane->show();
        // QSignalSpy::wait looks only for a new emission, so the count is checked first. A signal
        // that came during show() would otherwise leave the test waiting out its 20 seconds.
        ASSERT_TRUE(probed.count() > 0 || probed.wait(20000));
        ASSERT_TRUE(listed.count() > 0 || listed.wait(20000));
        ASSERT_TRUE(waitForSections(*pane));
        drainEvents();  // the listed rows are laid out before anyone clicks them
    }
    // Replaces what the field holds. The text goes in whole and not as key presses, so the tabs,
    // the newline and the control character used by some tests arrive as characters of the key.
    void typeKey(const QString& text) {
        pane->keyField()->clear();
        pane->keyField()->insert(text);  // a paste
    }
    // Clicks a button and waits until the pane's tasks report the given signal. The spy exists
    // before the click, and its count is checked before waiting, so an action that finishes within
    // the click is not missed. The final drain lets toasts and labels settle before the caller
    // looks at them.
    void press(QAbstractButton* button, auto signal) {
        QSignalSpy finished(&pane->tasks(), signal);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(finished.count() > 0 || finished.wait(30000));
        drainEvents();
    }
    void saveKey() { press(pane->saveButton(), &LearningAIPreferencesTasks::keyActionFinished); }
    void clearToasts() {
        for (const ToastItem& item : toasts.toasts())
            toasts.dismiss(item.id);
        drainEvents();
    }
    // Keeps the manager's order, in which the newest toast stands last; the blank save test relies
    // on that.
    QStringList toastTexts() const {
        QStringList texts;
        for (const ToastItem& item : toasts.toasts())
            texts << item.message;
        return texts;
    }
    // Looks the text up in the interface language of the moment, so after a switch to Arabic the
    // same call gives the Arabic wording. Call it after the language is set, not before.
    QString text(const char* key) const { return LocalizationManager::shared().localizedString(QString::fromLatin1(key)); }
    // Fails if the text occurs anywhere inside a widget's texts, a toast or a captured log line.
    // The key field counts too, so this holds only once the field is empty.
    void expectSecretNowhere(const QString& secret) {
        for (const QString& t : everyText(pane.get()))
            EXPECT_FALSE(t.contains(secret)) << t.toStdString();
        for (const QString& t : toastTexts())
            EXPECT_FALSE(t.contains(secret));
        // Held for the whole loop. Nothing inside may log through Qt, since captureMessage takes
        // the same mutex on the same thread and would block.
        std::lock_guard lock(g_logMutex);
        for (const QString& line : g_log)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
    // Hidden entries are included so that a half-finished import left under a dotted name would
    // show up. A folder that was never created gives an empty list.
    QStringList modelsFolder() const {
        return QDir(modelsRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QtMessageHandler previousHandler = nullptr;
    // Borrowed from FileDialogs, which owns it from SetUp to TearDown.
    ScriptedFolderDialogs* dialogs = nullptr;
    std::unique_ptr<SecretServiceTestServer> keyring;
    QString modelsRoot;
    std::shared_ptr<SpeechModelInventory> inventory;
    // A manager of the test's own, handed to the pane, so the counts see only toasts that the pane
    // raised. It is declared before the pane and is therefore destroyed after it.
    ToastManager toasts;
    std::unique_ptr<LearningAIPreferencesView> pane;
};

// Checks the mapping first on its own and then through a pane that finds such a code in the
// settings.
TEST_F(LearningAIPreferencesTest, StudyCodesResolveToTheSevenLanguages) {
    // Region, script and surrounding blanks drop away: "ja_JP" gives "ja", "zh-Hans" gives "zh"
    // and " ko " gives "ko". What then matches none of the seven falls back to English, so "pt-BR"
    // gives "en", as do the empty string and ten thousand letters.
    const struct {
        QString stored;
        const char* code;
    } cases[] = {
        {u"ja"_qs, "ja"},   {u"ja_JP"_qs, "ja"},      {u"ja-JP"_qs, "ja"},   {u" ko "_qs, "ko"},
        {u"zh-Hans"_qs, "zh"}, {u""_qs, "en"},        {u"pt"_qs, "en"},      {u"pt-BR"_qs, "en"},
        {u"__"_qs, "en"},   {QString(10000, u'x'), "en"}, {u"de_AT"_qs, "de"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LearningAIPreferencesModel::normalizedStudyLanguage(c.stored), QString::fromLatin1(c.code))
            << c.stored.left(20).toStdString();

    startKeyring();
    settings().setStudyLanguageCode(u"ja_JP"_qs);
    open();
    // Opening the pane writes the normalized code back: "ja_JP" was stored above, and "ja" is
    // stored now.
    EXPECT_EQ(settings().studyLanguageCode(), u"ja"_qs);
    EXPECT_EQ(pane->studyPicker()->currentText(), u"日本語"_qs);
    EXPECT_EQ(pane->studyPicker()->count(), 7);
    // Only the built-in English model: Japanese says so.
    EXPECT_TRUE(pane->studyNotice()->isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->studyNotice()->text().contains(u"日本語"_qs));
    // This emits the picker's signal with row 0, English, as a user's pick would. It does not move
    // the picker's current index, so the pane has to take the row from the signal's argument.
    pane->studyPicker()->activated(0);
    EXPECT_EQ(settings().studyLanguageCode(), u"en"_qs);
    EXPECT_FALSE(pane->studyNotice()->isVisibleTo(pane.get()));

    // A junk code is not merely shown as English; opening the pane replaces it in the settings.
    settings().setStudyLanguageCode(QString(10000, u'q'));
    open();
    EXPECT_EQ(settings().studyLanguageCode(), u"en"_qs);
}

// The picker's rows, as used by number in this file, are 0 DeepSeek, 1 OpenAI, 2 Anthropic and 3
// Custom. A change to their order changes what these tests pick.
TEST_F(LearningAIPreferencesTest, ProvidersFillTheEndpointAndJunkShowsNoRow) {
    startKeyring();
    open();
    EXPECT_EQ(pane->providerPicker()->currentText(), u"OpenAI"_qs);
    // The OpenAI preset needs no stored address: the field stays empty and the default appears
    // only as its placeholder.
    EXPECT_TRUE(pane->baseURLField()->text().isEmpty());
    EXPECT_EQ(pane->baseURLField()->placeholderText(), u"https://api.openai.com/v1"_qs);
    EXPECT_EQ(pane->modelField()->placeholderText(), u"gpt-5.4"_qs);
    EXPECT_EQ(pane->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(pane->endpointMessage()->isVisibleTo(pane.get()));

    pane->providerPicker()->activated(2);
    EXPECT_EQ(settings().aiProvider(), u"anthropic"_qs);
    EXPECT_EQ(pane->baseURLField()->text(), u"https://api.anthropic.com"_qs);
    EXPECT_EQ(settings().aiModel(), u"claude-sonnet-4-6"_qs);
    // An edit survives picking the same row again, not another row.
    QTest::keyClicks(pane->modelField(), u"-x"_qs);
    EXPECT_EQ(settings().aiModel(), u"claude-sonnet-4-6-x"_qs);
    // Picking the row already in force must not fill the preset in again, or the "-x" just typed
    // would be lost.
    pane->providerPicker()->activated(2);
    EXPECT_EQ(settings().aiModel(), u"claude-sonnet-4-6-x"_qs);
    // "Custom" keeps what is there: a server of one's own is typed first.
    pane->providerPicker()->activated(3);
    EXPECT_EQ(settings().aiProvider(), u"custom"_qs);
    EXPECT_EQ(pane->baseURLField()->text(), u"https://api.anthropic.com"_qs);
    EXPECT_EQ(settings().aiModel(), u"claude-sonnet-4-6-x"_qs);
    EXPECT_EQ(pane->baseURLField()->placeholderText(), LearningAIPreferencesModel::kCustomBaseURLPlaceholder);
    EXPECT_EQ(pane->modelField()->placeholderText(), u"model-name"_qs);
    EXPECT_FALSE(pane->endpointMessage()->isVisibleTo(pane.get()));

    // As a learner with a local server does it: typed under OpenAI, then
    // named "Custom"; an empty field is asked for here, in this pane.
    pane->providerPicker()->activated(1);  // OpenAI
    // Emptied by key press because QLineEdit emits textEdited for a user's edit but not for
    // clear(). The pane thus sees what it would see from a person.
    for (QLineEdit* field : {pane->baseURLField(), pane->modelField()}) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
    }
    QTest::keyClicks(pane->baseURLField(), u"http://127.0.0.1:8080/v1"_qs);
    QTest::keyClicks(pane->modelField(), u"local-model"_qs);
    // Custom has no endpoint of its own, so the typed address and model must pass through the
    // switch unchanged.
    pane->providerPicker()->activated(3);
    EXPECT_EQ(pane->baseURLField()->text(), u"http://127.0.0.1:8080/v1"_qs);
    EXPECT_EQ(pane->modelField()->text(), u"local-model"_qs);
    EXPECT_EQ(settings().aiBaseURL(), u"http://127.0.0.1:8080/v1"_qs);
    EXPECT_EQ(settings().aiModel(), u"local-model"_qs);
    EXPECT_FALSE(pane->endpointMessage()->isVisibleTo(pane.get()));
    // The arrow keys on the closed picker pass every preset on the way down
    // to "Custom": the presets do not cost the endpoint typed before them.
    for (int row : {1, 2, 3})
        pane->providerPicker()->activated(row);
    // Row 2 is a preset with its own address and model, as the start of this test shows. After
    // passing it, the pair typed earlier has to be back once row 3 is reached.
    EXPECT_EQ(settings().aiBaseURL(), u"http://127.0.0.1:8080/v1"_qs);
    EXPECT_EQ(settings().aiModel(), u"local-model"_qs);
    pane->modelField()->selectAll();
    QTest::keyClick(pane->modelField(), Qt::Key_Backspace);
    // An empty model is an error under Custom, which has no default to fall back on, and the pane
    // reports it as soon as the field is emptied.
    EXPECT_TRUE(pane->endpointMessage()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->endpointMessage()->text(), u"Invalid AI model. Configure it in Preferences > AI Companion."_qs);

    // A stored provider that matches no row selects none, and both placeholders stay empty so that
    // no preset's defaults are suggested for it. The long value checks that size makes no
    // difference.
    for (const QString& junk : {u"mine"_qs, QString(10000, u'p')}) {
        settings().setAiProvider(junk);
        open();
        EXPECT_EQ(pane->providerPicker()->currentIndex(), -1);
        EXPECT_TRUE(pane->baseURLField()->placeholderText().isEmpty());
        EXPECT_TRUE(pane->modelField()->placeholderText().isEmpty());
    }
}

// Types each address into a pane set to Custom and checks both what is stored and which message
// appears.
TEST_F(LearningAIPreferencesTest, BaseURLsTheConfigurationRefusesAreShown) {
    startKeyring();
    settings().setAiProvider(u"custom"_qs);
    settings().setAiModel(u"m"_qs);
    open();
    // The three outcomes have different messages: an unusable address gets the configuration's own
    // message, plain http to another machine gets the advice to use https, and an accepted address
    // gets none.
    enum Refusal { accepted, invalid, plainHTTP };
    const struct {
        QString typed;
        Refusal refusal;
    } cases[] = {
        {u"ftp://example.com"_qs, invalid},
        {u"http://example.com/v1"_qs, plainHTTP},
        {u"http://192.168.1.20:8080/v1"_qs, plainHTTP},
        {u"HTTP://10.0.0.5/"_qs, plainHTTP},
        {u"https://"_qs, invalid},
        {u"http://"_qs, invalid},
        {u"not a url"_qs, invalid},
        {QString(10000, u'h'), invalid},
        {u"https://example.com/v1"_qs, accepted},
        {u"http://127.0.0.1:8080/v1"_qs, accepted},
        {u"http://localhost:11434/v1"_qs, accepted},
    };
    // Plain http to another machine is told what would do, in the interface language.
    for (SupportedLanguage language : {SupportedLanguage::english, SupportedLanguage::arabic}) {
        LocalizationManager::shared().setLanguage(language);
        settings().setAiProvider(u"custom"_qs);
        settings().setAiModel(u"m"_qs);
        // The pane is built again for each language, so its texts are checked as they appear when
        // opened in that language.
        open();
        const QString needsHTTPS =
            LocalizationManager::shared().localizedString(u"preferences.learning.baseURLNeedsHTTPS"_qs, language);
        for (const auto& c : cases) {
            pane->baseURLField()->selectAll();
            QTest::keyClick(pane->baseURLField(), Qt::Key_Backspace);
            pane->baseURLField()->insert(c.typed);
            // A refused address is stored exactly as typed. The refusal lies in the message, and
            // nothing the user typed is dropped or corrected.
            EXPECT_EQ(settings().aiBaseURL(), c.typed);
            EXPECT_EQ(pane->endpointMessage()->isVisibleTo(pane.get()), c.refusal != accepted)
                << c.typed.left(30).toStdString();
            if (c.refusal == invalid) {
                // The expected text is computed from the settings the field has just written, so
                // the pane and the configuration must agree on the same stored address.
                EXPECT_EQ(pane->endpointMessage()->text(), CloudAIConfiguration::validationMessage().value_or(QString()));
            }
            if (c.refusal == plainHTTP) {
                EXPECT_EQ(pane->endpointMessage()->text(), needsHTTPS) << c.typed.toStdString();
            }
        }
    }
    // The comparisons above look the text up the same way the pane does and would pass for wrong
    // wording too. This one pins the English sentence itself.
    EXPECT_EQ(LocalizationManager::shared().localizedString(u"preferences.learning.baseURLNeedsHTTPS"_qs,
                                                            SupportedLanguage::english),
              u"Plain http is allowed only to this computer (localhost, 127.0.0.1 or ::1). A server on another "
              u"machine needs an https address."_qs);
}

// Follows one key from the field to the keyring and back, then opens a second pane that must learn
// no more than that a key exists.
TEST_F(LearningAIPreferencesTest, SaveTrimsAndTheKeyIsNeverShownBack) {
    startKeyring();
    open();
    EXPECT_EQ(pane->tasks().storedKey(), LearningAIPreferencesView::StoredKey::absent);
    EXPECT_EQ(pane->keyField()->placeholderText(), LearningAIPreferencesModel::kKeyPlaceholder);
    // Blanks and a tab surround the key; the load below must return it without them.
    typeKey(u"  "_qs + kSecret + u" \t "_qs);
    // The eye shows what was typed, nothing else.
    QTest::mouseClick(pane->eyeButton(), Qt::LeftButton);
    EXPECT_EQ(pane->keyField()->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(pane->eyeButton(), Qt::LeftButton);
    EXPECT_EQ(pane->keyField()->echoMode(), QLineEdit::Password);
    saveKey();
    EXPECT_EQ(toastTexts(), QStringList{text("ios.aiSettings.keySaved")});
    // Read back twice on purpose: directly from the secret store, and through the configuration,
    // which also checks that the key belongs to the current address.
    EXPECT_EQ(AccountSecrets::load(kAccount), kSecret);
    EXPECT_EQ(keyring->itemCount(kAccount), 1);
    EXPECT_EQ(CloudAIConfiguration::keyOrigin(), u"https://api.openai.com:443"_qs);
    EXPECT_EQ(CloudAIConfiguration::apiKey(), kSecret);
    // A successful save empties the field, and the placeholder takes over the job of saying that a
    // key is stored.
    EXPECT_TRUE(pane->keyField()->text().isEmpty());
    EXPECT_EQ(pane->keyField()->placeholderText(), text("preferences.learning.keySavedPlaceholder"));
    expectSecretNowhere(kSecret);

    // A new pane only learns that a key exists; the eye reveals nothing.
    finishWorkers();
    SecretStore::setShared(nullptr);  // no copy kept in memory: the worker reads the keyring
    open();
    EXPECT_EQ(pane->tasks().storedKey(), LearningAIPreferencesView::StoredKey::present);
    QTest::mouseClick(pane->eyeButton(), Qt::LeftButton);
    // The eye switches only the echo mode of the field. Since the stored key is never put into the
    // field, there is nothing for it to reveal.
    EXPECT_TRUE(pane->keyField()->text().isEmpty());
    EXPECT_FALSE(pane->keyNotice()->isVisibleTo(pane.get()));
    expectSecretNowhere(kSecret);
}

TEST_F(LearningAIPreferencesTest, BlankSaveAndClearRemoveTheKey) {
    startKeyring();
    open();
    pane->clearButton()->click();  // nothing stored yet: still "Key removed"
    // The spy is attached after the click, so this step depends on the removal reporting through
    // the event loop, which runs again only inside wait().
    QSignalSpy first(&pane->tasks(), &LearningAIPreferencesTasks::keyActionFinished);
    ASSERT_TRUE(first.wait(30000));
    drainEvents();
    EXPECT_EQ(toastTexts(), QStringList{text("ios.aiSettings.keyRemoved")});

    typeKey(kSecret);
    saveKey();
    // Trimming leaves nothing of this, and an empty key means removal: Save then does the same as
    // Clear.
    typeKey(u"  \t  "_qs);
    saveKey();
    // Toasts pile up in this test, removed, saved, removed, so only the last one speaks for this
    // step.
    EXPECT_EQ(toastTexts().last(), text("ios.aiSettings.keyRemoved"));
    EXPECT_EQ(keyring->itemCount(kAccount), 0);
    EXPECT_EQ(pane->tasks().storedKey(), LearningAIPreferencesView::StoredKey::absent);
    // The recorded origin has to go along with the key. One left behind would tie the next key to
    // a service it was not saved for.
    EXPECT_TRUE(CloudAIConfiguration::keyOrigin().isEmpty());
    EXPECT_FALSE(CloudAIConfiguration::hasAPIKey());
    EXPECT_TRUE(pane->keyField()->text().isEmpty());
}

TEST_F(LearningAIPreferencesTest, NoSecretServiceGivesOneErrorAndKeepsTheField) {
    // The bus runs but no Secret Service answers on it.
    startKeyring(false);
    open();  // the probe fails on the worker: the pane is there and says so
    // Unreadable is a state of its own, apart from absent: the pane must not claim that no key is
    // stored when it could not look.
    EXPECT_EQ(pane->tasks().storedKey(), LearningAIPreferencesView::StoredKey::unreadable);
    EXPECT_EQ(pane->keyNotice()->text(), text("preferences.learning.keyringUnavailable"));
    typeKey(kSecret);
    saveKey();
    ASSERT_EQ(toasts.toasts().size(), 1);
    EXPECT_EQ(toasts.toasts()[0].type, ToastType::error);
    // Only the start is compared, because the status number that follows depends on how the
    // service failed.
    EXPECT_TRUE(toastTexts()[0].startsWith(u"Failed to save: Secret service operation failed with status "_qs));
    EXPECT_EQ(pane->keyField()->text(), kSecret);
    // A failed save must not record an origin, as there is no key for it to describe.
    EXPECT_TRUE(CloudAIConfiguration::keyOrigin().isEmpty());
    // Only the field holds what the user typed; nothing else shows it.
    pane->keyField()->clear();
    expectSecretNowhere(kSecret);
}

// A keyring with a password that was not unlocked at login: the pane says it
// is locked and how it gets unlocked, without a prompt of its own. Saving asks
// the keyring, once, to unlock through its password prompt: closed, the
// reason is told in the interface language and the key stays typed;
// answered, the key is saved.
TEST_F(LearningAIPreferencesTest, ALockedKeyringSaysSoAndSavingAsksItToUnlock) {
    startKeyring();
    // Puts an earlier key in place before the lock, so the locked keyring really holds something
    // the pane cannot read.
    AccountSecrets::save(kAccount, u"sk-earlier"_qs, false);
    ASSERT_TRUE(keyring->lockDefaultCollection());
    SecretStore::setShared(nullptr);  // a new session: nothing read yet
    open();
    EXPECT_EQ(pane->tasks().storedKey(), LearningAIPreferencesView::StoredKey::locked);
    EXPECT_TRUE(pane->keyNotice()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->keyNotice()->text(), text("preferences.learning.keyringLocked"));
    // The probe at opening only looks. If it had tried to unlock, merely visiting the pane would
    // raise a password prompt.
    EXPECT_TRUE(keyring->isDefaultCollectionLocked());  // opening the pane asked nothing

    SettingsManager::shared().setAppLanguage(u"ar"_qs);
    // Announces one prompt to the test server and how it is answered; false closes it.
    // isPromptExpected() turning false afterwards shows that the prompt did appear.
    keyring->expectUnlockPrompt(false);
    typeKey(kSecret);
    saveKey();
    EXPECT_FALSE(keyring->isPromptExpected());
    ASSERT_EQ(toasts.toasts().size(), 1);
    EXPECT_EQ(toasts.toasts()[0].type, ToastType::error);
    EXPECT_EQ(toastTexts()[0], text("ios.aiSettings.keySaveFailed") + u' ' + text("ios.aiSettings.keyringLocked"));
    // With Arabic as the interface language, a single Latin letter would mean that an untranslated
    // reason from a library had slipped into the toast.
    EXPECT_FALSE(toastTexts()[0].contains(QRegularExpression(u"[A-Za-z]"_qs))) << toastTexts()[0].toStdString();
    EXPECT_EQ(pane->keyField()->text(), kSecret);
    // Looked at again after the failure: still locked.
    ASSERT_TRUE(runEventsUntil(
        [&] { return pane->tasks().storedKey() != LearningAIPreferencesView::StoredKey::unknown; }));
    // After a failed save the pane probes again and passes through unknown meanwhile, which is why
    // the test waits for that state to end before it reads this one.
    EXPECT_EQ(pane->tasks().storedKey(), LearningAIPreferencesView::StoredKey::locked);
    SettingsManager::shared().setAppLanguage(u"en"_qs);

    keyring->expectUnlockPrompt(true);
    clearToasts();
    // Nothing is typed again: this saves the text the field kept from the attempt that failed.
    saveKey();
    EXPECT_FALSE(keyring->isPromptExpected());
    EXPECT_EQ(toastTexts(), QStringList{text("ios.aiSettings.keySaved")});
    EXPECT_FALSE(keyring->isDefaultCollectionLocked());
    // The new key replaced the earlier one under the same account; no second item was added.
    EXPECT_EQ(keyring->itemCount(kAccount), 1);
    EXPECT_EQ(pane->tasks().storedKey(), LearningAIPreferencesView::StoredKey::present);
    EXPECT_FALSE(pane->keyNotice()->isVisibleTo(pane.get()));
    // Drops the store the save went through, so the next read has to come from the unlocked
    // keyring.
    SecretStore::setShared(nullptr);
    EXPECT_EQ(CloudAIConfiguration::apiKey(), kSecret);
    expectSecretNowhere(kSecret);
}

// A fresh account's keyring has no default collection: saving says so and
// offers to have the keyring make one, through the keyring's own prompt.
// Declined, or the prompt closed, nothing is stored; accepted, the key typed
// is saved into the new collection.
TEST_F(LearningAIPreferencesTest, AFreshAccountsKeyringIsOfferedADefaultCollection) {
    startKeyring(true, false);
    open();
    EXPECT_EQ(keyring->defaultCollectionLabel(), QString());
    const QString nowhere = u"The keyring has no default collection to keep the key in."_qs;
    // One failed save from a clean start. It must leave exactly one error, the offer on screen and
    // the key still in the field. The three rounds below differ only in how the offer is answered.
    const auto saveAndExpectOffer = [&] {
        clearToasts();
        typeKey(kSecret);
        saveKey();
        ASSERT_EQ(toasts.toasts().size(), 1);
        EXPECT_EQ(toasts.toasts()[0].type, ToastType::error);
        EXPECT_EQ(toastTexts()[0], text("ios.aiSettings.keySaveFailed") + u' ' + nowhere);
        QMessageBox* offer = pane->keyringCollectionOffer();
        ASSERT_TRUE(offer && offer->isVisible());
        EXPECT_EQ(offer->text(), text("preferences.learning.keyringNoCollection"));
        // Plain text keeps the message box from guessing that its text is markup.
        EXPECT_EQ(offer->textFormat(), Qt::PlainText);
        EXPECT_EQ(pane->keyField()->text(), kSecret);  // kept for the next try
    };
    // Found by object name, which stays the same in each interface language, unlike the label.
    const auto offerButton = [&](const char* name) {
        return pane->keyringCollectionOffer()->findChild<QPushButton*>(QString::fromLatin1(name));
    };

    // Declined: nothing asked, nothing stored.
    saveAndExpectOffer();
    QAbstractButton* cancel = nullptr;
    // The standard button is found by its role, since its label depends on the language and the
    // platform.
    for (QAbstractButton* b : pane->keyringCollectionOffer()->buttons())
        if (pane->keyringCollectionOffer()->buttonRole(b) == QMessageBox::RejectRole)
            cancel = b;
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(pane->keyringCollectionOffer());
    EXPECT_EQ(keyring->defaultCollectionLabel(), QString());

    // The keyring's prompt closed: said so, nothing stored.
    saveAndExpectOffer();
    keyring->expectPasswordPrompt(false);
    // The error from the failed save is still showing. It is dismissed so that the single toast
    // counted below can only come from the closed prompt.
    clearToasts();
    // Creating the collection ends with the same signal as saving a key, because it is the second
    // half of that save.
    press(offerButton("createKeyring"), &LearningAIPreferencesTasks::keyActionFinished);
    EXPECT_FALSE(keyring->isPromptExpected());
    ASSERT_EQ(toasts.toasts().size(), 1);
    EXPECT_EQ(toasts.toasts()[0].type, ToastType::error);
    EXPECT_EQ(keyring->itemCount(kAccount), 0);
    EXPECT_EQ(pane->keyField()->text(), kSecret);

    // Accepted: the collection is made, and the key saved in it.
    saveAndExpectOffer();
    keyring->expectPasswordPrompt(true);
    clearToasts();
    QTest::keyClick(pane->keyringCollectionOffer(), Qt::Key_Return);  // the default button
    // Attached after the key press, which works because the keyring's prompt is answered in
    // another process and the result comes back through the event loop.
    QSignalSpy finished(&pane->tasks(), &LearningAIPreferencesTasks::keyActionFinished);
    ASSERT_TRUE(finished.wait(30000));
    drainEvents();
    EXPECT_FALSE(keyring->isPromptExpected());
    EXPECT_EQ(toastTexts(), QStringList{text("ios.aiSettings.keySaved")});
    // The collection exists now, where this label was empty before the prompt was accepted.
    EXPECT_EQ(keyring->defaultCollectionLabel(), u"Default keyring"_qs);
    EXPECT_EQ(keyring->itemCount(kAccount), 1);
    EXPECT_EQ(pane->tasks().storedKey(), LearningAIPreferencesView::StoredKey::present);
    EXPECT_TRUE(pane->keyField()->text().isEmpty());
    SecretStore::setShared(nullptr);  // read back from the keyring itself
    EXPECT_EQ(CloudAIConfiguration::apiKey(), kSecret);
    expectSecretNowhere(kSecret);
}

// Where the keyring can show no password prompt, Create Keyring cannot make
// one: the pane says so and what to do, and keeps the key typed.
TEST_F(LearningAIPreferencesTest, CreateKeyringWhereNoPromptCanAppearSaysSo) {
    startKeyring(true, false, false);
    open();
    typeKey(kSecret);
    saveKey();
    QMessageBox* offer = pane->keyringCollectionOffer();
    ASSERT_TRUE(offer && offer->isVisible());
    clearToasts();
    press(offer->findChild<QPushButton*>(u"createKeyring"_qs), &LearningAIPreferencesTasks::keyActionFinished);
    EXPECT_EQ(toastTexts(),
              QStringList{text("ios.aiSettings.keySaveFailed") + u' ' + text("preferences.learning.keyringNoPrompt")});
    EXPECT_EQ(toasts.toasts()[0].type, ToastType::error);
    // No half-made collection may remain when the prompt could not be shown.
    EXPECT_EQ(keyring->defaultCollectionLabel(), QString());
    EXPECT_EQ(keyring->itemCount(kAccount), 0);
    EXPECT_EQ(pane->keyField()->text(), kSecret);
    // The failure has to end the busy state as well, or the pane would stay closed to another try.
    EXPECT_FALSE(pane->tasks().isKeyBusy());
    for (const QString& t : toastTexts())
        EXPECT_FALSE(t.contains(kSecret));
}

TEST_F(LearningAIPreferencesTest, KeysThatCouldNeverBeSentAreRefused) {
    startKeyring();
    open();
    // The length limit is 8192 characters: 8193 is refused here and 8192 passes at the end of this
    // test. The other two are short enough but hold a control character or a line break in the
    // middle, where trimming does not reach.
    const struct {
        QString typed;
        QString reason;
    } cases[] = {
        {QString(8193, u'a'), text("preferences.learning.keyTooLong")},
        {u"sk-ab\u0001cd"_qs, u"Could not encode the key for the secret service."_qs},
        {u"sk-ab\ncd"_qs, u"Could not encode the key for the secret service."_qs},
    };
    for (const auto& c : cases) {
        clearToasts();
        typeKey(c.typed);
        // Clicked directly and not through press: the refusal has to be on screen once pending
        // events have run, with no wait for a worker.
        QTest::mouseClick(pane->saveButton(), Qt::LeftButton);
        drainEvents();
        ASSERT_EQ(toasts.toasts().size(), 1);
        EXPECT_EQ(toasts.toasts()[0].type, ToastType::error);
        EXPECT_EQ(toastTexts()[0], text("ios.aiSettings.keySaveFailed") + u' ' + c.reason);
        EXPECT_EQ(keyring->itemCount(kAccount), 0);
    }
    // The largest length allowed, checked on the rule itself, so nothing is written to the
    // keyring.
    EXPECT_EQ(LearningAIPreferencesModel::checkKey(QString(8192, u'a')), LearningAIPreferencesModel::KeyProblem::none);
}

// Moves the endpoint away from the service the key was saved for and back again, and checks that
// the key is withheld and not deleted.
TEST_F(LearningAIPreferencesTest, TheKeyIsSentOnlyToTheHostItWasSavedFor) {
    startKeyring();
    open();
    typeKey(kSecret);
    saveKey();
    ASSERT_EQ(CloudAIConfiguration::apiKey(), kSecret);

    // Another gateway: no key for it, the pane says whose key it is, nothing is deleted.
    pane->baseURLField()->insert(u"https://gateway.example.net/v1"_qs);
    EXPECT_EQ(CloudAIConfiguration::apiKey(), std::nullopt);
    EXPECT_FALSE(CloudAIConfiguration::hasAPIKey());
    EXPECT_TRUE(pane->keyNotice()->isVisibleTo(pane.get()));
    EXPECT_TRUE(pane->keyNotice()->text().contains(u"api.openai.com"_qs));
    EXPECT_EQ(keyring->itemCount(kAccount), 1);
    // Another provider as well.
    pane->baseURLField()->selectAll();
    QTest::keyClick(pane->baseURLField(), Qt::Key_Backspace);
    pane->providerPicker()->activated(0);  // DeepSeek
    EXPECT_EQ(CloudAIConfiguration::apiKey(), std::nullopt);
    EXPECT_TRUE(pane->keyNotice()->isVisibleTo(pane.get()));
    // Back to the service it was saved for: the key is there again.
    pane->providerPicker()->activated(1);
    // Returning needs no new save, since the key stayed in the keyring and its recorded origin
    // never changed.
    EXPECT_EQ(CloudAIConfiguration::apiKey(), kSecret);
    EXPECT_FALSE(pane->keyNotice()->isVisibleTo(pane.get()));

    // A key saved before hosts were recorded belongs to the service in force
    // when the endpoint first changes.
    defaults().remove(CloudAIConfiguration::keyOriginSettingKey());
    // With the origin and the older host setting both gone, the settings look as they did before
    // either was written, while the key is still in the keyring.
    defaults().remove(CloudAIConfiguration::keyHostSettingKey());
    open();
    pane->providerPicker()->activated(2);  // Anthropic
    // The key is assigned to the service that was in force before the switch, OpenAI, and not to
    // the one just picked. Recording it after the change would have handed the key to Anthropic.
    EXPECT_EQ(CloudAIConfiguration::keyOrigin(), u"https://api.openai.com:443"_qs);
    EXPECT_EQ(CloudAIConfiguration::apiKey(), std::nullopt);
    EXPECT_TRUE(pane->keyNotice()->isVisibleTo(pane.get()));
    expectSecretNowhere(kSecret);
}

// Another profile of this account saved the key for its own service. A new
// profile pointed at another address says whose key it is, and that it is
// not sent here; Explain says the same instead of asking for a key.
TEST_F(LearningAIPreferencesTest, AKeyFromAnotherProfileIsNotSentToThisAddress) {
    startKeyring();
    open();  // the OpenAI preset
    typeKey(kSecret);
    saveKey();
    ASSERT_EQ(CloudAIConfiguration::apiKey(), kSecret);
    pane.reset();

    // The new profile's own settings: nothing about the key, a local server.
    defaults().remove(CloudAIConfiguration::keyOriginSettingKey());
    // Both records of the key's service are now missing from the settings. What the pane says
    // about its owner has to come from what was kept with the key itself.
    defaults().remove(CloudAIConfiguration::keyHostSettingKey());
    SettingsManager& settings = SettingsManager::shared();
    settings.setAiProvider(u"custom"_qs);
    settings.setAiBaseURL(u"http://127.0.0.1:8080/v1"_qs);
    settings.setAiModel(u"local"_qs);
    SecretStore::setShared(nullptr);  // a new session reads the keyring afresh
    open();
    const QString notice = LocalizationManager::fillPlaceholders(text("preferences.learning.keyForOtherService"),
                                                                 {u"api.openai.com"_qs});
    EXPECT_TRUE(pane->keyNotice()->isVisibleTo(pane.get()));
    EXPECT_EQ(pane->keyNotice()->text(), notice);
    EXPECT_EQ(CloudAIConfiguration::apiKey(), std::nullopt);
    EXPECT_FALSE(CloudAIConfiguration::hasAPIKey());
    // The gate in front of Explain must give the same sentence as the pane; asking for a key would
    // mislead someone who has one saved.
    EXPECT_EQ(AIExplanationGateBlockReason::manualAPIKeyRequired().message(), notice);
    // Typing another address does not hand the key over either.
    pane->baseURLField()->selectAll();
    // Typed letter by letter, so the address passes through many unfinished forms. An endpoint
    // change can assign a key that has no recorded service, as the test above shows, and none of
    // these steps may do that here.
    QTest::keyClicks(pane->baseURLField(), u"http://localhost:9000/v1"_qs);
    EXPECT_EQ(CloudAIConfiguration::apiKey(), std::nullopt);
    EXPECT_TRUE(pane->keyNotice()->isVisibleTo(pane.get()));
    EXPECT_EQ(keyring->itemCount(kAccount), 1);
    expectSecretNowhere(kSecret);
}

// Covers the switch both ways: clicks write the consent, and a consent changed elsewhere moves the
// switch.
TEST_F(LearningAIPreferencesTest, TheSpeechSwitchWritesTheConsentAndGrantsARefusalAgain) {
    startKeyring();
    open();
    EXPECT_FALSE(pane->speechSection()->speechSwitch()->isChecked());  // absent: off
    QTest::mouseClick(pane->speechSection()->speechSwitch(), Qt::LeftButton);
    EXPECT_EQ(SpeechAuthorization::status(), SpeechAuthorization::Status::authorized);
    // The stored word is checked as well as the status, because it is what a later session reads.
    EXPECT_EQ(defaults().stringValue(SpeechAuthorization::kConsentKey), u"granted"_qs);
    QTest::mouseClick(pane->speechSection()->speechSwitch(), Qt::LeftButton);
    EXPECT_EQ(defaults().stringValue(SpeechAuthorization::kConsentKey), u"denied"_qs);
    // Refused where transcription asked: the open pane follows, and grants again.
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::authorized);
    // The change was made outside the pane, and the switch follows once pending events have run.
    drainEvents();
    EXPECT_TRUE(pane->speechSection()->speechSwitch()->isChecked());
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::denied);
    drainEvents();
    EXPECT_FALSE(pane->speechSection()->speechSwitch()->isChecked());
    // A refusal is not final here: one click on the switch takes denied back to authorized.
    QTest::mouseClick(pane->speechSection()->speechSwitch(), Qt::LeftButton);
    EXPECT_EQ(SpeechAuthorization::status(), SpeechAuthorization::Status::authorized);
}

TEST_F(LearningAIPreferencesTest, AGarbageModelFolderIsRefusedWithItsReasonAndLeavesNothing) {
    startKeyring();
    open();
    // The single row is the built-in English model supplied by open(); the temporary models folder
    // is still empty.
    ASSERT_EQ(pane->tasks().speechModels().rows.size(), 1);
    EXPECT_TRUE(pane->tasks().speechModels().rows[0].builtIn);
    ASSERT_TRUE(pane->speechSection()->modelList()->findChild<QWidget*>(u"builtInModel"_qs));
    EXPECT_TRUE(pane->speechSection()->modelList()->findChildren<QPushButton*>().isEmpty());  // built in: not removable

    const QString lacking = dir.path() + u"/garbage"_qs;
    QDir().mkpath(lacking);
    QFile junk(lacking + u"/readme.txt"_qs);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a model");
    junk.close();
    const QString broken = dir.path() + u"/broken model"_qs;
    QDir().mkpath(broken);
    for (const QString& name : {u"model.onnx"_qs, u"tokens.txt"_qs}) {
        QFile file(broken + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Both files have the names a model needs but meaningless contents, so this folder gets
        // past the check for missing files and has to be refused by the check program. The blank
        // in the folder's name also tests how the path is passed on.
        file.write(QByteArray(4096, '\x7f'));
    }
    const struct {
        QString folder;
        QString reason;
    } cases[] = {
        {lacking, u"The model folder lacks model.onnx."_qs},
        {broken, QString()},  // the check program refuses it (its reason depends on the runtime)
    };
    for (const auto& c : cases) {
        clearToasts();
        dialogs->answer = c.folder;
        // Attached before the click. The first folder can be refused quickly, and its signal must
        // not be lost.
        QSignalSpy finished(&pane->tasks(), &LearningAIPreferencesTasks::modelActionFinished);
        QTest::mouseClick(pane->speechSection()->importButton(), Qt::LeftButton);
        // Read before the event loop runs again, so the busy row and the disabled button must be
        // set within the click itself.
        EXPECT_TRUE(pane->speechSection()->importBusyRow()->isVisibleTo(pane.get()));
        EXPECT_FALSE(pane->speechSection()->importButton()->isEnabled());
        // The long limit leaves time for the check program, which has to start and try to load the
        // files.
        ASSERT_TRUE(finished.count() > 0 || finished.wait(150000));
        drainEvents();
        EXPECT_FALSE(pane->speechSection()->importBusyRow()->isVisibleTo(pane.get()));
        ASSERT_EQ(toasts.toasts().size(), 1);
        EXPECT_EQ(toasts.toasts()[0].type, ToastType::error);
        // The part of the translated text before its placeholder; the reason is put in where "%@"
        // stands.
        const QString prefix = text("preferences.learning.importFailed").section(u"%@"_qs, 0, 0);
        EXPECT_TRUE(toastTexts()[0].startsWith(prefix));
        // Requires some reason after the prefix without fixing its words, which differ with the
        // runtime for the second folder.
        EXPECT_GT(toastTexts()[0].size(), prefix.size() + 5);
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(toastTexts()[0], prefix + c.reason);
        }
        // A refused import must clean up after itself. The list includes hidden entries, so a
        // temporary copy would be caught too.
        EXPECT_TRUE(modelsFolder().isEmpty()) << modelsFolder().join(u',').toStdString();
        EXPECT_EQ(pane->tasks().speechModels().rows.size(), 1);
    }
    // Cancelling the panel does nothing.
    dialogs->answer.reset();
    clearToasts();
    QTest::mouseClick(pane->speechSection()->importButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(toasts.toasts().isEmpty());
    EXPECT_TRUE(pane->speechSection()->importButton()->isEnabled());
}

// Asks for removal three times: answered with Return, with the buttons that do not confirm, and at
// last with the confirming one.
TEST_F(LearningAIPreferencesTest, AModelIsRemovedOnlyAfterTheConfirmation) {
    startKeyring();
    const QString folder = modelsRoot + u"/french"_qs;
    QDir().mkpath(folder);
    QFile manifest(folder + u"/manifest.json"_qs);
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    // This much is enough for the folder to be listed as a model for French; listing does not run
    // the model check, so no model files are needed.
    manifest.write(R"({"kind":"tdnn","languages":["fr-FR"],"files":{}})");
    manifest.close();
    settings().setStudyLanguageCode(u"fr"_qs);
    open();
    ASSERT_EQ(pane->tasks().speechModels().rows.size(), 2);
    EXPECT_TRUE(pane->tasks().speechModels().rows[0].builtIn);
    EXPECT_EQ(pane->tasks().speechModels().rows[1].name, u"french"_qs);
    // The notice depends on the study language having a model: French is the language studied
    // here, and the folder above declares fr-FR.
    EXPECT_FALSE(pane->studyNotice()->isVisibleTo(pane.get()));  // French has a model

    auto* remove = pane->speechSection()->modelList()->findChild<QPushButton*>(u"removeModel:french"_qs);
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    QMessageBox* confirmation = pane->speechSection()->removeConfirmation();
    ASSERT_TRUE(confirmation);
    // Return answers Cancel.
    QTest::keyClick(confirmation->focusWidget() ? confirmation->focusWidget() : confirmation, Qt::Key_Return);
    drainEvents();
    EXPECT_FALSE(pane->speechSection()->removeConfirmation());
    EXPECT_TRUE(QFileInfo::exists(folder));

    // Looked up again in each round, so the test does not depend on the row's button surviving the
    // dialog.
    remove = pane->speechSection()->modelList()->findChild<QPushButton*>(u"removeModel:french"_qs);
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    confirmation = pane->speechSection()->removeConfirmation();
    ASSERT_TRUE(confirmation);
    // The question may hold up its own window but must not block the whole application, where the
    // player goes on.
    EXPECT_FALSE(confirmation->isModal() && confirmation->windowModality() == Qt::ApplicationModal);
    // Whatever the box offers besides the confirming button has to leave the model in place.
    for (QAbstractButton* b : confirmation->buttons())
        if (b->objectName() != u"confirmRemove"_qs)
            b->click();
    drainEvents();
    EXPECT_TRUE(QFileInfo::exists(folder));
    EXPECT_TRUE(toasts.toasts().isEmpty());

    remove = pane->speechSection()->modelList()->findChild<QPushButton*>(u"removeModel:french"_qs);
    ASSERT_TRUE(remove);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(pane->speechSection()->removeConfirmation());
    // Removal is followed by a new listing. Waiting for that signal means both the folder and the
    // rows are up to date below.
    QSignalSpy listed(&pane->tasks(), &LearningAIPreferencesTasks::modelsListed);
    pane->speechSection()->removeConfirmation()->findChild<QPushButton*>(u"confirmRemove"_qs)->click();
    ASSERT_TRUE(listed.wait(20000));
    drainEvents();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(toastTexts(), QStringList{text("preferences.learning.modelRemoved")});
    EXPECT_EQ(pane->tasks().speechModels().rows.size(), 1);
    // With its only French model gone, the study language is without one again and the notice
    // returns.
    EXPECT_TRUE(pane->studyNotice()->isVisibleTo(pane.get()));
}

// The AI pane's questions, its buttons with an icon and the transcription
// consent show every button's whole label clear of the button's edges, in
// Arabic (right to left) and German (long words).
TEST_F(LearningAIPreferencesTest, DialogButtonLabelsStandClearOfTheirEdges) {
    // Without a default collection each save fails and brings up the offer, which is one of the
    // dialogs to be measured.
    startKeyring(true, false);
    const QString folder = modelsRoot + u"/french"_qs;
    QDir().mkpath(folder);
    QFile manifest(folder + u"/manifest.json"_qs);
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"kind":"tdnn","languages":["fr-FR"],"files":{}})");
    manifest.close();
    // Applied before anything is measured, because the theme's style decides button padding and so
    // the room a label has.
    ThemeAppearanceController::shared().applyAppearance();
    // Qt's own button texts, and below that the layout direction, are tied to the interface
    // language here, so the setLanguage calls in the loop carry both along.
    QtStandardTexts::follow(LocalizationManager::shared());
    InterfaceDirection::follow(LocalizationManager::shared());
    const auto expectWholeLabels = [](QWidget* root) {
        const QList<QPushButton*> buttons = visibleButtons(root);
        // An empty list fails at once; otherwise the loop would pass without having measured
        // anything.
        EXPECT_FALSE(buttons.isEmpty());
        for (QPushButton* button : buttons)
            expectLabelClearOfEdges(button);
    };
    for (SupportedLanguage language : {SupportedLanguage::arabic, SupportedLanguage::german}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        LocalizationManager::shared().setLanguage(language);
        drainEvents();
        open();
        // The pane's buttons that carry an icon beside their label.
        QPushButton* remove = pane->speechSection()->modelList()->findChild<QPushButton*>(u"removeModel:french"_qs);
        ASSERT_TRUE(remove);
        for (QPushButton* button : {pane->speechSection()->importButton(), remove}) {
            // The icon takes room from the label, so a button that had lost its icon would make
            // this check easier than the real case.
            EXPECT_FALSE(button->icon().isNull());
            expectLabelClearOfEdges(button);
        }

        // The offer of a keyring collection.
        typeKey(kSecret);
        saveKey();
        QMessageBox* offer = pane->keyringCollectionOffer();
        ASSERT_TRUE(offer && offer->isVisible());
        drainEvents();
        EXPECT_EQ(offer->layoutDirection(), InterfaceDirection::of(language));
        expectWholeLabels(offer);
        // Closed before the next question, so that each box is measured alone and the pane can be
        // clicked again.
        offer->reject();
        drainEvents();

        // The question before a model is removed.
        QTest::mouseClick(remove, Qt::LeftButton);
        QMessageBox* confirmation = pane->speechSection()->removeConfirmation();
        ASSERT_TRUE(confirmation && confirmation->isVisible());
        drainEvents();
        expectWholeLabels(confirmation);
        confirmation->reject();
        drainEvents();

        // The consent to transcribe (Qt's own Yes and No).
        QCoro::Task<bool> asking = askSpeechConsent();
        QMessageBox* consent = nullptr;
        // The consent question hands back only a task and no pointer to its box, so the box is
        // looked for among the top-level windows until it is visible.
        ASSERT_TRUE(runEventsUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == u"speechConsentQuestion"_qs && w->isVisible())
                    consent = qobject_cast<QMessageBox*>(w);
            return consent != nullptr;
        }));
        drainEvents();
        EXPECT_EQ(consent->layoutDirection(), InterfaceDirection::of(language));
        // Qt's untranslated label is "&No". Seeing it here would mean that Qt's texts did not
        // follow the language.
        EXPECT_NE(consent->button(QMessageBox::No)->text(), u"&No"_qs);  // in the interface language
        expectWholeLabels(consent);
        // Answers the question, so the next language does not find this box when it looks for its
        // own.
        consent->reject();
        drainEvents();
    }
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);  // Qt's texts and direction back
    drainEvents();
}

// "Open Settings" of a refused transcription writes "learning": the window
// shows this pane. With CORVANEL_PREFS_SHOTS set, the pane is also saved as
// light and dark screenshots there.
TEST_F(LearningAIPreferencesTest, TheLearningCategoryShowsThisPane) {
    startKeyring();
    FakeWindowSystem screens;
    // Only the preferences view is registered for this test, so the window below can be built from
    // nothing else.
    ViewFactories::reset();
    PreferencesView::registerView();
    WindowManager::setShared(std::make_unique<WindowManager>());
    // Written before the window opens, as that is when the window chooses which pane to show.
    defaults().setValue(u"preferences.selectedCategory"_qs, u"learning"_qs);
    const QString shots = qEnvironmentVariable("CORVANEL_PREFS_SHOTS");
    // An ordinary run takes one theme; a screenshot run takes both. classicGreen comes last, so it
    // is still selected for the notices picture at the end, whose file name says so.
    const QStringList themes = shots.isEmpty() ? QStringList{u"classicGreen"_qs}
                                               : QStringList{u"examDesk"_qs, u"classicGreen"_qs};
    for (const QString& theme : themes) {
        ThemeManager::shared().selectTheme(AppTheme::resolve(theme), settings());
        WindowManager::shared().showPreferencesWindow();
        drainEvents();
        ManagedWindow* window = WindowManager::shared().auxiliaryWindows().preferencesWindow();
        ASSERT_TRUE(window);
        auto* view = window->findChild<PreferencesView*>();
        ASSERT_TRUE(view);
        auto* learning = view->findChild<LearningAIPreferencesView*>();
        ASSERT_TRUE(learning);
        // Finding the pane is not enough, since it could exist without being the one on show.
        EXPECT_EQ(view->currentPane(), learning);
        // These waits are not asserted. They give the keyring probe and the model listing time to
        // finish, so that a picture does not catch the pane half filled.
        runEventsUntil([&] { return learning->tasks().storedKey() != LearningAIPreferencesView::StoredKey::unknown; });
        runEventsUntil([&] { return !learning->tasks().speechModels().rows.isEmpty(); });
        ASSERT_TRUE(waitForSections(*learning));
        drainEvents();
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            EXPECT_TRUE(view->grab().save(shots + u"/prefs-"_qs + theme + u"-learning.png"_qs));
            // The whole scrolling column, below the window's fold as well.
            QWidget* content = learning->findChild<QWidget*>(u"paneContent"_qs);
            ASSERT_TRUE(content);
            EXPECT_TRUE(content->grab().save(shots + u"/prefs-"_qs + theme + u"-learning-full.png"_qs));
        }
        // Closed in each round, so the next theme is shown by a window opened under it.
        window->close();
        drainEvents();
    }
    if (!shots.isEmpty()) {
        // The notices: a key saved for another service, a study language no model transcribes.
        CloudAIConfiguration::saveAPIKey(u"sk-shot"_qs);
        // The key above was saved while OpenAI was in force, and the provider changes only
        // afterwards. That order is what makes the notice about another service's key appear.
        settings().setAiProvider(u"anthropic"_qs);
        settings().setAiBaseURL(u"https://api.anthropic.com"_qs);
        settings().setStudyLanguageCode(u"ja"_qs);
        WindowManager::shared().showPreferencesWindow();
        drainEvents();
        auto* learning =
            WindowManager::shared().auxiliaryWindows().preferencesWindow()->findChild<LearningAIPreferencesView*>();
        ASSERT_TRUE(learning);
        runEventsUntil([&] { return learning->tasks().storedKey() != LearningAIPreferencesView::StoredKey::unknown; });
        runEventsUntil([&] { return !learning->tasks().speechModels().rows.isEmpty(); });
        ASSERT_TRUE(waitForSections(*learning));
        drainEvents();
        // Checked before the picture is taken, so a screenshot without its notice is reported.
        EXPECT_TRUE(learning->keyNotice()->isVisibleTo(learning));
        EXPECT_TRUE(learning->findChild<QWidget*>(u"paneContent"_qs)->grab().save(shots +
                                                                                 u"/prefs-classicGreen-learning-notices.png"_qs));
        WindowManager::shared().auxiliaryWindows().preferencesWindow()->close();
        drainEvents();
    }
    // The window manager goes while the fake screens declared above still exist, and before the
    // view factories that its windows were built from are reset.
    WindowManager::setShared(nullptr);
    ViewFactories::reset();
}

}  // namespace
