#pragma once

#include <QString>
#include <optional>

namespace corvanel {

// The privacy policy and the terms of use are the "Privacy" and "Terms of use"
// sections of the project's README, which `cmake --install` puts under
// <prefix>/share/doc/kavio beside the programs in <prefix>/bin.
namespace PageLinks {

inline constexpr char kPrivacyHeading[] = "Privacy";
inline constexpr char kTermsOfUseHeading[] = "Terms of use";

// Where an installed Kavio whose program lies in `executableDirectory` keeps its README.
QString installedReadmePath(const QString& executableDirectory);
// The README of the source tree this build came from.
QString sourceTreeReadmePath();
// The README to read: the installed one, else the source tree's (a build run
// where it was made); when neither exists, the installed one's path, which
// says where it should be.
QString readmePath(const QString& executableDirectory, const QString& sourceTreeReadme = sourceTreeReadmePath());
// The body of the level-two section `heading` of `markdown`: its paragraphs,
// each one's lines joined by spaces, separated by a blank line; nothing when
// the heading is absent or the section empty.
std::optional<QString> markdownSection(const QString& markdown, const QString& heading);

}  // namespace PageLinks
}  // namespace corvanel
