#pragma once

#include "ui/kit/AppContext.h"
#include "ui/kit/LibrarySection.h"

#include <QString>
#include <QVariant>
#include <functional>

class QWidget;

namespace corvanel {

// What an explanation window shows (the study transcript asks for one).
struct ExplanationWindowRequest {
    QVariant input;  // the explanation input, handed to the view unchanged
    QString title;
    QString languageCode;
    bool isTranscribing = false;
};

// The views of other areas that the shell's windows host, registered by those
// areas at start-up: the content of each library section, the player area of
// the main window, the status-item popover, the preferences and explanation
// windows. Until an area registers its view the shell shows a placeholder
// with the view's title. Every maker builds a fresh widget (the caller takes
// ownership). Main thread only.
class ViewFactories {
public:
    using Maker = std::function<QWidget*(const AppContext&)>;
    using ExplanationMaker = std::function<QWidget*(const AppContext&, const ExplanationWindowRequest&)>;

    static void setSectionContent(LibrarySection section, Maker maker);
    static void setPlayerArea(Maker maker);
    static void setStatusBarView(Maker maker);
    static void setPreferencesView(Maker maker);
    static void setExplanationView(ExplanationMaker maker);
    // Forgets every registration (tests).
    static void reset();

    static QWidget* makeSectionContent(LibrarySection section, const AppContext& context);
    static QWidget* makePlayerArea(const AppContext& context);
    static QWidget* makeStatusBarView(const AppContext& context);
    static QWidget* makePreferencesView(const AppContext& context);
    static QWidget* makeExplanationView(const AppContext& context, const ExplanationWindowRequest& request);

    // The stand-in for a view that is not registered: its title, centred.
    static QWidget* makePlaceholder(const AppContext& context, const QString& title);
};

}  // namespace corvanel
