#pragma once

#include "ui/kit/AppContext.h"
#include "ui/kit/DrawerSectionHost.h"
#include "ui/kit/LibrarySection.h"

#include <QPointer>
#include <QWidget>

class QToolButton;

namespace corvanel {

class WindowManager;
class WindowEdgeResizeOverlay;

// The thin header of a section host: the section's title and small icon
// buttons on an area that never drags the window.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    enum class Host { detached, drawer };
    SectionHeader(Host host, LibrarySection section, const AppContext& context, QWidget* parent = nullptr);
    QToolButton* button(const QString& objectName) const;
    // Re-reads the pinned state (pin icon, its rotation and help text).
    void refreshPin();
    // The pin shows pinned while the section's window floats.
    bool isPinShownPinned() const;

private:
    QToolButton* addButton(const QString& objectName, const QString& symbol, const QString& helpKey);
    Host host_;
    LibrarySection section_;
    AppContext context_;
    QWidget* buttons_ = nullptr;
};

// A section's content in its own window: header and divider (not in a
// full-screen stage window, which shows the picture alone), content, edge
// resize bars (not for the equalizer, nor in full screen) and, for radio/TV
// and podcasts, a bottom resize handle.
class DetachedSectionWindowHost : public QWidget {
    Q_OBJECT
public:
    DetachedSectionWindowHost(LibrarySection section, const AppContext& context, QWidget* parent = nullptr);
    LibrarySection section() const { return section_; }
    SectionHeader* header() const { return header_; }
    QWidget* sectionContent() const { return content_; }
    bool isPlaybackVisualFullScreen() const { return fullScreen_; }
    bool hasEdgeOverlay() const { return overlay_ != nullptr; }
    bool hasBottomHandle() const { return bottomHandle_ != nullptr; }
    void refreshFullScreen();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateChrome();
    LibrarySection section_;
    AppContext context_;
    SectionHeader* header_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* bottomHandle_ = nullptr;
    WindowEdgeResizeOverlay* overlay_ = nullptr;
    bool fullScreen_ = false;
};

// A section's content in the main window's drawer: header, divider, content.
class LibraryDrawerHost : public DrawerSectionHost {
    Q_OBJECT
public:
    LibraryDrawerHost(LibrarySection section, const AppContext& context, QWidget* parent = nullptr);
    LibrarySection section() const override { return section_; }
    SectionHeader* header() const { return header_; }
    bool focusContent() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LibrarySection section_;
    AppContext context_;
    SectionHeader* header_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace corvanel
