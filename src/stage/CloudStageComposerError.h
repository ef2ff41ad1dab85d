/*
 * Defines an exception with three kinds of failure, built through the static factories because the
 * constructor is private. Only invalidResponse() takes a description; the other two leave it
 * empty, so handlers should branch on kind(). Equality compares kind and description.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace corvanel {

// The composer's own failures; none carries text for the user.
class CloudStageComposerError : public std::exception {
public:
    enum class Kind { invalidResponse, emptyResponse, emptyComposition };
    static CloudStageComposerError invalidResponse(const QString& description) { return {Kind::invalidResponse, description}; }
    static CloudStageComposerError emptyResponse() { return {Kind::emptyResponse, {}}; }
    static CloudStageComposerError emptyComposition() { return {Kind::emptyComposition, {}}; }

    Kind kind() const { return kind_; }
    const QString& description() const { return description_; }
    const char* what() const noexcept override;
    friend bool operator==(const CloudStageComposerError& a, const CloudStageComposerError& b) {
        return a.kind_ == b.kind_ && a.description_ == b.description_;
    }

private:
    CloudStageComposerError(Kind kind, QString description) : kind_(kind), description_(std::move(description)) {}
    Kind kind_;
    QString description_;
    // Mutable so that a const member such as what() may write it; operator== leaves it out.
    mutable QByteArray what_;
};

}  // namespace corvanel
