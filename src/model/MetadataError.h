#pragma once

#include <QString>

namespace corvanel {

// Why metadata extraction failed. Callers report it in their own words.
struct MetadataError {
    enum class Code { extractionFailed, fileNotFound, invalidURL, unsupportedFormat };

    Code code = Code::extractionFailed;
    QString reason;  // extractionFailed only ("Invalid duration")

    static MetadataError extractionFailed(const QString& reason) { return {Code::extractionFailed, reason}; }
    static MetadataError fileNotFound() { return {Code::fileNotFound, {}}; }
    static MetadataError invalidURL() { return {Code::invalidURL, {}}; }
    static MetadataError unsupportedFormat() { return {Code::unsupportedFormat, {}}; }

    // For logs: "extractionFailed(Invalid duration)", "fileNotFound"...
    QString debugDescription() const;

    bool operator==(const MetadataError&) const = default;
};

}  // namespace corvanel
