#pragma once

#include "ui/kit/LibrarySection.h"

#include <QObject>
#include <QSet>

namespace corvanel {

// The pinned states of the main window and of the pinnable section windows,
// as the views read and change them: a pinned window floats above other
// applications' windows. The shell's pin controller implements it. Main
// thread only.
class WindowPins : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isMainWindowPinned READ isMainWindowPinned NOTIFY isMainWindowPinnedChanged)
public:
    using QObject::QObject;

    virtual bool isMainWindowPinned() const = 0;
    virtual const QSet<LibrarySection>& pinnedSections() const = 0;
    virtual void setMainWindowPinned(bool pinned) = 0;
    virtual void setSectionPinned(LibrarySection section, bool pinned) = 0;

Q_SIGNALS:
    void isMainWindowPinnedChanged(bool pinned);
    void pinnedSectionsChanged();
};

}  // namespace corvanel
