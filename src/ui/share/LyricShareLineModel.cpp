/*
 * Holds the set of ticked ids as the one state that toggles change, and derives from it both the
 * ordered list of ticked lines and each row's SelectedRole. A toggle replaces the set, then sets
 * or clears the limit message, then refreshes the derived data, and signals last, so listeners
 * read settled state.
 */
#include "ui/share/LyricShareLineModel.h"

#include "ui/share/LyricShareSelection.h"

namespace corvanel {
namespace {

// Row texts beyond this are cut (a card cannot show more either).
constexpr int kFittedTextLimit = 2000;

}  // namespace

LyricShareLineModel::LyricShareLineModel(const QList<LyricShareLine>& lines, double currentTime, QString limitText,
                                         QObject* parent)
    : QStandardItemModel(parent), lines_(lines), limitText_(std::move(limitText)) {
    selectedIDs_ = LyricShareSelection::initial(lines_, currentTime);
    selectedLines_ = LyricShareSelection::selectedLines(lines_, selectedIDs_);
    for (const LyricShareLine& line : lines_) {
        auto* item = new QStandardItem(line.text.left(kFittedTextLimit));
        item->setEditable(false);
        item->setData(line.id, IdRole);
        // Without a translation the role stays unset, so reading it gives an invalid QVariant
        // rather than an empty string.
        if (line.translatedText)
            item->setData(line.translatedText->left(kFittedTextLimit), TranslationRole);
        item->setData(selectedIDs_.contains(line.id), SelectedRole);
        appendRow(item);
    }
}

void LyricShareLineModel::toggleLine(const QString& id) {
    const auto result = LyricShareLine::toggledSelection(id, selectedIDs_);
    selectedIDs_ = result.selection;
    // A toggle that is not refused clears the message left by an earlier refusal.
    limitMessage_ = result.limitReached ? std::optional<QString>(limitText_) : std::nullopt;
    refresh();
    Q_EMIT selectionChanged();
}

void LyricShareLineModel::refresh() {
    selectedLines_ = LyricShareSelection::selectedLines(lines_, selectedIDs_);
    for (int row = 0; row < rowCount(); ++row) {
        QStandardItem* it = item(row);
        const bool on = selectedIDs_.contains(it->data(IdRole).toString());
        // Writes just the rows whose tick really changed.
        if (it->data(SelectedRole).toBool() != on)
            it->setData(on, SelectedRole);
    }
}

}  // namespace corvanel
