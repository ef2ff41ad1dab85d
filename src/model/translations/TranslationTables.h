#pragma once

#include "model/SupportedLanguage.h"

#include <QHash>
#include <QString>
#include <span>

namespace corvanel::translations {

struct TranslationPair {
    const char* key;   // ASCII
    const char* text;  // UTF-8
};

// The static (key, text) lists, one per language; each holds every key once.
std::span<const TranslationPair> simplifiedChinese();
std::span<const TranslationPair> traditionalChinese();
std::span<const TranslationPair> japanese();
std::span<const TranslationPair> english();
std::span<const TranslationPair> korean();
std::span<const TranslationPair> german();
std::span<const TranslationPair> french();
std::span<const TranslationPair> spanish();
std::span<const TranslationPair> portuguese();
std::span<const TranslationPair> arabic();

std::span<const TranslationPair> pairs(SupportedLanguage language);

// The language's key-to-text table, built from its list on first use (from
// any thread) and shared by every reader afterwards.
const QHash<QString, QString>& table(SupportedLanguage language);

}  // namespace corvanel::translations
