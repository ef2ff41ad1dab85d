// kavio-speech-check: loads an imported speech model in a process of its own,
// so that a model that crashes the runtime cannot take the player with it.
//   kavio-speech-check verify <runtime folder> <tdnn|whisper> <model> <decoder|-> <tokens>
//     exit 0 when the model loads and decodes one second of audio.
//   kavio-speech-check print-config <runtime folder> <tdnn|whisper> <model> <decoder|-> <tokens> <threads> <feature dim>
//     creates the recognizer with debug output, which prints its configuration.
#include "platform/speech/SherpaOnnxRuntime.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <vector>

using namespace corvanel;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 7)
        return 2;
    QString why;
    auto runtime = SherpaOnnxRuntime::load(args[2], &why);
    if (!runtime) {
        std::fprintf(stderr, "unavailable: %s\n", qPrintable(why));
        return 3;
    }
    SherpaOnnxRuntime::RecognizerConfig config;
    config.kind = args[3] == QStringLiteral("whisper") ? SherpaOnnxRuntime::RecognizerConfig::Kind::whisper
                                                       : SherpaOnnxRuntime::RecognizerConfig::Kind::tdnn;
    config.model = args[4];
    config.decoder = args[5] == QStringLiteral("-") ? QString() : args[5];
    config.tokens = args[6];
    if (config.kind == SherpaOnnxRuntime::RecognizerConfig::Kind::tdnn)
        config.featureDim = 23;
    if (args[1] == QStringLiteral("print-config") && args.size() >= 9) {
        config.threads = args[7].toInt();
        config.featureDim = args[8].toInt();
        config.debug = true;
        return runtime->makeRecognizer(config) ? 0 : 4;
    }
    if (args[1] != QStringLiteral("verify"))
        return 2;
    auto recognizer = runtime->makeRecognizer(config);
    if (!recognizer)
        return 4;
    const std::vector<float> second(16000, 0.0f);
    recognizer->decode(second.data(), second.size());
    return 0;
}
