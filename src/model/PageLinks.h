#pragma once

#include <QUrl>

namespace corvanel {

// The privacy policy and the terms of use that the about pane opens: the
// "Privacy" and "Terms of use" sections of the project's README.
const QUrl& privacyPolicyURL();
const QUrl& termsOfUseURL();

}  // namespace corvanel
