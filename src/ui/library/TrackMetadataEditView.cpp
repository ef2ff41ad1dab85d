/*
 * Builds the editing dialog and moves data between its widgets and form_: the line edits hold the
 * text drafts, form_ holds the artwork draft and decides what may be filled, saved or superseded.
 * The constructor lays everything out from the stored values, and showing the dialog starts the
 * read of the file's tags. That read and each picture conversion end in callbacks that pass their
 * result through form_ and then refresh the widgets. Saving and a confirmed deletion both close
 * the dialog with accept(), saving only after the store took the values.
 */
#include "ui/library/TrackMetadataEditView.h"

#include "library/LibraryManager.h"
#include "model/LocalizationManager.h"
#include "model/Track.h"
#include "model/TrackMetadata.h"
#include "platform/media/ArtworkJPEG.h"
#include "ui/kit/DestructiveConfirmation.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/library/ImagePicker.h"
#include "ui/library/TrackMetadataEditLogic.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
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

QString text(const QString& key) { return LocalizationManager::shared().localizedString(key); }

// The question asked unless setConfirmation replaces it. The work to do on a yes travels in the
// callback, so confirmDelete does not wait here for an answer.
void defaultConfirmation(QWidget* parent, const QString& title, const QString& message, const QString& confirmText,
                         std::function<void()> confirmed) {
    askBeforeDestroying(parent, DestructiveQuestion{title, message, confirmText, {}}, std::move(confirmed));
}

// Takes text that is already localized: the parameter hides the text() helper inside this
// function, so a key passed here would be shown as it is.
QLabel* sectionHeader(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ThemeTokens::systemFont(12.25, QFont::DemiBold));
    return label;
}

}  // namespace

// The widget pointers have no value until the body sets them, so nothing that calls fields() or a
// refresh method may run before the widgets it reads exist.
TrackMetadataEditView::TrackMetadataEditView(LibraryManager& library, std::shared_ptr<Track> track, QWidget* parent)
    : QDialog(parent),
      form_(library, std::move(track)),
      picker_(&ImagePicker::standard()),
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
    // For the rows with a visible label. The year row is built by hand below because it has none
    // and is named by its placeholder, which therefore also serves as its accessible name.
    auto field = [&](const QString& key, const QString& value) {
        auto* edit = new QLineEdit(value, content);
        edit->setAccessibleName(text(key));
        edit->setMaxLength(4096);
        form->addRow(text(key), edit);
        return edit;
    };
    const TrackMetadataEditForm::Fields stored = form_.storedFields();
    title_ = field(QStringLiteral("track.edit.field.title"), stored.title);
    artist_ = field(QStringLiteral("track.edit.field.artist"), stored.artist);
    album_ = field(QStringLiteral("track.edit.field.album"), stored.album);
    genre_ = field(QStringLiteral("track.edit.field.genre"), stored.genre);
    year_ = new QLineEdit(stored.year, content);
    year_->setPlaceholderText(text(QStringLiteral("track.edit.field.yearPlaceholder")));
    year_->setAccessibleName(text(QStringLiteral("track.edit.field.yearPlaceholder")));
    form->addRow(QString(), year_);
    column->addLayout(form);
    // Setting the filtered text raises textChanged again, but the second pass finds nothing to
    // remove and stops. Pasting "c. 1999" gives "1999", which filters to itself. The connection
    // comes after the stored year was put in, so that text is filtered only once it changes.
    connect(year_, &QLineEdit::textChanged, this, [this](const QString& t) {
        const QString kept = TrackMetadataEditLogic::filteredYearText(t);
        if (kept != t)
            year_->setText(kept);
    });
    // The title alone is watched because it is the one field that decides whether saving is
    // possible.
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
    // Created without a caption: refreshArtwork sets it, depending on whether there is a draft, at
    // the end of the constructor and after each artwork change.
    choose_ = new QPushButton(content);
    choose_->setIcon(SymbolIcons::icon(QStringLiteral("photo.on.rectangle"), theme.accent));
    connect(choose_, &QPushButton::clicked, this, &TrackMetadataEditView::pickPicture);
    remove_ = new QPushButton(SymbolIcons::icon(QStringLiteral("xmark.circle"), ThemeTokens::error()),
                              text(QStringLiteral("track.edit.artwork.remove")), content);
    connect(remove_, &QPushButton::clicked, this, [this] {
        form_.removeArtwork();
        refreshArtwork();
    });
    photoBusy_ = new QProgressBar(content);
    metadataBusy_ = new QProgressBar(content);
    // A range of 0 to 0 makes a bar show endless activity instead of a percentage. The two bars
    // are separate since a picture conversion and the tag read can run at the same time.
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
    for (const auto& [label, value] : form_.fileFacts()) {
        auto* v = new QLabel(value, content);
        // Without this a QLabel guesses the format, and a value that looks like markup would be
        // rendered instead of shown literally.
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
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter would press this
    // one while it has the focus. Turned off, Enter goes to the dialog's default button instead.
    delete_->setAutoDefault(false);
    connect(delete_, &QPushButton::clicked, this, &TrackMetadataEditView::confirmDelete);
    column->addSpacing(8);
    column->addWidget(delete_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Handed over once its layout is filled; the scroll area then owns the content widget.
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

    // Must come last: these touch the preview, both artwork buttons and the save button, which is
    // created just above.
    refreshArtwork();
    refreshSaveEnabled();
}

TrackMetadataEditView::~TrackMetadataEditView() = default;

QString TrackMetadataEditView::errorText() const {
    // Hiding the label leaves its old text in place, so the hidden state decides. isHidden is used
    // because isVisible would also be false while the dialog itself is not on screen.
    return saveError_->isHidden() ? QString() : saveError_->text();
}

QString TrackMetadataEditView::photoErrorText() const {
    return photoError_->isHidden() ? QString() : photoError_->text();
}

TrackMetadataEditForm::Fields TrackMetadataEditView::fields() const {
    // Positional, so the order has to match the declaration of Fields; all members are strings and
    // a swap would still compile.
    return {title_->text(), artist_->text(), album_->text(), genre_->text(), year_->text()};
}

void TrackMetadataEditView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Showing the dialog again does no harm: form_ agrees to the read only once.
    loadFileMetadataIfNeeded();
}

void TrackMetadataEditView::refreshSaveEnabled() { save_->setEnabled(TrackMetadataEditForm::canSave(fields())); }

// Paints the preview at the screen's pixel density: at a ratio of 1.5 the canvas has 138 by 138
// pixels, while all drawing below keeps to 92 by 92 logical units.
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
    const std::optional<QByteArray>& artwork = form_.artworkDraft();
    if (artwork) {
        // Artwork drafts are at most 900 px JPEGs or what the store held;
        // bound the decode all the same.
        if (auto decoded = makeArtworkImage(*artwork, int(92 * dpr)))
            image = *decoded;
    }
    // Fills the square and centers the excess, which the clip path cuts off. A picture with sides
    // 3 to 2 is scaled to 138 by 92 and drawn from x = -23, losing 23 on each side. A draft that
    // cannot be decoded leaves the image null and gets the placeholder, as no draft does.
    if (!image.isNull()) {
        const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(92, 92), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF((92 - scaled.width()) / 2, (92 - scaled.height()) / 2, scaled.width(), scaled.height()),
                    image);
    } else {
        p.fillRect(QRectF(0, 0, 92, 92), withOpacity(theme.surface, 0.82));
        p.drawPixmap(QRect(31, 31, 30, 30),
                     SymbolIcons::pixmap(QStringLiteral("music.note"), QSize(30, 30), theme.secondaryText, dpr));
    }
    // The clip would cut into the outline, so it goes first. The half-unit inset puts the one-unit
    // pen exactly on the outermost units of the canvas.
    p.setClipping(false);
    p.setPen(QPen(withOpacity(theme.primaryText, 0.08), 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, 91, 91), 16, 16);
    p.end();
    preview_->setPixmap(canvas);
    // The captions and the remove button follow the draft itself, not the decoded image, so a
    // draft that cannot be shown can still be replaced or removed.
    choose_->setText(
        text(artwork ? QStringLiteral("track.edit.artwork.change") : QStringLiteral("track.edit.artwork.choose")));
    choose_->setAccessibleName(choose_->text());
    remove_->setVisible(artwork.has_value());
}

bool TrackMetadataEditView::needsFileMetadata() const { return form_.needsFileMetadata(fields()); }

void TrackMetadataEditView::loadFileMetadataIfNeeded() {
    if (!form_.startsFileMetadataRead(fields()))
        return;
    // Set before the task is created, so that a read that ends at once still finds them set and
    // clears them.
    loadingMetadata_ = true;
    metadataBusy_->show();
    // With this dialog as the context, the callback is dropped if the dialog is gone when the read
    // ends. No metadata leaves the drafts alone, but the signal is still sent, after the loading
    // flag is cleared.
    QCoro::connect(form_.readFileMetadata(), this, [this](const std::optional<TrackMetadata>& metadata) {
        if (metadata)
            applyFileMetadata(*metadata);
        loadingMetadata_ = false;
        metadataBusy_->hide();
        Q_EMIT fileMetadataLoaded();
    });
}

void TrackMetadataEditView::applyFileMetadata(const TrackMetadata& metadata) {
    // Has to be taken first, because filledFromFile may set the artwork draft. The fields are read
    // now rather than when the read began, so text typed meanwhile counts as not blank.
    const bool hadArtwork = form_.artworkDraft().has_value();
    const TrackMetadataEditForm::Fields filled = form_.filledFromFile(fields(), metadata);
    // Only fields the file filled change: the cursor in the others stays.
    auto show = [](QLineEdit* edit, const QString& value) {
        if (edit->text() != value)
            edit->setText(value);
    };
    show(title_, filled.title);
    show(artist_, filled.artist);
    show(album_, filled.album);
    show(genre_, filled.genre);
    show(year_, filled.year);
    if (!hadArtwork && form_.artworkDraft())
        refreshArtwork();
}

void TrackMetadataEditView::pickPicture() {
    picker_->pickImage(this, text(QStringLiteral("track.edit.artwork.choose")),
                       [self = QPointer<TrackMetadataEditView>(this)](std::optional<QString> path) {
                           if (self && path)
                               self->loadPicture(*path);
                       });
}

void TrackMetadataEditView::loadPicture(const QString& path) {
    // The number ties this load to its pick: a later pick or a removal raises form_'s count, and
    // the comparison in the finished handler then fails.
    const quint64 generation = form_.startPicturePick();
    ++photoLoads_;
    photoBusy_->show();
    choose_->setEnabled(false);
    photoError_->hide();
    // The watcher is a child of the dialog, so if the dialog goes first the handler no longer
    // runs.
    auto* watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const std::optional<QByteArray> jpeg = watcher->result();
        // Loads can overlap when this public method is called again. With two running, the first
        // to end lowers the count to 1 and the bar stays; the second brings it to 0 and frees the
        // button.
        if (--photoLoads_ == 0) {
            photoBusy_->hide();
            choose_->setEnabled(true);
        }
        if (!form_.isCurrentPick(generation)) {
            Q_EMIT pictureLoaded();
            return;  // a later pick or a removal supersedes this one
        }
        if (!jpeg) {
            photoError_->setText(text(QStringLiteral("track.edit.artwork.loadFailed")));
            photoError_->show();
        } else {
            form_.setPickedArtwork(*jpeg);
            refreshArtwork();
        }
        Q_EMIT pictureLoaded();
    });
    // Given to the watcher only after the connection is made, or a quick finish could be missed.
    // The worker gets just the path and a static function, so it touches nothing of the dialog.
    watcher->setFuture(QtConcurrent::run(&TrackMetadataEditForm::pictureJPEG, path));
}

bool TrackMetadataEditView::saveChanges() {
    const TrackMetadataEditForm::Fields drafts = fields();
    // Checked again because callers can get here without the save button. It returns false without
    // showing an error.
    if (!TrackMetadataEditForm::canSave(drafts))
        return false;
    // Having a message at all means refusal, even if it is empty; then only the general error line
    // is shown. An empty optional means the store took the values.
    if (const std::optional<QString> message = form_.save(drafts)) {
        // The drafts stay in the fields so nothing typed is lost.
        saveError_->setText(text(QStringLiteral("common.error")) + (message->isEmpty() ? QString() : u'\n' + *message));
        saveError_->show();
        return false;
    }
    saveError_->hide();
    return true;
}

void TrackMetadataEditView::confirmDelete() {
    const Track& track = *form_.track();
    // The question names the stored title, not the text being typed, which may not have been
    // saved.
    const QString stored = track.title().isEmpty() ? text(QStringLiteral("track.unknown.title")) : track.title();
    // Only files in the app's own media folder are ever deleted: the question
    // says so when one of the song's files will stay.
    QString message = text(form_.deletionKeepsAFile()
                               ? QStringLiteral("track.edit.deletePermanently.confirmMessageKeepsFile")
                               : QStringLiteral("track.edit.deletePermanently.confirmMessage"));
    // Only the first placeholder is replaced, by position, so a title that itself contains "%@" is
    // inserted as it stands.
    const int at = message.indexOf(QStringLiteral("%@"));
    if (at >= 0)
        message.replace(at, 2, stored);
    confirm_(this, text(QStringLiteral("track.edit.deletePermanently.confirmTitle")), message,
             text(QStringLiteral("track.edit.deletePermanently")),
             [self = QPointer<TrackMetadataEditView>(this)] {
                 if (!self)
                     return;
                 self->form_.deleteTrackPermanently();
                 self->accept();
             });
}

}  // namespace corvanel
