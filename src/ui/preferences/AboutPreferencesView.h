#pragma once

#include "ui/kit/AppContext.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QUrl;

namespace corvanel {

// The application's icon, name, version, build, build date, the privacy
// and terms links and the copyright line. Changes nothing.
class AboutPreferencesView : public QWidget {
    Q_OBJECT
public:
    // Opens a page in the browser (QDesktopServices by default; tests).
    using UrlOpener = std::function<void(const QUrl&)>;
    static void setUrlOpener(UrlOpener opener);

    explicit AboutPreferencesView(const AppContext& context, QWidget* parent = nullptr);

    QPushButton* privacyLink() const { return privacy_; }
    QPushButton* termsLink() const { return terms_; }

private:
    QPushButton* privacy_ = nullptr;
    QPushButton* terms_ = nullptr;
};

}  // namespace corvanel
