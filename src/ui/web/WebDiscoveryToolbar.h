#pragma once

#include "ui/kit/AppContext.h"

#include <QWidget>
#include <functional>

class QHBoxLayout;
class QToolButton;

namespace corvanel {

class WebPane;

// Back, forward, (a screen's own item), open in the default browser, reload:
// the row under every discovery page. Main thread.
class WebDiscoveryToolbar : public QWidget {
    Q_OBJECT
public:
    WebDiscoveryToolbar(const AppContext& context, QWidget* parent = nullptr);

    // Inserted after the spacer, before open-in-browser (the storefront menu).
    void addItem(QWidget* item);
    // Enables the items for the pane's state; reload also needs `canReload`.
    void update(const WebPane* pane, bool canReload);
    // Back, forward, reload and open act on the page `pane` gives, when
    // there is one; open hands only http and https addresses on.
    void steer(std::function<WebPane*()> pane);

    QToolButton* backButton() const { return back_; }
    QToolButton* forwardButton() const { return forward_; }
    QToolButton* openButton() const { return open_; }
    QToolButton* reloadButton() const { return reload_; }

Q_SIGNALS:
    void backRequested();
    void forwardRequested();
    void openRequested();
    void reloadRequested();

private:
    QToolButton* makeButton(const QString& symbol, const QString& key, const QString& name);

    AppContext context_;
    QHBoxLayout* layout_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* open_ = nullptr;
    QToolButton* reload_ = nullptr;
};

}  // namespace corvanel
