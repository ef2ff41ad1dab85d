/*
 * Builds the placeholder screens of the track column as one centred stack: a note symbol, a
 * headline and two hint blocks. The constructor creates the widgets once, using small free helpers
 * for labels, symbols, rows and rules. After that setMode only swaps the headline and shows at
 * most one of the blocks. Hint texts and colours are fixed at construction, whereas the headline
 * is looked up again on every setMode call.
 */
#include "ui/library/PlaylistEmptyStateView.h"

#include "model/LocalizationManager.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/library/ImportMusicButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvanel {
namespace {

QString text(const char* key) {
    return LocalizationManager::shared().localizedString(QLatin1String(key));
}

// Plain text keeps a translation containing "<" from being read as markup. Wrapping lets a long
// text grow downwards; row() switches it off again for its own labels.
QLabel* label(QWidget* parent, const QString& s, double size, const QColor& color) {
    auto* l = new QLabel(s, parent);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setFont(ThemeTokens::systemFont(size));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// The pixmap is made for the parent's pixel ratio at the time of the call and is not redone here
// later. The parent must not be null.
QLabel* symbol(QWidget* parent, const char* name, int size, const QColor& color) {
    auto* l = new QLabel(parent);
    l->setPixmap(SymbolIcons::pixmap(QLatin1String(name), QSize(size, size), color, parent->devicePixelRatioF()));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Equal stretches at both ends centre the items. The constructor creates them as children of the
// view, so each is handed over to the row's widget, which then owns them and is shown or hidden
// together with its hint block.
QWidget* row(QWidget* parent, const QList<QWidget*>& items) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    h->addStretch(1);
    for (QWidget* item : items) {
        item->setParent(w);
        if (auto* l = qobject_cast<QLabel*>(item))
            l->setWordWrap(false);  // a hint row stays one line
        h->addWidget(item);
    }
    h->addStretch(1);
    return w;
}

// Auto-fill makes the widget paint its Window colour; without it the 40 by 1 rule would not show.
QWidget* line(QWidget* parent, const QColor& color) {
    auto* w = new QWidget(parent);
    w->setFixedSize(40, 1);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    return w;
}

}  // namespace

PlaylistEmptyStateView::PlaylistEmptyStateView(std::function<void()> importAction, QWidget* parent) : QWidget(parent) {
    const ThemeTokens theme = ThemeTokens::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 0, 12, 0);
    column->setSpacing(12);
    column->addStretch(1);
    column->addWidget(symbol(this, "music.note.list", 48, theme.secondaryText));
    // Blank until the setMode call at the end of the constructor.
    headline_ = label(this, QString(), 12.25, theme.secondaryText);
    column->addWidget(headline_);

    // No playlists: "Create a playlist to get started", "Click + below ...".
    // One plus only, the one that stands for the add button below: a second,
    // circled one before "Click" read as a plus too.
    createHint_ = new QWidget(this);
    auto* create = new QVBoxLayout(createHint_);
    create->setContentsMargins(0, 0, 0, 0);
    create->setSpacing(8);
    create->addWidget(label(createHint_, text("playlist.empty.createHint"), 10.25, withOpacity(theme.secondaryText, 0.7)));
    create->addWidget(row(createHint_, {label(this, text("playlist.dropzone.click"), 10.25,
                                              withOpacity(theme.secondaryText, 0.5)),
                                        symbol(this, "plus", 10, theme.accent),
                                        label(this, text("playlist.dropzone.belowToCreate"), 10.25,
                                              withOpacity(theme.secondaryText, 0.5))}));
    column->addWidget(createHint_);

    // An empty playlist: drop files, or import.
    tracksHint_ = new QWidget(this);
    auto* tracks = new QVBoxLayout(tracksHint_);
    tracks->setContentsMargins(0, 0, 0, 0);
    tracks->setSpacing(8);
    tracks->addWidget(row(tracksHint_, {symbol(this, "arrow.down.circle", 10, theme.secondaryText),
                                        label(this, text("playlist.dropzone.dragFiles"), 10.25, theme.secondaryText)}));
    auto* orRow = row(tracksHint_, {line(this, withOpacity(theme.secondaryText, 0.4)),
                                    label(this, text("common.or"), 10.25, withOpacity(theme.secondaryText, 0.5)),
                                    line(this, withOpacity(theme.secondaryText, 0.4))});
    // The cast holds because row() installs a QHBoxLayout on the widget it returns. This row gets
    // 8 between its items instead of the usual 4.
    static_cast<QHBoxLayout*>(orRow->layout())->setSpacing(8);
    tracks->addWidget(orRow);
    importButton_ = new ImportMusicButton(std::move(importAction), tracksHint_);
    // The alignment keeps the button at its own width; otherwise the layout would stretch it
    // across the column.
    tracks->addWidget(importButton_, 0, Qt::AlignHCenter);
    column->addWidget(tracksHint_);
    column->addStretch(1);
    // Has to come last, since setMode touches the headline and both hint blocks.
    setMode(Mode::noTracks);
}

void PlaylistEmptyStateView::setMode(Mode mode) {
    mode_ = mode;
    switch (mode) {
    case Mode::noResults:
        headline_->setText(text("playlist.empty.noResults"));
        break;
    case Mode::noPlaylists:
        headline_->setText(text("playlist.empty.noPlaylists"));
        break;
    case Mode::noTracks:
        headline_->setText(text("playlist.empty.noTracks"));
        break;
    }
    // With noResults both blocks are hidden and the headline stands alone. Hidden widgets take no
    // room in the layout, so the outer stretches keep what remains centred.
    createHint_->setVisible(mode == Mode::noPlaylists);
    tracksHint_->setVisible(mode == Mode::noTracks);
}

QString PlaylistEmptyStateView::headline() const {
    return headline_->text();
}

}  // namespace corvanel
