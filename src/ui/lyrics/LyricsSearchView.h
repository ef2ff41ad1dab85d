#pragma once

#include "lyrics/Lyrics.h"
#include "platform/dispatch/Cancellation.h"
#include "ui/kit/AppContext.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace corvanel {

class LyricsManager;
class LyricsActionButton;
class LyricsCandidateRow;
class Track;

// The sheet that searches the online lyrics providers again with the user's
// own title and artist and hands the picked candidate to `onApply`. A search
// still running when the sheet closes is cancelled and never reaches it.
class LyricsSearchView : public QDialog {
    Q_OBJECT
public:
    static constexpr int kLimit = 8;
    enum class SearchField { title, artist };

    LyricsSearchView(const AppContext& context, std::shared_ptr<Track> track, LyricsManager* lyrics,
                     std::function<void(const Lyrics&)> onApply, QWidget* parent = nullptr);
    ~LyricsSearchView() override;

    bool canSearch() const;
    void runSearch();
    void submitSearch();

    QString searchTitle() const;
    QString searchArtist() const;
    bool isSearching() const { return isSearching_; }
    bool didSearch() const { return didSearch_; }
    const QList<Lyrics>& candidates() const { return candidates_; }
    QList<LyricsCandidateRow*> rows() const;
    bool isNotFoundShown() const;
    // The notice shown when a search brought no candidates.
    QString notFoundText() const;
    QLineEdit* titleField() const { return titleField_; }
    QLineEdit* artistField() const { return artistField_; }
    LyricsActionButton* searchButton() const { return searchButton_; }

private:
    void updateState();
    void rebuildList();

    AppContext context_;
    std::shared_ptr<Track> track_;
    QPointer<LyricsManager> lyrics_;
    std::function<void(const Lyrics&)> onApply_;
    QList<Lyrics> candidates_;
    bool isSearching_ = false;
    bool didSearch_ = false;
    CancellationToken token_;
    QLineEdit* titleField_ = nullptr;
    QLineEdit* artistField_ = nullptr;
    LyricsActionButton* searchButton_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QLabel* notFound_ = nullptr;
};

}  // namespace corvanel
