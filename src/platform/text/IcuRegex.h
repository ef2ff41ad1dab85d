#pragma once
// A compiled ICU regular expression over QString text. Compiled once and
// shared read-only between threads; every search makes its own matcher.

#include <QList>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class IcuRegex {
public:
    enum Flag : unsigned { None = 0, CaseInsensitive = 1 };

    explicit IcuRegex(const QString& pattern, unsigned flags = None);
    ~IcuRegex();
    IcuRegex(const IcuRegex&) = delete;
    IcuRegex& operator=(const IcuRegex&) = delete;

    bool isValid() const;

    // One match: UTF-16 offsets of the whole match and of each group
    // (start -1 for a group that took no part).
    struct Match {
        qsizetype start = -1;
        qsizetype end = -1;
        QList<std::pair<qsizetype, qsizetype>> groups;  // groups[0] is group 1
        bool hasGroup(int n) const { return n >= 1 && n <= groups.size() && groups[n - 1].first >= 0; }
        QStringView group(QStringView text, int n) const {
            return hasGroup(n) ? text.sliced(groups[n - 1].first, groups[n - 1].second - groups[n - 1].first)
                               : QStringView();
        }
    };

    // Calls `onMatch` for every match in [from, to) of `text`, in order;
    // returning false stops the search. An invalid pattern finds nothing.
    void forEachMatch(QStringView text, const std::function<bool(const Match&)>& onMatch, qsizetype from = 0,
                      qsizetype to = -1) const;
    QList<Match> findAll(QStringView text) const;
    // First match starting at or after `from`.
    std::optional<Match> findFirst(QStringView text, qsizetype from = 0) const;
    // The text with every match replaced by what `replacement` returns for it
    // (the same text, unchanged, when nothing matches).
    QString replaceEach(const QString& text, const std::function<QString(const Match&)>& replacement) const;
    // The text with every match removed.
    QString removeAll(const QString& text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvanel
