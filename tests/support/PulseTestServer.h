#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace corvanel::test {

// A private PulseAudio server with two null sinks, "one" ("One", the
// default) and "two" ("Two"), on a socket in a temporary folder. PULSE_SERVER
// points at it while this object lives.
class PulseTestServer {
public:
    PulseTestServer();
    ~PulseTestServer();
    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;

    // False when the server could not be started (no pulseaudio installed).
    bool isRunning() const { return running_; }
    // Runs pactl against the server; true when it succeeded. `output`, when
    // given, receives what it printed.
    bool pactl(const QStringList& arguments, QString* output = nullptr);
    // Ends the server.
    void stop();

private:
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray savedServer_;
    bool hadServer_ = false;
    bool running_ = false;
};

}  // namespace corvanel::test
