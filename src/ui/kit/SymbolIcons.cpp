/*
 * Turns a symbol name into a tinted picture drawn from an SVG file on disk. A fixed table maps
 * each name either to a file or to a filled symbol whose rim is to be drawn. Drawing an image
 * looks up the row, tries the cache, renders the SVG into a transparent mask, erodes that to a rim
 * for derived outlines, then replaces its colours with the one asked for and stores the result.
 * Pixmaps and icons are built from such images. The cache is the only state that changes, and it
 * has no lock.
 */
#include "ui/kit/SymbolIcons.h"

#include <QCache>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QtDebug>
#include <algorithm>
#include <cmath>
#include <vector>

namespace corvanel {
namespace {

// The path is fixed at compile time, so the icon theme chosen on the desktop has no effect here.
// The closing slash is needed because fileOf simply joins the two strings.
constexpr const char* kThemeRoot = "/usr/share/icons/Adwaita/scalable/";

// In each row exactly one of file and outlineOf is set. A null file is what marks a derived
// outline for the rest of the code, so a new row must not fill in both.
struct Entry {
    const char* name;
    const char* file;     // relative to the theme root; empty for a derived outline
    const char* outlineOf;  // the filled entry whose mask is outlined
};

// clang-format off
constexpr Entry kTable[] = {
    // transport
    {"play.fill", "actions/media-playback-start-symbolic.svg", nullptr},
    {"pause.fill", "actions/media-playback-pause-symbolic.svg", nullptr},
    {"stop.fill", "actions/media-playback-stop-symbolic.svg", nullptr},
    {"forward.fill", "actions/media-skip-forward-symbolic.svg", nullptr},
    {"backward.fill", "actions/media-skip-backward-symbolic.svg", nullptr},
    {"goforward.5", "actions/media-seek-forward-symbolic.svg", nullptr},
    {"gobackward.5", "actions/media-seek-backward-symbolic.svg", nullptr},
    {"goforward.10", "actions/media-seek-forward-symbolic.svg", nullptr},
    {"gobackward.10", "actions/media-seek-backward-symbolic.svg", nullptr},
    {"arrow.forward.to.line", "actions/go-last-symbolic.svg", nullptr},
    // play modes
    {"repeat", "status/media-playlist-repeat-symbolic.svg", nullptr},
    {"repeat.1", "status/media-playlist-repeat-song-symbolic.svg", nullptr},
    {"shuffle", "status/media-playlist-shuffle-symbolic.svg", nullptr},
    {"list.number", "actions/view-list-ordered-symbolic.svg", nullptr},
    {"list.bullet", "actions/view-list-bullet-symbolic.svg", nullptr},
    {"1.square", "status/media-playlist-consecutive-symbolic.svg", nullptr},
    // volume
    {"speaker.wave.2.fill", "status/audio-volume-medium-symbolic.svg", nullptr},
    {"speaker.wave.2", "status/audio-volume-medium-symbolic.svg", nullptr},
    {"speaker.wave.3.fill", "status/audio-volume-high-symbolic.svg", nullptr},
    {"speaker.wave.1.fill", "status/audio-volume-low-symbolic.svg", nullptr},
    {"speaker.slash.fill", "status/audio-volume-muted-symbolic.svg", nullptr},
    // media and library
    {"music.note", "emblems/emblem-music-symbolic.svg", nullptr},
    {"music.note.list", "status/media-playlist-consecutive-symbolic.svg", nullptr},
    {"music.mic", "devices/audio-input-microphone-symbolic.svg", nullptr},
    {"mic", "devices/audio-input-microphone-symbolic.svg", nullptr},
    {"heart.fill", "emblems/emblem-favorite-symbolic.svg", nullptr},
    {"heart", nullptr, "heart.fill"},
    {"star.fill", "status/starred-symbolic.svg", nullptr},
    {"star", "status/non-starred-symbolic.svg", nullptr},
    {"folder.fill", "places/folder-symbolic.svg", nullptr},
    {"folder", nullptr, "folder.fill"},
    {"folder.badge.plus", "actions/folder-new-symbolic.svg", nullptr},
    {"folder.fill.badge.plus", "actions/folder-new-symbolic.svg", nullptr},
    {"doc.text", "mimetypes/text-x-generic-symbolic.svg", nullptr},
    {"doc.on.doc", "actions/edit-copy-symbolic.svg", nullptr},
    {"doc.on.clipboard", "actions/edit-paste-symbolic.svg", nullptr},
    {"photo.on.rectangle", "mimetypes/image-x-generic-symbolic.svg", nullptr},
    {"photo.fill", "mimetypes/image-x-generic-symbolic.svg", nullptr},
    {"tv", "devices/tv-symbolic.svg", nullptr},
    {"radio", "devices/tv-symbolic.svg", nullptr},
    {"dot.radiowaves.left.and.right", "devices/network-wireless-symbolic.svg", nullptr},
    {"antenna.radiowaves.left.and.right", "devices/network-wireless-symbolic.svg", nullptr},
    {"film", "mimetypes/video-x-generic-symbolic.svg", nullptr},
    {"sparkles.tv", "mimetypes/video-x-generic-symbolic.svg", nullptr},
    {"slider.horizontal.3", "legacy/multimedia-volume-control-symbolic.svg", nullptr},
    {"chart.bar", "mimetypes/x-office-spreadsheet-symbolic.svg", nullptr},
    {"book", "legacy/accessories-dictionary-symbolic.svg", nullptr},
    {"captions.bubble", "actions/media-view-subtitles-symbolic.svg", nullptr},
    {"translate", "legacy/preferences-desktop-locale-symbolic.svg", nullptr},
    {"text.quote", "actions/format-justify-left-symbolic.svg", nullptr},
    {"globe", "legacy/web-browser-symbolic.svg", nullptr},
    {"waveform", "status/microphone-sensitivity-high-symbolic.svg", nullptr},
    {"text.badge.xmark", "actions/action-unavailable-symbolic.svg", nullptr},
    {"person.fill", "status/avatar-default-symbolic.svg", nullptr},
    {"clock.fill", "actions/document-open-recent-symbolic.svg", nullptr},
    {"circle", "ui/radio-symbolic.svg", nullptr},
    {"arrow.down.circle.dotted", "places/folder-download-symbolic.svg", nullptr},
    {"square.stack.fill", "devices/media-optical-symbolic.svg", nullptr},
    {"text.line.first.and.arrowtriangle.forward", "actions/format-indent-more-symbolic.svg", nullptr},
    {"text.below.photo", "actions/insert-image-symbolic.svg", nullptr},
    {"tray.and.arrow.down", "actions/document-save-symbolic.svg", nullptr},
    {"clock.arrow.circlepath", "actions/document-open-recent-symbolic.svg", nullptr},
    // episode facts
    {"person", "status/avatar-default-symbolic.svg", nullptr},
    {"rectangle.stack", "actions/view-paged-symbolic.svg", nullptr},
    {"calendar", "mimetypes/x-office-calendar-symbolic.svg", nullptr},
    {"clock", "legacy/preferences-system-time-symbolic.svg", nullptr},
    {"e.circle", "emblems/emblem-important-symbolic.svg", nullptr},
    {"tag", "places/user-bookmarks-symbolic.svg", nullptr},
    // windows
    {"pin.fill", "actions/view-pin-symbolic.svg", nullptr},
    {"pin", nullptr, "pin.fill"},
    {"pin.slash", "actions/view-pin-symbolic.svg", nullptr},
    {"xmark", "ui/window-close-symbolic.svg", nullptr},
    {"chevron.down", "ui/pan-down-symbolic.svg", nullptr},
    {"chevron.up", "ui/pan-up-symbolic.svg", nullptr},
    {"chevron.right", "ui/pan-end-symbolic.svg", nullptr},
    {"chevron.forward", "ui/pan-end-symbolic.svg", nullptr},
    {"chevron.backward", "ui/pan-start-symbolic.svg", nullptr},
    {"chevron.left", "ui/pan-start-symbolic.svg", nullptr},
    {"macwindow.on.rectangle", "ui/window-new-symbolic.svg", nullptr},
    {"macwindow", "ui/window-maximize-symbolic.svg", nullptr},
    {"minus", "ui/window-minimize-symbolic.svg", nullptr},
    {"arrow.down.right.and.arrow.up.left", "actions/view-restore-symbolic.svg", nullptr},
    {"arrow.up.left.and.arrow.down.right", "actions/view-fullscreen-symbolic.svg", nullptr},
    {"video.fullscreen", "actions/view-fullscreen-symbolic.svg", nullptr},
    {"pip.enter", "ui/focus-windows-symbolic.svg", nullptr},
    {"pip.exit", "ui/window-restore-symbolic.svg", nullptr},
    {"airplayvideo", "status/screen-shared-symbolic.svg", nullptr},
    {"gearshape", "emblems/emblem-system-symbolic.svg", nullptr},
    {"ellipsis", "actions/view-more-horizontal-symbolic.svg", nullptr},
    {"eye", "actions/view-reveal-symbolic.svg", nullptr},
    {"eye.slash", "actions/view-conceal-symbolic.svg", nullptr},
    // states and actions
    {"checkmark.circle.fill", "emblems/emblem-ok-symbolic.svg", nullptr},
    {"checkmark", "actions/object-select-symbolic.svg", nullptr},
    {"info.circle.fill", "status/dialog-information-symbolic.svg", nullptr},
    {"info.circle", nullptr, "info.circle.fill"},
    {"exclamationmark.circle.fill", "emblems/emblem-important-symbolic.svg", nullptr},
    {"exclamationmark.triangle.fill", "status/dialog-warning-symbolic.svg", nullptr},
    {"exclamationmark.triangle", nullptr, "exclamationmark.triangle.fill"},
    {"xmark.circle.fill", "actions/process-stop-symbolic.svg", nullptr},
    {"xmark.circle", nullptr, "xmark.circle.fill"},
    {"questionmark.circle", "status/dialog-question-symbolic.svg", nullptr},
    {"plus", "actions/list-add-symbolic.svg", nullptr},
    {"plus.circle", "actions/list-add-symbolic.svg", nullptr},
    {"minus.circle.fill", "actions/list-remove-symbolic.svg", nullptr},
    {"trash.fill", "places/user-trash-symbolic.svg", nullptr},
    {"trash", "places/user-trash-symbolic.svg", nullptr},
    {"document.on.trash", "places/user-trash-symbolic.svg", nullptr},
    {"eraser.line.dashed.fill", "actions/edit-clear-all-symbolic.svg", nullptr},
    {"square.and.arrow.up", "actions/document-send-symbolic.svg", nullptr},
    {"square.and.arrow.down", "actions/document-save-symbolic.svg", nullptr},
    {"square.and.pencil", "actions/document-edit-symbolic.svg", nullptr},
    {"doc.badge.plus", "actions/document-new-symbolic.svg", nullptr},
    {"rectangle.fill", "ui/checkbox-checked-symbolic.svg", nullptr},
    {"rectangle.dashed", "actions/selection-mode-symbolic.svg", nullptr},
    {"textformat.size", "actions/font-select-symbolic.svg", nullptr},
    {"pencil", "actions/document-edit-symbolic.svg", nullptr},
    {"magnifyingglass", "actions/system-search-symbolic.svg", nullptr},
    {"align.horizontal.right", "actions/view-sort-descending-symbolic.svg", nullptr},
    {"arrow.clockwise", "actions/view-refresh-symbolic.svg", nullptr},
    {"arrow.down.circle", "actions/go-down-symbolic.svg", nullptr},
    {"power", "actions/system-shutdown-symbolic.svg", nullptr},
    {"power.circle", "actions/system-shutdown-symbolic.svg", nullptr},
    {"icloud.slash", "status/network-offline-symbolic.svg", nullptr},
    {"wifi.slash", "status/network-wireless-offline-symbolic.svg", nullptr},
    // player window: queue menu, equalizer, status popover
    {"text.line.first.and.arrowtriangle.forward", "actions/go-top-symbolic.svg", nullptr},
    {"power.circle.fill", "actions/system-shutdown-symbolic.svg", nullptr},
    {"arrow.trianglehead.2.counterclockwise.rotate.90", "actions/edit-undo-symbolic.svg", nullptr},
    {"macwindow.and.pointer.arrow", "ui/window-new-symbolic.svg", nullptr},
    {"gear", "emblems/emblem-system-symbolic.svg", nullptr},
    // The study transcript and its sentence menu.
    {"sparkles", "actions/star-new-symbolic.svg", nullptr},
    {"sparkles.rectangle.stack", "actions/edit-select-all-symbolic.svg", nullptr},
    {"a.circle", "actions/format-text-bold-symbolic.svg", nullptr},
    {"b.circle", "actions/format-text-italic-symbolic.svg", nullptr},
    {"repeat.circle", "status/media-playlist-repeat-symbolic.svg", nullptr},
    {"text.viewfinder", "actions/format-text-plaintext-symbolic.svg", nullptr},
    {"waveform.badge.magnifyingglass", "actions/edit-find-symbolic.svg", nullptr},
    // explanation window
    {"quote.bubble", "actions/chat-message-new-symbolic.svg", nullptr},
    {"key.horizontal", "status/dialog-password-symbolic.svg", nullptr},
    {"questionmark.bubble", "legacy/help-faq-symbolic.svg", nullptr},
    {"arrow.up.circle.fill", "actions/go-up-symbolic.svg", nullptr},
};
// clang-format on

const Entry* find(const QString& name) {
    // A plain scan from the top, where the first row with the name wins. The match is exact and
    // case-sensitive. The returned pointer refers to the static table, so it stays valid and must
    // not be freed.
    for (const Entry& e : kTable)
        if (name == QLatin1String(e.name))
            return &e;
    return nullptr;
}

QString fileOf(const Entry& e) {
    if (e.file)
        return QString::fromLatin1(kThemeRoot) + QString::fromLatin1(e.file);
    // A derived outline borrows the file of its filled form: "heart" leads to the row "heart.fill"
    // and so to that row's SVG. The call recurses, which ends after one step because the filled
    // rows named in the table have files of their own. A row that pointed to itself would never
    // return.
    const Entry* filled = find(QString::fromLatin1(e.outlineOf));
    return filled ? fileOf(*filled) : QString();
}

// The ring left when the mask is eroded by `radius` pixels.
QImage outlineOf(const QImage& mask, int radius) {
    const int w = mask.width(), h = mask.height();
    // The alpha values are copied out first, because each output pixel looks at many neighbours
    // and a flat array is cheaper to read than a scan line fetched for each of them. The casts to
    // QRgb rely on the mask being a 32-bit ARGB image, as the caller creates it.
    std::vector<int> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * w + x] = qAlpha(line[x]);
    }
    // A new QImage holds undefined pixels. It needs no clearing here because the loops below write
    // every one of them.
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Erosion takes the lowest alpha in the square of 2 * radius + 1 pixels a side around
            // this one. With radius 1 that is 9 samples, with radius 5 it is 121, so the cost
            // grows quickly with icon size. Once a zero is found nothing can go lower, and the
            // outer loop stops after that row.
            int eroded = 255;
            for (int dy = -radius; dy <= radius && eroded > 0; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    // Outside the image counts as transparent. A shape that runs up to the border
                    // therefore keeps a rim there instead of being left open on that side.
                    const int a = (xx < 0 || yy < 0 || xx >= w || yy >= h) ? 0 : alpha[size_t(yy) * w + xx];
                    eroded = std::min(eroded, a);
                }
            // What erosion keeps is taken away from the mask. Deep inside, eroded is 255 and the
            // pixel becomes 0; next to a clear pixel eroded is 0 and the alpha stays as it was,
            // soft edges included. In between, alpha 255 with eroded 100 gives 155.
            const int a = alpha[size_t(y) * w + x] * (255 - eroded) / 255;
            // Black is valid premultiplied colour at any alpha, and the tint applied later uses
            // only the alpha.
            line[x] = qRgba(0, 0, 0, a);
        }
    }
    return out;
}

// Each image is inserted at the default cost of 1, so the limit means 512 images whatever their
// size in bytes; beyond that the least recently used ones are deleted. The cache owns what it
// holds, so a pointer obtained from it must not be kept across a later insert.
QCache<QString, QImage>& cache() {
    static QCache<QString, QImage> images(512);
    return images;
}

}  // namespace

bool SymbolIcons::contains(const QString& name) {
    const Entry* e = find(name);
    // For a derived outline this tests the filled form's file, since that is the one that gets
    // rendered.
    return e && QFileInfo::exists(fileOf(*e));
}

QStringList SymbolIcons::names() {
    QStringList list;
    for (const Entry& e : kTable)
        list << QString::fromLatin1(e.name);
    return list;
}

QString SymbolIcons::filePath(const QString& name) {
    const Entry* e = find(name);
    return e ? fileOf(*e) : QString();
}

bool SymbolIcons::isDerivedOutline(const QString& name) {
    const Entry* e = find(name);
    // An unknown name gives false, the same answer as a symbol that has its own file.
    return e && !e->file;
}

QImage SymbolIcons::image(const QString& name, const QSize& size, const QColor& color, qreal dpr) {
    const Entry* entry = find(name);
    // An empty size quietly gives a null image, while an unknown name is also logged. Neither
    // result enters the cache, so a wrong name warns again at each call.
    if (!entry || size.isEmpty()) {
        if (!entry)
            qWarning() << "SymbolIcons: no symbol named" << name;
        return {};
    }
    // Writing the test as !(dpr > 0) also catches NaN, for which every comparison is false;
    // infinity needs the second test. Either would spoil the pixel size computed below.
    if (!(dpr > 0) || !std::isfinite(dpr))
        dpr = 1.0;
    // Everything that affects the pixels has to be in the key, or one request would be answered
    // with another's picture. Opaque black "play.fill" at 16 by 16 and ratio 1 gives
    // play.fill|16x16|ff000000|1.
    const QString key = name + QLatin1Char('|') + QString::number(size.width()) + QLatin1Char('x') +
                        QString::number(size.height()) + QLatin1Char('|') + QString::number(color.rgba(), 16) +
                        QLatin1Char('|') + QString::number(dpr);
    if (QImage* hit = cache().object(key))
        return *hit;
    // Rounded to whole pixels and never below one, so a tiny size still yields a paintable image:
    // 15 logical pixels at ratio 1.25 are 18.75 and become 19.
    const QSize pixels(std::max(1, int(std::lround(size.width() * dpr))),
                       std::max(1, int(std::lround(size.height() * dpr))));
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // The inner block ends the painter before the mask is read or replaced below. If the file
        // cannot be loaded nothing is drawn, and the caller gets a transparent image rather than a
        // null one.
        QSvgRenderer renderer(fileOf(*entry));
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        // Square icons stay square inside a non-square box.
        const int side = std::min(pixels.width(), pixels.height());
        // A 24 by 16 pixel box gets a 16 pixel square that starts 4 pixels from the left.
        renderer.render(&painter, QRectF((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side));
    }
    // The rim is about a twelfth of the shorter side and at least one pixel: 1 for 16 pixels, 2
    // for 22, 3 for 32 and 5 for 64. It is measured in device pixels, so it keeps its proportion
    // on dense screens.
    if (!entry->file)
        mask = outlineOf(mask, std::max(1, int(std::lround(std::min(pixels.width(), pixels.height()) / 12.0))));
    QPainter tint(&mask);
    // SourceIn keeps the mask's alpha and takes the colour from the fill, so whatever colours the
    // SVG has are lost. The two alphas multiply: a half transparent colour halves the opacity of
    // the whole symbol.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(mask.rect(), color);
    tint.end();
    // The ratio is set only after the drawing, which worked in raw pixels throughout.
    mask.setDevicePixelRatio(dpr);
    // The stored copy shares its pixels with the returned image. QImage copies on write, so a
    // caller that paints on its result does not change the cached one.
    cache().insert(key, new QImage(mask));
    return mask;
}

QPixmap SymbolIcons::pixmap(const QString& name, const QSize& size, const QColor& color, qreal dpr) {
    const QImage img = image(name, size, color, dpr);
    // The device pixel ratio carries over from the image. Only the image is cached; the pixmap is
    // converted anew at each call.
    return img.isNull() ? QPixmap() : QPixmap::fromImage(img);
}

QIcon SymbolIcons::icon(const QString& name, const QColor& color) {
    QIcon result;
    // The sizes are drawn at ratio 1, each from the SVG rather than scaled from one another. An
    // unknown name adds nothing and leaves the icon null, after a warning for each of the four
    // sizes.
    for (int side : {16, 22, 32, 64}) {
        const QPixmap pm = pixmap(name, QSize(side, side), color);
        if (!pm.isNull())
            result.addPixmap(pm);
    }
    return result;
}

}  // namespace corvanel
