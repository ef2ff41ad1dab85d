#pragma once

#include "ui/kit/AppContext.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace corvanel {

// The root of every window's content. It builds the content from a fresh
// AppContext, gives it the theme's palette (light or dark by background
// luminance) and builds it again, from scratch, exactly when the interface
// language, the theme id or the accent colour changes; other setting changes
// keep the content and its state. A content that is not resizable keeps its
// ideal height. Main thread only.
class LocalizedRootView : public QWidget {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget*(const AppContext&)>;

    LocalizedRootView(ContentFactory factory, bool isResizable,
                      LibrarySectionPresentation presentation = LibrarySectionPresentation::standalone(),
                      QWidget* parent = nullptr);
    ~LocalizedRootView() override;

    QWidget* content() const { return content_; }
    const AppContext& context() const { return context_; }
    QString identityKey() const { return identityKey_; }
    // How many times the content was built (1 after construction).
    int buildCount() const { return buildCount_; }

    // Applies the theme's palette to `widget` (also used by windows without root view).
    static void applyThemePalette(QWidget* widget, const AppTheme& theme);

Q_SIGNALS:
    // The content was replaced after a language or theme change.
    void contentRebuilt();

private:
    void checkIdentity();
    void build();

    ContentFactory factory_;
    bool isResizable_;
    LibrarySectionPresentation presentation_;
    AppContext context_;
    QString identityKey_;
    QPointer<QWidget> content_;
    int buildCount_ = 0;
    bool rebuildQueued_ = false;
};

}  // namespace corvanel
