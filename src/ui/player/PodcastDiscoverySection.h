#pragma once

#include "model/RawValueEnum.h"
#include "ui/kit/AppContext.h"
#include "web/PodcastSubscriptionModel.h"

#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace corvanel {

class ButtonSpinner;
class PodcastLibrary;
class RemotePlaylistRefresher;

// Where the podcast section finds podcasts; stored under
// "podcastDiscoverySource" as the raw value.
enum class PodcastDiscoverySource { applePodcasts, rssCom, link };

template <>
struct RawValues<PodcastDiscoverySource> {
    static constexpr std::array<const char*, 3> names{"applePodcasts", "rssCom", "link"};
};

// Unknown or absent text counts as applePodcasts.
PodcastDiscoverySource podcastDiscoverySource(const QString& rawValue);

// The podcast library section: a source switch over the podcast directory
// page, the community-site page and a link field. Every subscription ends
// with the new playlist selected and the playlist section shown. Main thread.
// The link pane's error line: the warning symbol and the message in the
// error colour, wrapped to at most three lines, the last cut at its tail.
class PodcastErrorLine : public QWidget {
public:
    static constexpr int kMaxLines = 3;
    static constexpr int kSymbolSize = 12;
    static constexpr int kSpacing = 4;

    explicit PodcastErrorLine(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    static QString symbolName() { return QStringLiteral("exclamationmark.triangle"); }
    // The lines as drawn at the widget's width.
    QStringList shownLines() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesFor(int width) const;
    QString text_;
};

class PodcastDiscoverySection : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kSourceKey = "podcastDiscoverySource";
    // Long enough to read the note of a feed that broke off.
    static constexpr double kFeedCutToastSeconds = 6.0;

    // Starts a subscription from a page: its URL and page token.
    using SubscribeFromPage = std::function<void(const QUrl&, const std::optional<QString>&)>;
    // Builds the web pane of a source; null when pages cannot be shown here
    // (the section then shows a note). Installed by the web pages' library.
    using PaneMaker = std::function<QWidget*(PodcastDiscoverySource, PodcastSubscriptionModel&, SubscribeFromPage,
                                             QWidget* parent)>;

    struct Dependencies {
        PodcastSubscriptionModel::ResolveSource resolveSource;  // empty: the resolver over the app's session
        PodcastSubscriptionTarget* target = nullptr;             // empty: the library's subscriptions
        std::function<void()> showPlaylistSection;               // empty: the window manager's drawer
        std::function<std::optional<QString>()> pasteboardText;  // empty: the clipboard's text
        // A new online playlist of every entry of an M3U address; empty: the
        // library's refresher.
        std::function<QCoro::Task<std::optional<QUuid>>(QUrl)> createOnlinePlaylist;
    };

    // An http(s) link to an .m3u or .m3u8 file, which becomes an online
    // playlist rather than a podcast.
    static std::optional<QUrl> onlinePlaylistLink(const QString& input);

    explicit PodcastDiscoverySection(const AppContext& context, QWidget* parent = nullptr);
    PodcastDiscoverySection(const AppContext& context, Dependencies dependencies, QWidget* parent = nullptr);
    ~PodcastDiscoverySection() override;

    static void setPaneMaker(PaneMaker maker);

    PodcastDiscoverySource source() const;
    void setSource(PodcastDiscoverySource source);
    PodcastSubscriptionModel& model() { return *model_; }
    QLineEdit* linkField() const { return linkField_; }
    QPushButton* subscribeButton() const { return subscribeButton_; }
    PodcastErrorLine* errorLine() const { return errorLine_; }
    // The small turning indicator beside "Loading" while a subscription runs.
    bool isShowingSpinner() const;
    QWidget* currentPane() const;

    // What every successful subscription does.
    void complete(const PodcastSubscriptionCompletion& completion);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void subscribeLink();
    QCoro::Task<> importOnlinePlaylist(QUrl url);
    void subscribe(const QString& input, const std::optional<QString>& pageToken);
    void paste();
    void refresh();
    QWidget* paneFor(PodcastDiscoverySource source);

    AppContext context_;
    Dependencies dependencies_;
    std::unique_ptr<PodcastLibrary> podcasts_;
    std::unique_ptr<PodcastSubscriptionTarget> ownTarget_;
    std::unique_ptr<RemotePlaylistRefresher> refresher_;
    bool importingPlaylist_ = false;
    std::optional<QString> playlistError_;
    std::unique_ptr<PodcastSubscriptionModel> model_;
    QButtonGroup* sources_ = nullptr;
    QStackedWidget* panes_ = nullptr;
    QWidget* applePane_ = nullptr;
    QWidget* rssComPane_ = nullptr;
    QWidget* linkPane_ = nullptr;
    QLineEdit* linkField_ = nullptr;
    QPushButton* subscribeButton_ = nullptr;
    PodcastErrorLine* errorLine_ = nullptr;
    ButtonSpinner* spinner_ = nullptr;  // turns on the subscribe button while subscribing
};

void registerPodcastDiscoverySection();

}  // namespace corvanel
