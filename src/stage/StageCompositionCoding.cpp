/*
 * Converts a composition to JSON and back, walking the same tree both ways: composition, sections,
 * then layers with their params and bindings, and accents. Decoding is all or nothing: a
 * DecodingError from any level passes straight up to the caller, and no partial composition comes
 * back. The path handed down from level to level lets the error name the field at fault. Decoding
 * checks shape and type, but not ranges, colours or the order of sections, so its result still has
 * to be normalised.
 */
#include "stage/StageCompositionCoding.h"

namespace corvanel {
namespace {

using json::Json;

// Rules out a missing key and a null before converting, so that an empty result from
// optionalNumber can be reported as a number out of range.
double requiredNumber(const Json& object, const char* key, const QString& path) {
    if (!object.contains(key))
        throw DecodingError(DecodingError::Kind::keyNotFound, json::childPath(path, key), QStringLiteral("missing key"));
    if (object.at(key).is_null())
        throw DecodingError(DecodingError::Kind::valueNotFound, json::childPath(path, key), QStringLiteral("null"));
    const std::optional<double> number = json::optionalNumber(object, key, path);
    if (!number)
        throw DecodingError(DecodingError::Kind::dataCorrupted, json::childPath(path, key),
                            QStringLiteral("number out of range"));
    return *number;
}

// E can't be deduced from the arguments, so callers name the enumeration they expect.
template <class E>
E requiredCase(const Json& object, const char* key, const QString& path) {
    const QString text = json::requiredString(object, key, path);
    const std::optional<E> value = fromRawValue<E>(text);
    if (!value)
        throw DecodingError(DecodingError::Kind::dataCorrupted, json::childPath(path, key),
                            QStringLiteral("unknown value"));
    return *value;
}

StageCompositionLayer decodeLayer(const Json& v, const QString& path) {
    json::expectObject(v, path);
    StageCompositionLayer layer;
    layer.primitive = requiredCase<StagePrimitive>(v, "primitive", path);
    const Json& params = json::requiredObject(v, "params", path);
    // Names are free here: whatever the file holds is kept as long as its value is a number. Names
    // the primitive doesn't know are dropped later, when the layer is normalised.
    for (auto it = params.begin(); it != params.end(); ++it) {
        const QString name = QString::fromStdString(it.key());
        // Looks the value up again by its name, which gives params the same null and range checks
        // as the fixed fields.
        layer.params.insert(name, requiredNumber(params, it.key().c_str(), json::childPath(path, "params")));
    }
    const Json& bindings = json::requiredArray(v, "bindings", path);
    const QString bindingsPath = json::childPath(path, "bindings");
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const QString p = json::indexPath(bindingsPath, i);
        const Json& b = bindings[i];
        json::expectObject(b, p);
        // A braced list is evaluated from left to right, so the fields are read in the order
        // written and the first bad one decides which error is thrown.
        layer.bindings.append(StageSignalBinding{json::requiredString(b, "slot", p),
                                                 requiredCase<StageSignalSource>(b, "source", p),
                                                 requiredNumber(b, "gain", p), requiredNumber(b, "smoothing", p)});
    }
    return layer;
}

StageCompositionSection decodeSection(const Json& v, const QString& path) {
    json::expectObject(v, path);
    StageCompositionSection s;
    s.start = requiredNumber(v, "start", path);
    s.end = requiredNumber(v, "end", path);
    s.kind = requiredCase<StageSectionKind>(v, "kind", path);
    const Json& palette = json::requiredObject(v, "palette", path);
    const QString palettePath = json::childPath(path, "palette");
    s.palette = {json::requiredString(palette, "primaryHex", palettePath),
                 json::requiredString(palette, "secondaryHex", palettePath)};
    s.intensity = requiredNumber(v, "intensity", path);
    const Json& layers = json::requiredArray(v, "layers", path);
    for (std::size_t i = 0; i < layers.size(); ++i)
        s.layers.append(decodeLayer(layers[i], json::indexPath(json::childPath(path, "layers"), i)));
    const Json& accents = json::requiredArray(v, "accents", path);
    const QString accentsPath = json::childPath(path, "accents");
    for (std::size_t i = 0; i < accents.size(); ++i) {
        const QString p = json::indexPath(accentsPath, i);
        json::expectObject(accents[i], p);
        s.accents.append(StageAccent{requiredNumber(accents[i], "time", p),
                                     requiredCase<StageAccentKind>(accents[i], "kind", p),
                                     requiredNumber(accents[i], "strength", p)});
    }
    return s;
}

std::string utf8(const QString& text) { return text.toStdString(); }

// Works for each enumeration used below; requiredCase turns the same text back into the value.
std::string raw(auto value) { return rawValue(value).toStdString(); }

}  // namespace

StageComposition decodeStageComposition(const Json& value) {
    const QString path;
    json::expectObject(value, path);
    StageComposition c;
    c.version = json::requiredInt64(value, "version", path);
    c.styleID = json::requiredString(value, "styleID", path);
    const Json& sections = json::requiredArray(value, "sections", path);
    for (std::size_t i = 0; i < sections.size(); ++i)
        c.sections.append(decodeSection(sections[i], json::indexPath(QStringLiteral("sections"), i)));
    return c;
}

Json encodeStageComposition(const StageComposition& c) {
    // Lists and params start as an explicit array or object, because a default Json is null: a
    // section without accents must still be written as [].
    Json sections = Json::array();
    for (const StageCompositionSection& s : c.sections) {
        Json layers = Json::array();
        for (const StageCompositionLayer& l : s.layers) {
            Json params = Json::object();
            for (auto it = l.params.cbegin(); it != l.params.cend(); ++it)
                params[utf8(it.key())] = it.value();
            Json bindings = Json::array();
            // A braced list made only of pairs that begin with a string becomes a JSON object, so
            // each push adds one object with four keys. The layers, accents, sections and palette
            // below rely on the same rule.
            for (const StageSignalBinding& b : l.bindings)
                bindings.push_back(
                    {{"slot", utf8(b.slot)}, {"source", raw(b.source)}, {"gain", b.gain}, {"smoothing", b.smoothing}});
            layers.push_back({{"primitive", raw(l.primitive)}, {"params", params}, {"bindings", bindings}});
        }
        Json accents = Json::array();
        for (const StageAccent& a : s.accents)
            accents.push_back({{"time", a.time}, {"kind", raw(a.kind)}, {"strength", a.strength}});
        sections.push_back({{"start", s.start},
                            {"end", s.end},
                            {"kind", raw(s.kind)},
                            {"palette", {{"primaryHex", utf8(s.palette.primaryHex)}, {"secondaryHex", utf8(s.palette.secondaryHex)}}},
                            {"intensity", s.intensity},
                            {"layers", layers},
                            {"accents", accents}});
    }
    return {{"version", c.version}, {"styleID", utf8(c.styleID)}, {"sections", sections}};
}

QByteArray stageCompositionJSON(const StageComposition& c) {
    // An indent of -1 puts everything on one line, and the replace handler swaps invalid UTF-8 for
    // a replacement character instead of throwing. A number that isn't finite would be dumped as
    // null, which requiredNumber refuses on the way back, so normalise before calling this.
    return QByteArray::fromStdString(encodeStageComposition(c).dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace corvanel
