/*
 * Streams answers from a chat server on this computer, behind one process-wide model that can be
 * replaced. The base address and model name are read from the user defaults at each call and not
 * kept in the model. Availability is judged from these two settings alone, and a response started
 * with unusable settings fails through its stream.
 */
#include "ai/SystemLanguageModel.h"

#include "ai/AIError.h"
#include "ai/CloudAIConfiguration.h"
#include "ai/OpenAICompatibleTransport.h"
#include "model/FeatureStringKey.h"
#include "model/LocalizationManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/WebURL.h"

#include <QUrl>

namespace corvanel {
namespace {

// Hands out the owning pointer itself, so shared() can fill it on first use and setShared() can
// replace it.
std::unique_ptr<SystemLanguageModel>& installedModel() {
    static std::unique_ptr<SystemLanguageModel> model;
    return model;
}

// Settings of Preferences, kept beside the others in the user defaults.
QString baseURLSetting() {
    return CloudAIConfiguration::normalizedBaseURL(
        UserDefaults::standard().stringValue(SystemLanguageModel::baseURLKey(), QString()));
}

QString modelNameSetting() {
    return UserDefaults::standard().stringValue(SystemLanguageModel::modelNameKey(), QString()).trimmed();
}

// Strict parsing refuses malformed text, where the tolerant mode would try to repair it.
bool isLoopbackHttpURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return isWebURL(url) && isLoopbackHost(url.host());
}

}  // namespace

// Creates the default when the holder is empty, which is also the case after setShared(nullptr).
// The reference holds until setShared() destroys the model behind it, so fetch it anew for each
// use.
SystemLanguageModel& SystemLanguageModel::shared() {
    auto& model = installedModel();
    if (!model)
        model = std::make_unique<LocalServerLanguageModel>();
    return *model;
}

void SystemLanguageModel::setShared(std::unique_ptr<SystemLanguageModel> model) { installedModel() = std::move(model); }

SystemLanguageModel::Availability LocalServerLanguageModel::availability() const {
    const QString base = baseURLSetting();
    const QString name = modelNameSetting();
    // Missing settings are told first, so an empty address is reported as not configured and not
    // as a server elsewhere.
    if (base.isEmpty() || name.isEmpty())
        return Availability::notConfigured;
    // Only a server on this computer is on-device.
    if (!isLoopbackHttpURL(base))
        return Availability::deviceNotEligible;
    return Availability::available;
}

AsyncStream<QString> LocalServerLanguageModel::streamResponse(const QString& instructions, const QString& prompt,
                                                              const GenerationOptions& options) {
    const QString base = baseURLSetting();
    json::Json messages = json::Json::array();
    // Empty instructions send no system message at all.
    if (!instructions.isEmpty())
        messages.push_back({{"role", "system"}, {"content", instructions.toStdString()}});
    messages.push_back({{"role", "user"}, {"content", prompt.toStdString()}});
    const json::Json body = OpenAICompatibleTransport::chatCompletionsBody(
        modelNameSetting(), std::move(messages), options.temperature, options.maximumResponseTokens, false, true);
    // Judged now and captured by value with the address and body, so the run works from the
    // settings as they were at this call, even if they change later.
    const bool usable = availability() == Availability::available;
    return cloud::makeSnapshotStream(
        [base, body, usable](QString, StreamAccumulator& reply, std::function<void()> onChange,
                             CancellationToken token) -> QCoro::Task<QString> {
            // Thrown inside the run, so the caller gets a stream that fails and needs no second
            // path for errors.
            if (!usable)
                throw AIError::invalidResponse(LocalizationManager::shared().localizedString(
                    FeatureStringKey::aiSettingsErrorInvalidBaseURL));
            HttpStreamRequest request = cloud::prepareRequest(base, QStringLiteral("/chat/completions"), {}, body);
            return OpenAICompatibleTransport::readChatCompletionsStream(std::move(request), reply, std::move(onChange),
                                                                        token);
        },
        [] { return QString(); });
}

}  // namespace corvanel
