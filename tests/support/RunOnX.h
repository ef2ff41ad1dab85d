#pragma once

#include <QString>

namespace corvanel::test {

// Runs the one test `name` ("Suite.Test") of this test program again, in a
// process of its own on the X server (CORVANEL_TEST_QPA=xcb), for what only
// a real display shows, and expects it to pass there. Skips when the tests
// have no X server, or when this process already is that run.
void expectPassesOnX(const QString& name);

}  // namespace corvanel::test
