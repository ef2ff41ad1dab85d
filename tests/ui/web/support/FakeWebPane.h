/*
 * Stands in for a real web pane so that a test can play the page's part without a network or a
 * browser engine. Requests from the screen are only counted or stored, and nothing follows from
 * them until the test calls arrive, setLoading or post, which change the state and call the screen
 * back through the config.
 */
#pragma once

#include "ui/web/WebPaneInterface.h"

#include <QWidget>

namespace corvanel::test {

// A page the test drives: it records loads and calls the screen back as the
// library's pane would.
class FakeWebPane final : public QWidget, public WebPane {
public:
    FakeWebPane(WebPaneConfig config, QWidget* parent) : QWidget(parent), config(std::move(config)) {
        // The parameter of the same name has already been moved from, so the start address must be
        // read through the member.
        current = this->config.startURL;
    }
    QWidget* widget() override { return this; }
    QUrl url() const override { return current; }
    bool isLoading() const override { return loading; }
    int loadProgress() const override { return loading ? 50 : 100; }
    bool canGoBack() const override { return back; }
    bool canGoForward() const override { return forward; }
    void goBack() override { ++backs; }
    void goForward() override { ++forwards; }
    void reload() override { ++reloads; }
    void load(const QUrl& url) override { loads.push_back(url); }
    bool showsNote() const override { return false; }
    // Answers before returning, with an invalid QVariant, and the script text is ignored.
    void runJavaScript(const QString&, std::function<void(const QVariant&)> done) override {
        if (done)
            done(QVariant());
    }
    qint64 renderProcessId() const override { return 0; }

    // The page moved to `url` (a finished main-frame load).
    void arrive(const QUrl& url) {
        // State is set before changed(), because the callback may read url() and isLoading() at
        // once.
        current = url;
        loading = false;
        changed();
    }
    void setLoading(bool value) {
        loading = value;
        changed();
    }
    void post(const QString& handler, const QString& body, const QString& host) {
        config.onMessage(handler, body, host);
    }
    void changed() {
        if (config.onChanged)
            config.onChanged();
    }

    WebPaneConfig config;
    QUrl current;
    bool loading = false;
    bool back = false;
    bool forward = false;
    int backs = 0, forwards = 0, reloads = 0;
    std::vector<QUrl> loads;
};

}  // namespace corvanel::test
