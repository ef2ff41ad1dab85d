#pragma once

#include <QString>

namespace corvanel {

// A playback failure, as every backend reports it. The text of loadFailed and
// audioFileError is a short description written by the backend (the media
// player's reasons already in the interface's language); it is shown and
// logged as it is.
class AudioError {
public:
    enum class Case { loadFailed, audioFileError, fileNotFound, unsupportedFormat, decodeFailed, invalidURL, engineNotRunning };

    static AudioError loadFailed(QString text) { return AudioError(Case::loadFailed, std::move(text)); }
    static AudioError audioFileError(QString text) { return AudioError(Case::audioFileError, std::move(text)); }
    static AudioError fileNotFound() { return AudioError(Case::fileNotFound); }
    static AudioError unsupportedFormat() { return AudioError(Case::unsupportedFormat); }
    static AudioError decodeFailed() { return AudioError(Case::decodeFailed); }
    static AudioError invalidURL() { return AudioError(Case::invalidURL); }
    static AudioError engineNotRunning() { return AudioError(Case::engineNotRunning); }

    Case kind() const { return case_; }
    // The text of loadFailed and audioFileError; empty for the other cases.
    const QString& text() const { return text_; }
    bool hasText() const { return case_ == Case::loadFailed || case_ == Case::audioFileError; }

    // "loadFailed", "fileNotFound", ...
    QString caseName() const;
    // The form printed after " error: ": loadFailed("No file loaded"), fileNotFound.
    QString description() const;

    // Same case and, for the two text cases, the same text.
    bool operator==(const AudioError& other) const { return case_ == other.case_ && text_ == other.text_; }

private:
    explicit AudioError(Case c, QString text = QString()) : case_(c), text_(std::move(text)) {}

    Case case_;
    QString text_;
};

}  // namespace corvanel
