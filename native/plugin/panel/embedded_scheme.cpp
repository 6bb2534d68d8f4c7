// Writing and reading the panel's scheme document.
#include "panel/embedded_scheme.h"

#include "panel/panel_json.h"
#include "studio/settings/fail.h"
#include "studio/settings/model.h"

#include <nlohmann/json.hpp>

namespace orvane {

std::string serializeEmbeddedScheme(const StudioSnapshot& snapshot, const std::string& name,
                                    const Association& association, const std::string& savedAt) {
    Model model;
    // Both blocks go through their checks before any JSON is built, so a rejected snapshot throws
    // without yielding a partial document.
    model.restore(snapshot.scheme);
    validateStudioExtra(snapshot.extra);
    nlohmann::json document = nlohmann::json::object();
    document["product"] = kEmbeddedProduct;
    document["schema"] = 1;
    // The serializers return text; parsing it back nests real objects here instead of one escaped
    // string.
    document["native"] = nlohmann::json::parse(serialize(model, name, association, savedAt));
    document["extra"] = nlohmann::json::parse(serializeStudioExtra(snapshot.extra));
    return document.dump(2);
}

StudioSnapshot decodeEmbeddedScheme(std::string_view text) {
    // Checked before parsing; exactly 1048576 bytes still passes.
    if (text.empty() || text.size() > kEmbeddedSchemeMaxBytes)
        fail("方案为空或超过1MiB");
    const nlohmann::json value = strictParse(text);
    // The object test must come first, because value() throws on arrays and scalars. A missing or
    // different product selects the plain native reader.
    if (!value.is_object() || value.value("product", std::string()) != kEmbeddedProduct)
        return {decode(text), studioDefaults()};

    fields(value, {"product", "schema", "native", "extra"});
    if (value.size() != 4)
        fail("内嵌方案版本无效");
    if (integer(value.at("schema"), 1) != 1)
        fail("内嵌方案版本无效");
    // Each block is dumped back to text, so the native one takes the same decode() as a plain
    // scheme.
    return {decode(value.at("native").dump()), decodeStudioExtra(value.at("extra").dump())};
}

} // namespace orvane
