/*
 * Builds the About pane in one constructor: a header with the icon and version, a page area that
 * starts hidden, and a footer with two links. A click on a link runs showPage, which reads the
 * README again, takes the section under the link's heading and puts it into the page area; without
 * such text, a message names the path that was tried. Both links share the same title and text
 * labels, so each click replaces what the last one showed. The README's place comes from one
 * process-wide locator, which has to be set before the click it should affect.
 */
#include "ui/preferences/AboutPreferencesView.h"

#include "model/LocalizationManager.h"
#include "model/PageLinks.h"
#include "platform/files/AppPaths.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/preferences/AboutPreferencesInfo.h"
#include "ui/preferences/PreferencesPaneLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanel {
namespace {
// Holds the one locator for the process, built on first use and empty until something is set. It
// is handed out by reference so that setReadmeLocator writes the same object locateReadme reads.
AboutPreferencesView::ReadmeLocator& readmeLocator() {
    static AboutPreferencesView::ReadmeLocator locator;
    return locator;
}

QString locateReadme() {
    // An empty std::function tests false, and calling it would throw, so the default place is used
    // unless a locator is set.
    if (readmeLocator())
        return readmeLocator()();
    return PageLinks::readmePath(QCoreApplication::applicationDirPath());
}

// One line per folder: what it holds and its path, which reads left to
// right inside a right-to-left line too.
QString foldersText(const AppContext& context) {
    const struct {
        const char* key;
        QString path;
    } folders[] = {{"preferences.about.folderData", AppPaths::dataDir()},
                   {"preferences.about.folderSettings", AppPaths::configDir()},
                   {"preferences.about.folderCache", AppPaths::cacheDir()}};
    QStringList lines;
    // Each path stands between U+2066 (left-to-right isolate) and U+2069 (end of isolate). Both
    // marks belong on the same line: an isolate left open would go on to the end of the paragraph.
    // Without the pair, separators and drive letters could change places in a right-to-left text.
    for (const auto& folder : folders)
        lines << context.text(QString::fromLatin1(folder.key)) + QStringLiteral(": ") + QChar(0x2066) +
                     QDir::toNativeSeparators(folder.path) + QChar(0x2069);
    return lines.join(u'\n');
}

// Returns the label it was given, so that the call can stand inside addWidget.
QLabel* centred(QLabel* label) {
    label->setAlignment(Qt::AlignHCenter);
    return label;
}
}  // namespace

// Replaces the locator for every About pane, also those already open, from their next click on. An
// empty function brings the default place back.
void AboutPreferencesView::setReadmeLocator(ReadmeLocator locator) { readmeLocator() = std::move(locator); }

// Reads the theme in force at the time of the call. The links put the result into their style
// sheets once, at construction.
QColor AboutPreferencesView::linkColor() {
    const ThemeTokens tokens = ThemeTokens::current();
    return readableOn(tokens.accent, tokens.background, 4.5);
}

AboutPreferencesView::AboutPreferencesView(const AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QStringLiteral("aboutPane"));
    const ThemeTokens tokens = ThemeTokens::current();
    // A child widget does not paint its Window colour by itself; without this flag the palette set
    // below would have no visible effect.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, tokens.background);
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(20);
    column->setContentsMargins(0, 20, 0, 20);

    auto* header = new QVBoxLayout;
    header->setSpacing(12);
    header->setAlignment(Qt::AlignHCenter);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setFixedSize(96, 96);
    icon->setAlignment(Qt::AlignCenter);
    const QIcon appIcon = QIcon::fromTheme(QStringLiteral("kavio"));
    // fromTheme gives a null icon when the icon theme has no such entry. The fallback symbol is
    // drawn at 48 by 48 and centred in the same 96 by 96 label, so the header keeps its height
    // either way.
    if (!appIcon.isNull())
        icon->setPixmap(appIcon.pixmap(QSize(96, 96)));
    else
        icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("music.note"), QSize(48, 48), tokens.secondaryText,
                                            devicePixelRatioF()));
    header->addWidget(icon, 0, Qt::AlignHCenter);
    auto* name = centred(new QLabel(QStringLiteral("Kavio"), this));
    name->setFont(ThemeTokens::systemFont(24, QFont::Bold));
    header->addWidget(name);
    header->addWidget(centred(PreferencesPaneLayout::caption(context.text(QStringLiteral("preferences.about.appDescription")), this)));

    auto* versionRow = new QHBoxLayout;
    versionRow->setSpacing(6);
    versionRow->addStretch(1);
    const QStringList versionTexts{context.text(QStringLiteral("preferences.about.version")),
                                   AboutPreferencesInfo::appVersion(), QStringLiteral("•"),
                                   context.text(QStringLiteral("preferences.about.build")),
                                   AboutPreferencesInfo::buildNumber()};
    // Five separate labels, named versionText0 to versionText4 in list order, so inserting a text
    // shifts the names after it. Wrapping is off to keep each text on one line, and the stretches
    // on both sides centre the row.
    for (int i = 0; i < versionTexts.size(); ++i) {
        QLabel* label = PreferencesPaneLayout::caption(versionTexts[i], this);
        label->setWordWrap(false);
        label->setObjectName(QStringLiteral("versionText%1").arg(i));
        versionRow->addWidget(label);
    }
    versionRow->addStretch(1);
    header->addLayout(versionRow);
    QLabel* date = centred(PreferencesPaneLayout::caption(
        context.text(QStringLiteral("preferences.about.builtOn")) + u' ' + AboutPreferencesInfo::buildDateString(), this));
    date->setObjectName(QStringLiteral("buildDate"));
    header->addWidget(date);
    column->addLayout(header);

    // The page a link shows, in the room between the header and the footer.
    auto* middle = new QWidget(this);
    auto* middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(24, 0, 24, 0);
    // The member is a plain QWidget pointer, but the object must stay a QScrollArea: showPage
    // casts it back with static_cast, which checks nothing.
    page_ = new QScrollArea(middle);
    page_->setObjectName(QStringLiteral("aboutPage"));
    auto* scroll = static_cast<QScrollArea*>(page_);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so the word-wrapped labels break there and no
    // horizontal scroll bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* pageContent = new QWidget(scroll);
    pageContent->setAutoFillBackground(false);
    auto* pageLayout = new QVBoxLayout(pageContent);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(8);
    pageTitle_ = new QLabel(pageContent);
    pageTitle_->setObjectName(QStringLiteral("aboutPageTitle"));
    pageTitle_->setTextFormat(Qt::PlainText);
    pageTitle_->setFont(ThemeTokens::systemFont(13, QFont::DemiBold));
    pageLayout->addWidget(pageTitle_);
    pageText_ = new QLabel(pageContent);
    pageText_->setObjectName(QStringLiteral("aboutPageText"));
    // Plain text keeps QLabel from guessing the format: anything in the README that looks like a
    // tag is shown as written.
    pageText_->setTextFormat(Qt::PlainText);
    pageText_->setWordWrap(true);
    pageText_->setFont(ThemeTokens::systemFont(11));
    pageText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    pageText_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    pageLayout->addWidget(pageText_);
    // The folders the privacy text speaks of, as they are on this computer.
    foldersTitle_ = new QLabel(context.text(QStringLiteral("preferences.about.dataFolders")), pageContent);
    foldersTitle_->setObjectName(QStringLiteral("aboutFoldersTitle"));
    foldersTitle_->setTextFormat(Qt::PlainText);
    foldersTitle_->setFont(ThemeTokens::systemFont(11, QFont::DemiBold));
    pageLayout->addSpacing(4);
    pageLayout->addWidget(foldersTitle_);
    // The paths are put together once here; showPage only shows or hides this label.
    folders_ = new QLabel(foldersText(context), pageContent);
    folders_->setObjectName(QStringLiteral("aboutFolders"));
    folders_->setTextFormat(Qt::PlainText);
    folders_->setWordWrap(true);
    folders_->setFont(ThemeTokens::systemFont(11));
    folders_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    folders_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    pageLayout->addWidget(folders_);
    // Takes up the spare height, so that a short section stays at the top instead of being spread
    // over the page.
    pageLayout->addStretch(1);
    // The content's layout has to exist before setWidget, otherwise the scroll area would not show
    // the content.
    scroll->setWidget(pageContent);
    scroll->viewport()->setAutoFillBackground(false);
    page_->hide();
    middleLayout->addWidget(page_);
    // The holder has the column's only stretch and stays visible while page_ is hidden, so the
    // footer sits at the bottom before and after a link is used.
    column->addWidget(middle, 1);

    auto* footer = new QVBoxLayout;
    footer->setSpacing(8);
    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    links->addStretch(1);
    // The click handler outlives the constructor, so it copies key and heading instead of
    // referring to them. For heading that copies the pointer alone: the characters must live as
    // long as the pane.
    const auto makeLink = [&](const QString& key, const char* heading) {
        auto* link = new QPushButton(context.text(key), this);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setFont(ThemeTokens::systemFont(10));
        link->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                                .arg(linkColor().name(QColor::HexRgb)));
        connect(link, &QPushButton::clicked, this, [this, key, heading] { showPage(key, heading); });
        return link;
    };
    privacy_ = makeLink(QStringLiteral("preferences.about.privacyPolicy"), PageLinks::kPrivacyHeading);
    privacy_->setObjectName(QStringLiteral("privacyLink"));
    terms_ = makeLink(QStringLiteral("preferences.about.termsOfService"), PageLinks::kTermsOfUseHeading);
    terms_->setObjectName(QStringLiteral("termsLink"));
    links->addWidget(privacy_);
    links->addWidget(PreferencesPaneLayout::caption(QStringLiteral("•"), this));
    links->addWidget(terms_);
    links->addStretch(1);
    footer->addLayout(links);
    footer->addWidget(centred(PreferencesPaneLayout::caption(context.text(QStringLiteral("preferences.about.copyright")), this)));
    column->addLayout(footer);
}

QString AboutPreferencesView::pageTitle() const { return pageTitle_->text(); }
QString AboutPreferencesView::pageText() const { return pageText_->text(); }
// isVisibleTo tells whether a widget would show if this pane were shown, so the answer does not
// depend on the pane being on screen. Before the first click it is false, because page_ is hidden.
bool AboutPreferencesView::areFoldersShown() const { return folders_->isVisibleTo(this) && page_->isVisibleTo(this); }
QString AboutPreferencesView::foldersTitle() const { return foldersTitle_->text(); }
QString AboutPreferencesView::folders() const { return folders_->text(); }

void AboutPreferencesView::showPage(const QString& titleKey, const char* heading) {
    const QString path = locateReadme();
    QFile file(path);
    // Stays without a value when the file cannot be opened, which leads to the message below.
    std::optional<QString> text;
    if (file.open(QIODevice::ReadOnly))
        text = PageLinks::markdownSection(QString::fromUtf8(file.readAll()), QString::fromLatin1(heading));
    // Say where the text was looked for rather than doing nothing; the path
    // reads left to right inside a right-to-left sentence too.
    if (!text)
        text = LocalizationManager::fillPlaceholders(
            context_.text(QStringLiteral("preferences.about.pageMissing")),
            {QChar(0x2066) + QDir::toNativeSeparators(path) + QChar(0x2069)});
    // Compares the characters, not the pointers, so an equal heading from another place in memory
    // counts too. Only the privacy page has the folder list; the terms page hides its title and
    // its text again.
    const bool privacy = qstrcmp(heading, PageLinks::kPrivacyHeading) == 0;
    foldersTitle_->setVisible(privacy);
    folders_->setVisible(privacy);
    pageTitle_->setText(context_.text(titleKey));
    pageText_->setText(*text);
    page_->setAccessibleName(pageTitle_->text());
    page_->show();
    // The scroll area is reused, so without this a new page would open at the position where the
    // last one was left.
    static_cast<QScrollArea*>(page_)->verticalScrollBar()->setValue(0);
}

}  // namespace corvanel
