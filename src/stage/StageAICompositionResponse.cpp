/*
 * Converts a model's reply between JSON and typed values, and builds the text of composer errors.
 * decode walks the sections and, inside each, the layers and accents, extending a path on the way
 * so that an error can name the place. The first failure ends the whole decode, with no partial
 * reply. encode walks the same structure back into JSON. Neither direction checks the meaning of
 * the values, so a section whose end lies before its start passes through.
 */
#include "stage/StageAICompositionResponse.h"

#include "stage/CloudStageComposerError.h"

namespace corvanel {
namespace {

using json::Json;

// Reports a missing key, a null and an unusable number as three different kinds of error. The test
// for the key has to come first, since at throws an exception of its own when the key is absent.
double requiredDouble(const Json& object, const char* key, const QString& path) {
    if (!object.contains(key))
        throw DecodingError(DecodingError::Kind::keyNotFound, json::childPath(path, key), QStringLiteral("missing key"));
    if (object.at(key).is_null())
        throw DecodingError(DecodingError::Kind::valueNotFound, json::childPath(path, key), QStringLiteral("null"));
    const std::optional<double> value = json::optionalNumber(object, key, path);
    if (!value)
        throw DecodingError(DecodingError::Kind::dataCorrupted, json::childPath(path, key),
                            QStringLiteral("number out of range"));
    return *value;
}

}  // namespace

// The text is built on the first call and kept in what_, because the returned pointer must stay
// valid after the call. It lives as long as the error object does. Only invalidResponse includes
// the description.
const char* CloudStageComposerError::what() const noexcept {
    if (what_.isEmpty()) {
        switch (kind_) {
            case Kind::invalidResponse:
                what_ = "invalidResponse: " + description_.toUtf8();
                break;
            case Kind::emptyResponse:
                what_ = "emptyResponse";
                break;
            case Kind::emptyComposition:
                what_ = "emptyComposition";
                break;
        }
    }
    return what_.constData();
}

StageAICompositionResponse StageAICompositionResponse::decode(const Json& value) {
    const QString root;
    json::expectObject(value, root);
    StageAICompositionResponse reply;
    reply.styleID = json::optionalString(value, "styleID", root);
    const Json& sections = json::requiredArray(value, "sections", root);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // The path holds the section's index and is passed to each check below, so an error points
        // at the section it came from.
        const QString path = json::indexPath(QStringLiteral("sections"), i);
        const Json& s = sections[i];
        json::expectObject(s, path);
        Section section;
        section.start = requiredDouble(s, "start", path);
        section.end = requiredDouble(s, "end", path);
        section.kind = json::requiredString(s, "kind", path);
        section.palettePrimary = json::optionalString(s, "palettePrimary", path);
        section.paletteSecondary = json::optionalString(s, "paletteSecondary", path);
        section.intensity = json::optionalNumber(s, "intensity", path);
        // An absent list and an empty one stay distinct: without the array layers remains unset,
        // while an empty array gives an empty list, which encode writes out again.
        if (const Json* layers = json::optionalArray(s, "layers", path)) {
            section.layers.emplace();
            for (std::size_t j = 0; j < layers->size(); ++j) {
                const QString p = json::indexPath(json::childPath(path, "layers"), j);
                const Json& l = (*layers)[j];
                json::expectObject(l, p);
                Layer layer;
                layer.primitive = json::requiredString(l, "primitive", p);
                if (const Json* params = json::optionalObject(l, "params", p)) {
                    layer.params.emplace();
                    // Parameter names are not checked here, but each value must be a number. A
                    // null value therefore fails the reply, although params itself may be null.
                    for (auto it = params->begin(); it != params->end(); ++it)
                        layer.params->insert(QString::fromStdString(it.key()),
                                             requiredDouble(*params, it.key().c_str(), json::childPath(p, "params")));
                }
                section.layers->append(layer);
            }
        }
        if (const Json* accents = json::optionalArray(s, "accents", path)) {
            section.accents.emplace();
            for (std::size_t j = 0; j < accents->size(); ++j) {
                const QString p = json::indexPath(json::childPath(path, "accents"), j);
                const Json& a = (*accents)[j];
                json::expectObject(a, p);
                // Braced initializers are evaluated from left to right, so with several bad fields
                // the time is reported before the kind, and the kind before the strength.
                section.accents->append(Accent{requiredDouble(a, "time", p), json::requiredString(a, "kind", p),
                                               json::optionalNumber(a, "strength", p)});
            }
        }
        reply.sections.append(section);
    }
    return reply;
}

// Optional values that are unset are left out rather than written as null; decode reads both as
// absent.
Json StageAICompositionResponse::encode() const {
    // Starting from an explicit array matters when there are no sections: a default Json is null,
    // and without a push_back it would stay null instead of becoming [].
    Json sectionsJson = Json::array();
    for (const Section& s : sections) {
        Json o = {{"start", s.start}, {"end", s.end}, {"kind", s.kind.toStdString()}};
        if (s.palettePrimary)
            o["palettePrimary"] = s.palettePrimary->toStdString();
        if (s.paletteSecondary)
            o["paletteSecondary"] = s.paletteSecondary->toStdString();
        if (s.intensity)
            o["intensity"] = *s.intensity;
        if (s.layers) {
            Json layers = Json::array();
            for (const Layer& l : *s.layers) {
                // The double braces make this an object with one key. With a single pair, the two
                // strings would become an array of two elements.
                Json lo = {{"primitive", l.primitive.toStdString()}};
                if (l.params) {
                    // As with the arrays, the explicit object lets an empty parameter map come out
                    // as {} and not as null.
                    Json params = Json::object();
                    for (auto it = l.params->cbegin(); it != l.params->cend(); ++it)
                        params[it.key().toStdString()] = it.value();
                    lo["params"] = params;
                }
                layers.push_back(lo);
            }
            o["layers"] = layers;
        }
        if (s.accents) {
            Json accents = Json::array();
            for (const Accent& a : *s.accents) {
                Json ao = {{"time", a.time}, {"kind", a.kind.toStdString()}};
                if (a.strength)
                    ao["strength"] = *a.strength;
                accents.push_back(ao);
            }
            o["accents"] = accents;
        }
        sectionsJson.push_back(o);
    }
    Json reply = Json::object();
    if (styleID)
        reply["styleID"] = styleID->toStdString();
    // Written even when the list is empty, because decode requires this key.
    reply["sections"] = sectionsJson;
    return reply;
}

}  // namespace corvanel
