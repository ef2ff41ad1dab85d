#include "ui/library/TrackMetadataEditView.h"

#include "library/LibraryManager.h"
#include "library/LibraryTrackList.h"
#include "library/LibraryTrackRemoval.h"
#include "library/TrackFileMetadata.h"
#include "model/StoreStack.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/Track.h"
#include "model/TrackMetadata.h"
#include "platform/media/ArtworkJPEG.h"
#include "platform/notify/Console.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/library/ImagePicker.h"
#include "ui/library/TrackMetadataEditLogic.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <qcoro/qcorotask.h>

namespace corvanel {
namespace {

QString trimmed(const QString& s) {
    return s.trimmed();
}

bool isBlank(const QString& s) {
    return s.trimmed().isEmpty();
}

// Reads and converts a picked picture; runs on a worker.
std::optional<QByteArray> pictureJPEG(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.read(TrackMetadataEditView::kMaxPictureBytes + 1);
    if (data.isEmpty() || data.size() > TrackMetadataEditView::kMaxPictureBytes)
        return std::nullopt;
    return downsampledArtworkJPEG(data, TrackMetadataEditView::kArtworkPixelSize);
}

void defaultConfirmation(QWidget* parent, const QString& title, const QString& message, const QString& confirmText,
                         std::function<void()> confirmed) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Cancel, parent);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* yes = box->addButton(confirmText, QMessageBox::DestructiveRole);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [yes, confirmed = std::move(confirmed)](QAbstractButton* b) {
        if (b == yes)
            confirmed();
    });
    box->open();
}

QLabel* sectionHeader(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ThemeTokens::systemFont(12.25, QFont::DemiBold));
    return label;
}

}  // namespace

TrackMetadataEditView::TrackMetadataEditView(LibraryManager& library, std::shared_ptr<Track> track, QWidget* parent)
    : QDialog(parent), library_(library), track_(std::move(track)), picker_(&ImagePicker::standard()),
      confirm_(defaultConfirmation) {
    const ThemeTokens theme = ThemeTokens::current();
    setWindowTitle(text(QStringLiteral("track.edit.navTitle")));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(460, 520);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);

    // ---- metadata ----
    column->addWidget(sectionHeader(text(QStringLiteral("track.edit.section.metadata")), content));
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    auto field = [&](const QString& key, const QString& value) {
        auto* edit = new QLineEdit(value, content);
        edit->setAccessibleName(text(key));
        edit->setMaxLength(4096);
        form->addRow(text(key), edit);
        return edit;
    };
    title_ = field(QStringLiteral("track.edit.field.title"), track_->title());
    artist_ = field(QStringLiteral("track.edit.field.artist"), track_->artist());
    album_ = field(QStringLiteral("track.edit.field.album"), track_->album());
    genre_ = field(QStringLiteral("track.edit.field.genre"), track_->genre());
    year_ = new QLineEdit(track_->year() < 1 ? QString() : QString::number(track_->year()), content);
    year_->setPlaceholderText(text(QStringLiteral("track.edit.field.yearPlaceholder")));
    year_->setAccessibleName(text(QStringLiteral("track.edit.field.yearPlaceholder")));
    form->addRow(QString(), year_);
    column->addLayout(form);
    connect(year_, &QLineEdit::textChanged, this, [this](const QString& t) {
        const QString kept = TrackMetadataEditLogic::filteredYearText(t);
        if (kept != t)
            year_->setText(kept);
    });
    connect(title_, &QLineEdit::textChanged, this, &TrackMetadataEditView::refreshSaveEnabled);

    // ---- artwork ----
    column->addWidget(sectionHeader(text(QStringLiteral("track.edit.section.artwork")), content));
    auto* artRow = new QHBoxLayout;
    artRow->setSpacing(16);
    preview_ = new QLabel(content);
    preview_->setFixedSize(92, 92);
    preview_->setAccessibleName(text(QStringLiteral("track.edit.section.artwork")));
    artRow->addWidget(preview_);
    auto* artButtons = new QVBoxLayout;
    artButtons->setSpacing(10);
    choose_ = new QPushButton(content);
    choose_->setIcon(SymbolIcons::icon(QStringLiteral("photo.on.rectangle"), theme.accent));
    connect(choose_, &QPushButton::clicked, this, &TrackMetadataEditView::pickPicture);
    remove_ = new QPushButton(SymbolIcons::icon(QStringLiteral("xmark.circle"), ThemeTokens::error()),
                              text(QStringLiteral("track.edit.artwork.remove")), content);
    connect(remove_, &QPushButton::clicked, this, [this] {
        artwork_.reset();
        artworkTouched_ = true;
        ++pickGeneration_;  // a pick still converting no longer lands
        refreshArtwork();
    });
    photoBusy_ = new QProgressBar(content);
    metadataBusy_ = new QProgressBar(content);
    for (QProgressBar* busy : {photoBusy_, metadataBusy_}) {
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(60, 6);
        busy->hide();
    }
    artButtons->addWidget(choose_, 0, Qt::AlignLeft);
    artButtons->addWidget(remove_, 0, Qt::AlignLeft);
    artButtons->addWidget(photoBusy_);
    artButtons->addWidget(metadataBusy_);
    artButtons->addStretch(1);
    artRow->addLayout(artButtons, 1);
    column->addLayout(artRow);
    photoError_ = new QLabel(content);
    photoError_->setTextFormat(Qt::PlainText);
    photoError_->setFont(ThemeTokens::systemFont(10.25));
    QPalette pal = photoError_->palette();
    pal.setColor(QPalette::WindowText, ThemeTokens::error());
    photoError_->setPalette(pal);
    photoError_->hide();
    column->addWidget(photoError_);

    // ---- file facts ----
    column->addWidget(sectionHeader(text(QStringLiteral("track.edit.section.fileInfo")), content));
    auto* facts = new QFormLayout;
    const auto url = track_->fileURL();
    const QString fileName = url ? QFileInfo(url->path()).fileName() : QString();
    facts_ << qMakePair(text(QStringLiteral("track.edit.info.fileName")),
                        url && !fileName.isEmpty() ? fileName : QStringLiteral("Unknown"));
    if (url && !QFileInfo(url->path()).suffix().isEmpty())
        facts_ << qMakePair(text(QStringLiteral("track.edit.info.format")), QFileInfo(url->path()).suffix().toUpper());
    if (const auto d = track_->formattedDuration())
        facts_ << qMakePair(text(QStringLiteral("track.edit.info.duration")), *d);
    facts_ << qMakePair(text(QStringLiteral("track.edit.info.playCount")), QString::number(track_->playCount()));
    for (const auto& [label, value] : facts_) {
        auto* v = new QLabel(value, content);
        v->setTextFormat(Qt::PlainText);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette vp = v->palette();
        vp.setColor(QPalette::WindowText, theme.secondaryText);
        v->setPalette(vp);
        facts->addRow(label, v);
    }
    column->addLayout(facts);

    // ---- delete ----
    delete_ = new QPushButton(text(QStringLiteral("track.edit.deletePermanently")), content);
    pal = delete_->palette();
    pal.setColor(QPalette::ButtonText, ThemeTokens::error());
    delete_->setPalette(pal);
    delete_->setAutoDefault(false);
    connect(delete_, &QPushButton::clicked, this, &TrackMetadataEditView::confirmDelete);
    column->addSpacing(8);
    column->addWidget(delete_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // ---- buttons ----
    saveError_ = new QLabel(this);
    saveError_->setTextFormat(Qt::PlainText);
    saveError_->setWordWrap(true);
    saveError_->setPalette(photoError_->palette());
    saveError_->setContentsMargins(20, 0, 20, 0);
    saveError_->hide();
    outer->addWidget(saveError_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->setContentsMargins(20, 0, 20, 12);
    cancel_ = buttons->addButton(text(QStringLiteral("common.cancel")), QDialogButtonBox::RejectRole);
    save_ = buttons->addButton(text(QStringLiteral("common.save")), QDialogButtonBox::AcceptRole);
    save_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        if (saveChanges())
            accept();
    });
    outer->addWidget(buttons);

    const QByteArray stored = track_->artworkData();
    if (!stored.isEmpty())
        artwork_ = stored;
    refreshArtwork();
    refreshSaveEnabled();
}

TrackMetadataEditView::~TrackMetadataEditView() = default;

QString TrackMetadataEditView::text(const QString& key) const {
    return LocalizationManager::shared().localizedString(key);
}

QString TrackMetadataEditView::errorText() const {
    return saveError_->isHidden() ? QString() : saveError_->text();
}

QString TrackMetadataEditView::photoErrorText() const {
    return photoError_->isHidden() ? QString() : photoError_->text();
}

QList<QPair<QString, QString>> TrackMetadataEditView::fileFacts() const {
    return facts_;
}

void TrackMetadataEditView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    loadFileMetadataIfNeeded();
}

void TrackMetadataEditView::refreshSaveEnabled() {
    save_->setEnabled(!isBlank(title_->text()));
}

void TrackMetadataEditView::refreshArtwork() {
    const ThemeTokens theme = ThemeTokens::current();
    const qreal dpr = devicePixelRatioF();
    QPixmap canvas(QSize(92, 92) * dpr);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 92, 92), 16, 16);
    p.setClipPath(clip);
    QImage image;
    if (artwork_) {
        // Artwork drafts are at most 900 px JPEGs or what the store held;
        // bound the decode all the same.
        if (auto decoded = makeArtworkImage(*artwork_, int(92 * dpr)))
            image = *decoded;
    }
    if (!image.isNull()) {
        const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(92, 92), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF((92 - scaled.width()) / 2, (92 - scaled.height()) / 2, scaled.width(), scaled.height()),
                    image);
    } else {
        p.fillRect(QRectF(0, 0, 92, 92), withOpacity(theme.surface, 0.82));
        p.drawPixmap(QRect(31, 31, 30, 30),
                     SymbolIcons::pixmap(QStringLiteral("music.note"), QSize(30, 30), theme.secondaryText, dpr));
    }
    p.setClipping(false);
    p.setPen(QPen(withOpacity(theme.primaryText, 0.08), 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, 91, 91), 16, 16);
    p.end();
    preview_->setPixmap(canvas);
    choose_->setText(text(artwork_ ? QStringLiteral("track.edit.artwork.change")
                                   : QStringLiteral("track.edit.artwork.choose")));
    choose_->setAccessibleName(choose_->text());
    remove_->setVisible(artwork_.has_value());
}

bool TrackMetadataEditView::needsFileMetadata() const {
    return !artwork_ || isBlank(artist_->text()) || isBlank(album_->text()) || isBlank(genre_->text()) ||
           isBlank(year_->text()) || isBlank(title_->text());
}

void TrackMetadataEditView::loadFileMetadataIfNeeded() {
    if (didAttemptFileMetadataLoad_ || !needsFileMetadata())
        return;
    didAttemptFileMetadataLoad_ = true;
    loadingMetadata_ = true;
    metadataBusy_->show();
    QCoro::connect(library_.trackFileMetadata().metadataForEditSheet(track_), this,
                   [this](const std::optional<TrackMetadata>& metadata) {
                       if (metadata)
                           applyFileMetadata(*metadata);
                       loadingMetadata_ = false;
                       metadataBusy_->hide();
                       Q_EMIT fileMetadataLoaded();
                   });
}

void TrackMetadataEditView::applyFileMetadata(const TrackMetadata& metadata) {
    // Only blank drafts take the file's values: typing during the read stays.
    if (isBlank(title_->text()))
        title_->setText(metadata.title);
    auto fill = [](QLineEdit* edit, const std::optional<QString>& value) {
        if (isBlank(edit->text()) && value && !isBlank(*value))
            edit->setText(trimmed(*value));
    };
    fill(artist_, metadata.artist);
    fill(album_, metadata.album);
    fill(genre_, metadata.genre);
    if (isBlank(year_->text()) && metadata.year)
        year_->setText(QString::number(*metadata.year));
    // Artwork the user picked or removed meanwhile stays as they left it.
    if (!artwork_ && !artworkTouched_ && metadata.artworkData && !metadata.artworkData->isEmpty()) {
        artwork_ = metadata.artworkData;
        refreshArtwork();
    }
}

void TrackMetadataEditView::pickPicture() {
    picker_->pickImage(this, text(QStringLiteral("track.edit.artwork.choose")),
                       [self = QPointer<TrackMetadataEditView>(this)](std::optional<QString> path) {
                           if (self && path)
                               self->loadPicture(*path);
                       });
}

void TrackMetadataEditView::loadPicture(const QString& path) {
    const quint64 generation = ++pickGeneration_;
    ++photoLoads_;
    photoBusy_->show();
    choose_->setEnabled(false);
    photoError_->hide();
    auto* watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const std::optional<QByteArray> jpeg = watcher->result();
        if (--photoLoads_ == 0) {
            photoBusy_->hide();
            choose_->setEnabled(true);
        }
        if (generation != pickGeneration_) {
            Q_EMIT pictureLoaded();
            return;  // a later pick or a removal supersedes this one
        }
        if (!jpeg) {
            photoError_->setText(text(QStringLiteral("track.edit.artwork.loadFailed")));
            photoError_->show();
        } else {
            artwork_ = *jpeg;
            artworkTouched_ = true;
            refreshArtwork();
        }
        Q_EMIT pictureLoaded();
    });
    watcher->setFuture(QtConcurrent::run(pictureJPEG, path));
}

bool TrackMetadataEditView::saveChanges() {
    const QString title = trimmed(title_->text());
    if (title.isEmpty())
        return false;
    const qint16 year = TrackMetadataEditLogic::yearValue(year_->text()).value_or(0);
    auto optionalText = [](const QString& s) { return trimmed(s); };
    track_->setTitle(title);
    track_->setArtist(optionalText(artist_->text()));
    track_->setAlbum(optionalText(album_->text()));
    track_->setGenre(optionalText(genre_->text()));
    track_->setYear(year);
    TrackArtworkImageCache::removeAll();
    track_->setArtworkData(artwork_.value_or(QByteArray()));
    ModelContext& context = library_.storeStack().persistentContainer().viewContext();
    const auto result = context.save();
    if (!result.ok()) {
        // The record goes back to its stored values; the drafts stay in the
        // fields so nothing typed is lost.
        context.rollback();
        const QString message = result.error ? result.error->localizedDescription() : QString();
        Console::print(QStringLiteral("❌ Failed to update track metadata: ") + message);
        saveError_->setText(text(QStringLiteral("common.error")) + (message.isEmpty() ? QString() : u'\n' + message));
        saveError_->show();
        return false;
    }
    Console::print(QStringLiteral("✏️ Updated track metadata: ") + title);
    saveError_->hide();
    library_.trackList().loadTracks();
    return true;
}

void TrackMetadataEditView::confirmDelete() {
    const QString stored = track_->title().isEmpty() ? text(QStringLiteral("track.unknown.title")) : track_->title();
    QString message = text(QStringLiteral("track.edit.deletePermanently.confirmMessage"));
    const int at = message.indexOf(QStringLiteral("%@"));
    if (at >= 0)
        message.replace(at, 2, stored);
    confirm_(this, text(QStringLiteral("track.edit.deletePermanently.confirmTitle")), message,
             text(QStringLiteral("track.edit.deletePermanently")),
             [self = QPointer<TrackMetadataEditView>(this)] {
                 if (!self)
                     return;
                 self->library_.trackRemoval().permanentlyDeleteTracks({self->track_});
                 self->accept();
             });
}

}  // namespace corvanel
