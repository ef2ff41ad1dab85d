#pragma once

#include "ui/kit/AppContext.h"
#include "ui/kit/LibrarySection.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QScrollArea;

namespace corvanel {

class GlowTextButton;

// The row of short section names under the player area (28 px): a click
// shows the section in the drawer, collapses the drawer when it is there, or
// brings its detached window forward. The drawer's section glows; detached
// sections are faded and say so in their tooltip.
class SectionToggleStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 28;

    SectionToggleStrip(const AppContext& context, double detachedOpacity, QWidget* parent = nullptr);

    GlowTextButton* button(LibrarySection section) const;
    static QString shortLabel(LibrarySection section);
    bool isActive(LibrarySection section) const;
    bool isDetached(LibrarySection section) const;
    // Re-reads both flags; buttons whose flags changed are made anew.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    GlowTextButton* makeButton(LibrarySection section, bool active, bool detached);

    AppContext context_;
    double detachedOpacity_;
    QScrollArea* scroll_ = nullptr;
    QWidget* row_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    QHash<LibrarySection, QPointer<GlowTextButton>> buttons_;
    QHash<LibrarySection, QString> identities_;
};

}  // namespace corvanel
