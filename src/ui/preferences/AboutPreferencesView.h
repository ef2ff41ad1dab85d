#pragma once

#include "ui/kit/AppContext.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace corvanel {

// The application's icon, name, version, build, build date, the privacy
// and terms links and the copyright line. A link shows its text (a section
// of the installed README) in the pane, or says that it is missing. Changes
// nothing.
class AboutPreferencesView : public QWidget {
    Q_OBJECT
public:
    // Where the README is (PageLinks::readmePath beside this program by
    // default; tests).
    using ReadmeLocator = std::function<QString()>;
    static void setReadmeLocator(ReadmeLocator locator);

    explicit AboutPreferencesView(const AppContext& context, QWidget* parent = nullptr);

    QPushButton* privacyLink() const { return privacy_; }
    QPushButton* termsLink() const { return terms_; }
    // The shown page: its title and its text (hidden until a link is used).
    QWidget* page() const { return page_; }
    QString pageTitle() const;
    QString pageText() const;
    // The data, settings and cache folders, shown with the privacy text.
    bool areFoldersShown() const;
    QString foldersTitle() const;
    QString folders() const;
    // The links' colour: the theme's accent, readable on its background.
    static QColor linkColor();

private:
    void showPage(const QString& titleKey, const char* heading);

    AppContext context_;
    QPushButton* privacy_ = nullptr;
    QPushButton* terms_ = nullptr;
    QWidget* page_ = nullptr;
    QLabel* pageTitle_ = nullptr;
    QLabel* pageText_ = nullptr;
    QLabel* foldersTitle_ = nullptr;
    QLabel* folders_ = nullptr;
};

}  // namespace corvanel
