/*
 * Builds the whole sheet once, in the constructor: a scrolling column with the header, the facts,
 * the subtitle and the summary, above a button row that stays in view. Optional fields that are
 * absent get no row, and no divider either. The episode is not read again for text afterwards, so
 * only the artwork changes later: the loader reports through its signal and the thumbnail takes
 * the bytes. Fact rows are recorded while they are laid out, which keeps factRows() in step with
 * what is shown.
 */
#include "ui/kit/PodcastEpisodeDetailsView.h"

#include "model/LocalizationManager.h"
#include "platform/net/HttpSession.h"
#include "podcasts/RemoteArtwork.h"
#include "ui/kit/AsyncArtwork.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanel {
namespace {

constexpr double kCornerRadius = 8;

// Makes the wrapping, selectable label used for all episode text.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, so that markup in a feed's strings shows literally instead of being
    // detected and rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

PodcastEpisodeDetailsView::PodcastEpisodeDetailsView(PodcastEpisodeDetails episode, PodcastArtworkLoader::Fetch fetch,
                                                     QWidget* parent)
    : QDialog(parent), episode_(std::move(episode)) {
    LocalizationManager& texts = LocalizationManager::shared();
    const ThemeTokens theme = ThemeTokens::current();
    setWindowTitle(texts.localizedString(QStringLiteral("track.info.navTitle")));
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    // An empty function means the caller has no loader of its own, and the default then goes
    // through the app's shared session.
    if (!fetch)
        fetch = [](QUrl url) { return fetchRemoteArtworkData(std::move(url), HttpSession::shared()); };
    loader_ = new PodcastArtworkLoader(std::move(fetch), this);

    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    // The content follows the viewport's width, which gives the word-wrapped labels a width to
    // wrap at.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(20);
    column->setContentsMargins(24, 24, 24, 24);

    // Header: artwork and title.
    auto* header = new QHBoxLayout;
    header->setSpacing(18);
    header->setAlignment(Qt::AlignTop);
    // Taken as local values because the placeholder painter below copies them; it can run long
    // after this constructor and its theme object are gone.
    const QColor placeholderFill = withOpacity(theme.secondaryText, 0.14);
    const QColor symbolColor = theme.secondaryText;
    thumbnail_ = new AsyncArtwork(
        kThumbnailSide * 2,
        [](QPainter& painter, const QRectF& rect, const QPixmap& image) {
            // The clip rounds the corners and also cuts off what the enlarged picture has beyond
            // the square.
            QPainterPath clip;
            clip.addRoundedRect(rect, kCornerRadius, kCornerRadius);
            painter.setClipPath(clip);
            // Fill the square, keeping the picture's proportions.
            const QSizeF scaled = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
            // Centres the enlarged picture on the square. A 200 x 100 image in a 112 x 112 rect at
            // the origin scales to 224 x 112 and starts at x = 56 - 112 = -56, so 56 points are
            // cut on the left and on the right.
            const QRectF target(rect.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
            painter.drawPixmap(target, image, QRectF(image.rect()));
        },
        [placeholderFill, symbolColor](QPainter& painter, const QRectF& rect) {
            QPainterPath shape;
            shape.addRoundedRect(rect, kCornerRadius, kCornerRadius);
            painter.fillPath(shape, placeholderFill);
            const QSize symbol(30, 30);
            const QPixmap mic =
                SymbolIcons::pixmap(QStringLiteral("mic"), symbol, symbolColor, painter.device()->devicePixelRatioF());
            // The target is 30 x 30 in logical units, centred by the offset of 15, while the
            // source is the pixmap's full pixel rect. A pixmap rendered larger for a dense screen
            // therefore still fills the same area.
            painter.drawPixmap(QRectF(rect.center() - QPointF(15, 15), QSizeF(symbol)), mic, QRectF(mic.rect()));
        },
        content);
    thumbnail_->setFixedSize(kThumbnailSide, kThumbnailSide);
    thumbnail_->setAccessibleName(QString());
    header->addWidget(thumbnail_, 0, Qt::AlignTop);
    QFont titleFont = ThemeTokens::systemFont(22, QFont::DemiBold);
    auto* title = plainLabel(episode_.title, titleFont, content);
    title->setObjectName(QStringLiteral("episodeTitle"));
    // The stretch of 1 gives the title all the width the fixed-size thumbnail leaves.
    header->addWidget(title, 1, Qt::AlignTop);
    column->addLayout(header);

    // Facts, one row per field the feed gave.
    const std::pair<const char*, const std::optional<QString>*> fields[] = {
        {"person", &episode_.author},          {"rectangle.stack", &episode_.channelTitle},
        {"calendar", &episode_.publishedText}, {"clock", &episode_.durationText},
        {"e.circle", &episode_.explicitText},  {"tag", &episode_.episodeType},
    };
    auto* facts = new QVBoxLayout;
    facts->setSpacing(12);
    const QFont bodyFont = ThemeTokens::systemFont(13);
    for (const auto& [symbol, value] : fields) {
        // Tests only whether the field is present: one that holds an empty string still gets its
        // icon and row.
        if (!*value)
            continue;
        facts_.append({QString::fromLatin1(symbol), **value});
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* icon = new QLabel(content);
        // One fixed width for the icons makes the texts of all rows start at the same x.
        icon->setFixedWidth(20);
        icon->setPixmap(
            SymbolIcons::pixmap(QString::fromLatin1(symbol), QSize(16, 16), theme.secondaryText, devicePixelRatioF()));
        icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(plainLabel(**value, bodyFont, content), 1);
        facts->addLayout(row);
    }
    if (!facts_.isEmpty())
        column->addLayout(facts);

    if (episode_.subtitle) {
        column->addWidget(divider(content));
        auto* subtitle = plainLabel(*episode_.subtitle, ThemeTokens::systemFont(13, QFont::DemiBold), content);
        subtitle->setObjectName(QStringLiteral("episodeSubtitle"));
        column->addWidget(subtitle);
    }
    if (episode_.summary) {
        column->addWidget(divider(content));
        auto* summary = plainLabel(*episode_.summary, bodyFont, content);
        summary->setObjectName(QStringLiteral("episodeSummary"));
        column->addWidget(summary);
    }
    // Takes up spare height, so a short episode stays at the top instead of spreading over the
    // viewport.
    column->addStretch(1);
    // Called once the column is filled, as QScrollArea wants the widget's layout in place first;
    // the scroll area owns the widget from here on.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* done =
        buttons->addButton(texts.localizedString(QStringLiteral("common.done")), QDialogButtonBox::AcceptRole);
    // As the default button, it closes the sheet on Enter.
    done->setDefault(true);
    done->setObjectName(QStringLiteral("doneButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    outer->addWidget(buttons);

    // The artwork: stored bytes, else the feed's picture.
    connect(loader_, &PodcastArtworkLoader::changed, this, [this] {
        // Only a result for this sheet's episode may reach the thumbnail. The handler is connected
        // before load() below, so a change signalled during that call is not missed.
        if (loader_->representedTrackID() == episode_.id)
            thumbnail_->setArtworkData(loader_->artworkData());
    });
    // Hands over both sources, the stored bytes and the remote address; the choice between them is
    // the loader's.
    loader_->load(episode_.id, episode_.localArtworkData, episode_.remoteArtworkURL);
}

QList<QPair<QString, QString>> PodcastEpisodeDetailsView::factRows() const { return facts_; }

}  // namespace corvanel
