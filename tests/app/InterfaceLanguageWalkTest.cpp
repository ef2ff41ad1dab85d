// Every word a person reads comes from the interface language: the main
// window with each of its sections, the preferences panes, the explanation
// window and the failure toasts, walked in Arabic and in German. A text with
// a word that the language's own table never uses is English that slipped
// past the tables (names and what the fixture stored aside). And every text
// shows whole: no label, button, box title, tab or hand-painted title is
// narrower or shorter than what it holds.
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
#include "ui/kit/PaintedText.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/ViewFactories.h"
#include "ui/learning/ExplanationDetailView.h"
#include "ui/learning/StudySection.h"
#include "ui/library/PlaylistSidebarView.h"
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
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>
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

// One finding and the place it came from. In the list of cut texts, `text` holds the quoted text
// together with the pixels it lacks.
struct Shown {
    QString text;
    QString where;
};

// Strips the markup, so that tag and attribute names such as "span" or "href" are not taken for
// foreign words.
QString plain(const QString& text) {
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// Walks up through the parents and prepends each step, so the path reads from the outermost object
// down. An object without a name appears as its class name.
QString pathOf(const QObject* object) {
    QStringList parts;
    for (; object; object = object->parent())
        parts.prepend(object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                                     : object->objectName());
    return parts.join(u'/');
}

// What a person reads or hears of the widget and its shown children.
void collect(QWidget* root, QList<Shown>& out) {
    // findChildren() searches all levels but leaves out the root itself, which is therefore put in
    // front.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    const auto add = [&out](const QString& text, const QObject* where) {
        if (!text.trimmed().isEmpty())
            out.append({plain(text), pathOf(where)});
    };
    for (QWidget* w : widgets) {
        // isVisibleTo() asks whether the widget would show if the root did, so pages and panels
        // hidden inside the window are left out whatever the state of the root.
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
        // All entries are read, not just the current one, since the others appear once the list is
        // opened.
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                add(combo->itemText(i), w);
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            // Reads the first column of at most 60 top-level rows. Later rows, further columns and
            // nested items are not looked at, so a text that appears only there would go
            // unnoticed.
            for (int row = 0; row < std::min(model->rowCount(), 60); ++row) {
                const QModelIndex index = model->index(row, 0);
                add(index.data(Qt::DisplayRole).toString(), w);
                add(index.data(Qt::ToolTipRole).toString(), w);
                add(index.data(Qt::AccessibleTextRole).toString(), w);
            }
        }
        for (QAction* action : w->actions()) {
            add(action->text(), action);
            // QAction::toolTip() falls back on the action's text when no tip was set. An equal tip
            // is passed on as an empty string, which `add` drops, so the same text is not listed
            // twice.
            add(action->toolTip() == action->text() ? QString() : action->toolTip(), action);
        }
    }
}

// A button's text as shown: "&&" is an ampersand, a lone "&" marks the key.
QString shownText(QString text) {
    // The doubled ampersands are parked as a private-use character while the single ones are
    // removed, then turned back. "Save && &Quit" loses the mark before the Q and ends as "Save &
    // Quit".
    text.replace(u"&&"_s, QString(QChar(0xE000)));
    text.remove(u'&');
    return text.replace(QChar(0xE000), u'&');
}

// What a label needs of its contents: rich text as its document lays it out,
// plain text as the font measures it (wrapped at the label's width when it wraps).
QSizeF labelNeeds(const QLabel* label, const QRect& contents) {
    const QString text = label->text();
    // Automatic format is settled with Qt::mightBeRichText(), the same test QLabel applies, so the
    // text is measured in the form in which it is drawn.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        // A QTextDocument has a margin of its own by default, which would make the text look
        // larger than the label draws it. The label's margin is already taken off by the caller.
        document.setDocumentMargin(0);
        document.setHtml(text);
        if (label->wordWrap())
            document.setTextWidth(contents.width());
        // idealWidth() is the width the laid-out lines really use. With a wrapping label, a word
        // too long to break still shows up as missing width, and additional lines show up as
        // missing height.
        return QSizeF(document.idealWidth(), document.size().height());
    }
    const QFontMetrics metrics(label->font());
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    // A label that does not wrap is measured in practically endless room, so its natural width
    // comes out. One that wraps gets the real width and may grow downwards: a text that breaks
    // into three lines needs the height of three.
    const QRect room(0, 0, label->wordWrap() ? contents.width() : 100000, 100000);
    const QSize laid = metrics.boundingRect(room, flags, text).size();
    // One line is whole while its letters fit, whatever the line spacing.
    if (laid.height() <= metrics.height())
        return QSizeF(laid.width(), metrics.tightBoundingRect(text).height());
    return laid;
}

// Where a shown text is cut: the width or height it lacks, or empty when it fits.
QString cutOf(const QSizeF& needed, const QSizeF& room) {
    // One pixel of slack absorbs rounding between fractional and whole sizes. Needing 120.4 in a
    // room of 119.8 passes; needing 124.2 in 120 lacks 4.2 and is reported as "5 px narrow". Both
    // directions are checked, so one text can be narrow and short at once.
    QStringList lacks;
    if (needed.width() > room.width() + 1)
        lacks << u"%1 px narrow"_s.arg(std::ceil(needed.width() - room.width()));
    if (needed.height() > room.height() + 1)
        lacks << u"%1 px short"_s.arg(std::ceil(needed.height() - room.height()));
    return lacks.join(u", "_s);
}

// The texts of the widget and its shown children that their room cuts.
void collectCut(QWidget* root, QList<Shown>& out) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    // Takes the needed size and the room from the caller, because each kind of widget below has
    // its own way of finding them. Blank texts are dropped here, whatever their size.
    const auto check = [&out](const QString& text, const QSizeF& needed, const QSizeF& room, const QObject* where) {
        if (const QString cut = cutOf(needed, room); !text.trimmed().isEmpty() && !cut.isEmpty())
            out.append({u"\"%1\" (%2)"_s.arg(text, cut), pathOf(where)});
    };
    for (QWidget* w : widgets) {
        if (w != root && !w->isVisibleTo(root))
            continue;
        // Widgets that paint their own text are asked first and then left with `continue`. Such a
        // widget may also be a button or a label by type, and the style's measurements below would
        // say nothing about what it paints.
        if (auto* source = dynamic_cast<const PaintedTextSource*>(w)) {
            for (const PaintedText& painted : source->paintedTexts()) {
                // Two different faults are told apart: a text too large for its room, and a room
                // that reaches past the widget. A room 90 px wide starting at x = 20 in a widget
                // of 100 px keeps 80 of them, so the text is reported as 10 px narrow.
                if (!painted.fits())
                    check(painted.text, painted.neededSize(), painted.room.size(), w);
                else  // the room itself past the widget's edge
                    check(painted.text, painted.room.size(), (QRectF(w->rect()) & painted.room).size(), w);
            }
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->pixmap().isNull() && !label->text().isEmpty()) {
                // QLabel keeps its margin() inside contentsRect(), so it is taken off on each side
                // to arrive at the area the text really has.
                const QRect contents = label->contentsRect().marginsRemoved(
                    QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
                check(plain(label->text()), labelNeeds(label, contents), contents.size(), w);
            }
            continue;
        }
        if (auto* button = qobject_cast<QPushButton*>(w); button && !button->text().isEmpty()) {
            QStyleOptionButton option;
            // initFrom() fills in only the general part, such as state, rectangle and font. Text,
            // icon and flatness are set by hand, because the style may take them into account when
            // it works out the contents rectangle.
            option.initFrom(button);
            option.text = shownText(button->text());
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            if (button->isFlat())
                option.features |= QStyleOptionButton::Flat;
            const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            // An icon shares the contents rectangle with the text, so its width and a gap of 4 px
            // count as needed: a 16 px icon beside 80 px of text needs 100 px.
            const double icon = option.icon.isNull() ? 0 : option.iconSize.width() + 4;
            // Measured with Qt::TextShowMnemonic, so the ampersand that marks the key adds no
            // width.
            const QSizeF text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
            check(option.text, QSizeF(text.width() + icon, text.height()), contents.size(), w);
            continue;
        }
        // Icon-only tool buttons are left out, since they can carry a text without drawing it. The
        // static_cast is reached only after the qobject_cast before it has succeeded.
        const bool styledButton = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) ||
                                  (qobject_cast<QToolButton*>(w) &&
                                   static_cast<QToolButton*>(w)->toolButtonStyle() != Qt::ToolButtonIconOnly);
        if (auto* button = qobject_cast<QAbstractButton*>(w); styledButton && !button->text().isEmpty()) {
            // Compares the whole button with its size hint, not the text with a text area: the
            // indicator, the spacing and the frame are part of both sizes, so they need no
            // separate sums.
            check(shownText(button->text()), button->sizeHint(), button->size(), w);
            continue;
        }
        if (auto* box = qobject_cast<QGroupBox*>(w); box && !box->title().isEmpty()) {
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.lineWidth = 1;
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            // The check box takes room beside the title, so the style has to know of it before it
            // places the label.
            if (box->isCheckable())
                option.subControls |= QStyle::SC_GroupBoxCheckBox;
            const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
            // The style may place the title's rectangle beyond the box. Only the part inside the
            // widget can be seen, so only that part counts as room.
            const QRectF inside = QRectF(label) & QRectF(box->rect());
            check(shownText(box->title()), box->fontMetrics().size(Qt::TextShowMnemonic, box->title()), inside.size(),
                  w);
            continue;
        }
        if (auto* bar = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < bar->count(); ++i) {
                QStyleOptionTab option;
                option.initFrom(bar);
                option.rect = bar->tabRect(i);
                option.text = bar->tabText(i);
                option.icon = bar->tabIcon(i);
                option.iconSize = bar->iconSize();
                option.shape = bar->shape();
                // Each tab is measured on its own, with its icon in the option, so the rectangle
                // is the space left for the text and not the whole tab.
                const QRect text = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
                check(shownText(bar->tabText(i)), bar->fontMetrics().size(Qt::TextShowMnemonic, bar->tabText(i)),
                      text.size(), w);
            }
        }
    }
}

// The Latin words a language's table uses anywhere in its texts.
QSet<QString> latinWordsOf(SupportedLanguage language) {
    // The ranges cover accented Latin letters and leave out the signs × and ÷ that lie between
    // them. Words are stored in lower case, which foreignWords() relies on. As single words are
    // kept and not sentences, an English word that the language's table also uses passes as its
    // own.
    static const QRegularExpression word(u"[A-Za-zÀ-ÖØ-öø-ÿĀ-ſ]+"_s);
    QSet<QString> words;
    for (const QString& text : translations::table(language))
        for (auto it = word.globalMatch(text); it.hasNext();)
            words.insert(it.next().captured().toLower());
    return words;
}

// The words of `text` that are neither the language's own nor names.
QStringList foreignWords(const QString& text, const QSet<QString>& own) {
    // A single letter is not enough to count as a word here, so initials and stray letters are
    // ignored.
    static const QRegularExpression word(u"[A-Za-zÀ-ÖØ-öø-ÿĀ-ſ]{2,}"_s);
    QStringList found;
    // Fixed texts are excused only as a whole: the same words inside a longer text are checked
    // like any others.
    if (kFixedTexts.contains(text))
        return found;
    static const QRegularExpression nameLike(u"[./#@:0-9]"_s);
    for (const QString& token : text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts)) {
        // Closing punctuation is taken off before the test for name-like characters. Otherwise
        // "Failed:" would pass as a name because of its colon; so it is reduced to "Failed" and
        // checked, while "song.mp3" keeps its inner dot and is skipped. The code points at the end
        // of the set are Unicode's directional isolate marks.
        static const QRegularExpression trailing(u"[.:,;!?»«“”„\"'\\x{2066}-\\x{2069}]+$"_s);
        if (QString(token).remove(trailing).contains(nameLike))
            continue;  // a file name, an address, a colour or a figure
        for (auto it = word.globalMatch(token); it.hasNext();) {
            const QString w = it.next().captured();
            // The language's words are compared without regard to case, names exactly as written:
            // "STAGE" is excused as a name, "Stage" is not.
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
        // The shared settings keep a pointer to the standard defaults, so those are installed
        // first here and removed last among the shared objects in TearDown().
        SettingsManager::setShared(std::make_unique<SettingsManager>(&UserDefaults::standard()));
        LocalizationManager::setShared(nullptr);
        ThemeManager::setShared(nullptr);
        ToastManager::setShared(nullptr);
        StoreStack::setShared(stack.get());
        LibraryManager::setShared(library.get());
        AppContext::setLibraryAvailable(true);
        AppContext::setPlayerProvider([this] { return player.get(); });
        // The reset has to come before the registrations below, which it would otherwise wipe out.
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
        // The windows go first and the pending events are run while the managers, the library and
        // the player still exist. The rest is then taken down before the base fixture ends the
        // objects that were lent out as shared.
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
    // Moves the fake clock in steps of 1/60 s and handles events after each, so a timer or
    // animation started in one step can go on in the next. The default of 0.6 s makes 36 steps,
    // 0.1 s makes 6.
    void settle(double seconds = 0.6) {
        for (int i = 0; i < int(seconds * 60); ++i) {
            clock.advance(1.0 / 60);
            QApplication::processEvents();
        }
    }
    // Texts go to the caller's list, cut texts to the member `cut`; the same visible windows serve
    // both checks.
    void collectWindows(QList<Shown>& out) {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible()) {
                collect(window, out);
                collectCut(window, cut);
            }
    }

    // The zone drawn over the playlists while files are dragged over them.
    void collectDropZone(QList<Shown>& out) {
        for (QWidget* window : QApplication::topLevelWidgets())
            for (PlaylistSidebarView* sidebar : window->findChildren<PlaylistSidebarView*>()) {
                if (!sidebar->isVisible())
                    continue;
                QMimeData files;
                // The path is the test's own temporary folder, so the drag carries something that
                // exists on disk.
                files.setUrls({QUrl::fromLocalFile(dir.path())});
                // The strip at the column's foot, outside the rows: a folder
                // dragged there shows the zone.
                QDragEnterEvent enter(QPoint(10, sidebar->height() - 5), Qt::CopyAction, &files, Qt::LeftButton,
                                      Qt::NoModifier);
                QApplication::sendEvent(sidebar, &enter);
                settle(0.1);
                // Without this check a zone that failed to appear would leave its texts unread,
                // and the walk would pass without having seen them.
                EXPECT_TRUE(sidebar->isDropTargeted());
                collectWindows(out);
                // Leaving ends the drag, so the zone does not stay over the sidebar for the
                // screens that follow.
                QDragLeaveEvent leave;
                QApplication::sendEvent(sidebar, &leave);
                settle(0.1);
            }
    }

    // Opens every screen in `language` and returns what they show and the
    // toasts of the failures; `cut` gathers the texts their room cuts.
    QList<Shown> walk(SupportedLanguage language) {
        // The language is set before the window manager is made, so each window is built in it
        // from the start. The walk does not test a change of language in windows already open.
        LocalizationManager::shared().setLanguage(language);
        cut.clear();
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
            collectDropZone(shown);
            if (windows.drawerSection() == section)
                windows.toggleDrawerSection(std::nullopt);
            settle();
        }
        windows.showPreferencesWindow();
        settle();
        for (PreferenceCategory category : allCases<PreferenceCategory>()) {
            // The pane is chosen by storing the category, not by a click, so the open window has
            // to follow the defaults. It gets a full second, 60 steps, to do so.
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
        // This view stands outside the window manager. It is collected directly, so the windows
        // still open are not gathered a second time, and its last argument says that a
        // transcription is running.
        ExplanationDetailView explanation(AppContext::current(false), song, u"Zumbra"_s, u"de"_s, true);
        explanation.resize(720, 640);
        explanation.show();
        settle();
        collect(&explanation, shown);
        collectCut(&explanation, cut);
        explanation.hide();
        // Without a key, under Cloud: the gate asks for one.
        SettingsManager::shared().setAiProviderMode(u"cloud"_s);
        const LearningExplanationInput line = LearningExplanationInput::transcriptInput(u"Qwzar"_s, u"de"_s, facts);
        // The gate is read in both states, since a running transcription may change what it gives
        // as the reason.
        for (bool transcribing : {false, true}) {
            ExplanationDetailView gated(AppContext::current(false), line, u"Qwzar"_s, u"de"_s, transcribing);
            gated.resize(720, 640);
            gated.show();
            settle();
            collect(&gated, shown);
            collectCut(&gated, cut);
        }
        // walk() runs once per language on the same settings, so the mode is put back; otherwise
        // the second language would meet the song's explanation under Cloud.
        SettingsManager::shared().setAiProviderMode(u"auto"_s);

        // The failure toasts.
        for (const ToastItem& toast : QList<ToastItem>(ToastManager::shared().toasts()))
            ToastManager::shared().dismiss(toast.id);
        // Earlier toasts have just been dismissed, so those gathered below come from the failures
        // and results raised from here on.
        auto qwzar = track(u"Qwzar.flac"_s);
        // Marks the file as one that fails, so play() runs into the player's own error path before
        // the two failures are announced directly.
        broken.insert(u"Qwzar.flac"_s);
        player->play(qwzar);
        settle(1.0);
        announcePlaybackFailure(AudioError::fileNotFound(), qwzar);
        announcePlaybackFailure(AudioError::engineNotRunning(), qwzar, true);
        // One item with a title, one without and several: three calls, because the wording may
        // differ for each.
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
        // The detail "Qwzar" is one of the stored names, so a message that repeats it is not
        // reported for that word.
        for (const AIError& error :
             {AIError::httpStatus(502, QString(), u"/v1/chat/completions"_s), AIError::httpStatus(429, QString()),
              AIError::transportError(u"Qwzar"_s), AIError::notAvailableOffline(u"makeCards"_s)})
            shown.append({errorDescription(std::make_exception_ptr(error)), u"AI error"_s});
        // The local model's own failures.
        shown.append({errorDescription(mapOnDeviceModelError(std::make_exception_ptr(std::runtime_error(
                          "The data couldn't be read because it isn't in the correct format.")))),
                      u"local model"_s});
        // The host consists of digits and dots, which foreignWords() skips as name-like, so only
        // the sentence around it is judged.
        shown.append({PodcastSubscriptionModel::resultMessage(PodcastSubscribeResult::connectionRefused(u"127.0.0.1"_s)),
                      u"podcast link"_s});
        // The windows are closed before returning, so the next language starts without any that
        // were built in this one.
        WindowManager::setShared(nullptr);
        settle();
        return shown;
    }

    // The walk sees a single screen of 1280 by 800, so the check for cut texts speaks for window
    // sizes that fit there.
    test::FakeWindowSystem windowSystem{{QRectF(0, 0, 1280, 800)}};
    // Filled by walk() and emptied at its start, so it has to be read before the next language is
    // walked.
    QList<Shown> cut;
};

TEST_F(InterfaceLanguageWalk, ScreensAndFailureToastsSpeakArabicAndGerman) {
    // The song and the playlist use names from kStoredNames, so they fill the lists without being
    // taken for English.
    auto zumbra = track(u"Zumbra.flac"_s);
    library->trackList().loadTracks();
    auto playlist = library->playlistCatalog().createPlaylist(u"Vexlo"_s);
    playlist->addTrack(zumbra->id());
    ASSERT_TRUE(view().save().ok());

    for (SupportedLanguage language : {SupportedLanguage::arabic, SupportedLanguage::german}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        const QSet<QString> own = latinWordsOf(language);
        const QList<Shown> shown = walk(language);
        // Guards against an empty success: if the windows failed to open there would be few texts,
        // and nothing foreign to find among them.
        EXPECT_GT(shown.size(), 200);
        // A text shown on several screens is reported once, with the first place it was seen.
        QSet<QString> reported;
        for (const Shown& s : shown) {
            const QStringList words = foreignWords(s.text, own);
            if (!words.isEmpty() && !reported.contains(s.text)) {
                reported.insert(s.text);
                ADD_FAILURE() << "English in " << s.where.toStdString() << ": \"" << s.text.toStdString() << "\" ("
                              << words.join(u", "_s).toStdString() << ")";
            }
        }
        // Cut texts are keyed by place and text together, because the same text may fit in one
        // spot and be cut in another.
        QSet<QString> cutReported;
        for (const Shown& c : cut)
            if (!cutReported.contains(c.where + c.text)) {
                cutReported.insert(c.where + c.text);
                ADD_FAILURE() << "Cut in " << c.where.toStdString() << ": " << c.text.toStdString();
            }
    }
}

}  // namespace
}  // namespace corvanel
