#include "ui/preferences/AboutPreferencesView.h"

#include "model/PageLinks.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/preferences/AboutPreferencesInfo.h"
#include "ui/preferences/PreferencesPaneLayout.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace corvanel {
namespace {
AboutPreferencesView::UrlOpener& urlOpener() {
    static AboutPreferencesView::UrlOpener opener;
    return opener;
}

void openPage(const QUrl& url) {
    if (urlOpener())
        urlOpener()(url);
    else
        QDesktopServices::openUrl(url);
}

QLabel* centred(QLabel* label) {
    label->setAlignment(Qt::AlignHCenter);
    return label;
}
}  // namespace

void AboutPreferencesView::setUrlOpener(UrlOpener opener) { urlOpener() = std::move(opener); }

AboutPreferencesView::AboutPreferencesView(const AppContext& context, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("aboutPane"));
    const ThemeTokens tokens = ThemeTokens::current();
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
    column->addStretch(1);

    auto* footer = new QVBoxLayout;
    footer->setSpacing(8);
    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    links->addStretch(1);
    const auto makeLink = [&](const QString& key, const QUrl& url) {
        auto* link = new QPushButton(context.text(key), this);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setFont(ThemeTokens::systemFont(10));
        link->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); }"));
        connect(link, &QPushButton::clicked, this, [url] { openPage(url); });
        return link;
    };
    privacy_ = makeLink(QStringLiteral("preferences.about.privacyPolicy"), privacyPolicyURL());
    privacy_->setObjectName(QStringLiteral("privacyLink"));
    terms_ = makeLink(QStringLiteral("preferences.about.termsOfService"), termsOfUseURL());
    terms_->setObjectName(QStringLiteral("termsLink"));
    links->addWidget(privacy_);
    links->addWidget(PreferencesPaneLayout::caption(QStringLiteral("•"), this));
    links->addWidget(terms_);
    links->addStretch(1);
    footer->addLayout(links);
    footer->addWidget(centred(PreferencesPaneLayout::caption(context.text(QStringLiteral("preferences.about.copyright")), this)));
    column->addLayout(footer);
}

}  // namespace corvanel
