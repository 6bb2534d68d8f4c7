/*
 * Replaces PRelu nodes in a serialized ONNX model with plain arithmetic nodes that give the same
 * values, working directly on the protocol buffer bytes. Reader splits a message into fields, and
 * copyFields passes them through unchanged except where a callback writes a substitute.
 * rewriteGraph first collects slopes, names and nodes, then makes a second pass that emits the
 * replacements. A model that does not parse or does not qualify comes back byte for byte as it
 * was. The last function opens a session on the result.
 */
#include "face/ort/slope_rewrite.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::ort {
namespace {

// Protocol buffer wire types and the field numbers of the ONNX messages read here.
constexpr std::uint32_t kVarint = 0, kFixed64 = 1, kLength = 2, kFixed32 = 5;
// These numbers are matched together with the wire type, since a field with the expected number
// but another wire type is not the field meant here.
constexpr std::uint32_t kModelGraph = 7, kModelOpset = 8;
constexpr std::uint32_t kOpsetDomain = 1, kOpsetVersion = 2;
constexpr std::uint32_t kGraphNode = 1, kGraphInitializer = 5;
constexpr std::uint32_t kNodeInput = 1, kNodeOutput = 2, kNodeName = 3, kNodeOpType = 4, kNodeAttribute = 5,
                        kNodeDomain = 7;
constexpr std::uint32_t kTensorDataType = 2, kTensorFloatData = 4, kTensorName = 8,
                        kTensorRawData = 9, kTensorDataLocation = 14;
constexpr std::uint64_t kFloatType = 1;
constexpr std::int64_t kMinimumOpset = 8; // Max and Mul with broadcasting

using Bytes = std::span<const std::uint8_t>;

// One field of a message. Both spans point into the message's own bytes, so a Field is valid only
// as long as that buffer.
struct Field {
    std::uint32_t number = 0;
    std::uint32_t wire = 0;
    std::uint64_t value = 0; // varint fields
    Bytes payload;           // length-delimited and fixed-size fields
    Bytes whole;             // key and payload as they stand in the message
};

// Reads one message's fields in order; stops (ok() false) at anything malformed.
class Reader {
public:
    explicit Reader(Bytes bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}
    bool ok() const noexcept { return ok_; }

    // Gives false both at the end of the message and at malformed bytes, so a caller has to ask
    // ok() after its loop to tell the two apart.
    bool next(Field& field) {
        if (!ok_ || at_ == end_)
            return false;
        const std::uint8_t* start = at_;
        std::uint64_t key = 0;
        // The key holds the field number above three bits of wire type: 0x3a is 58, which is field
        // 7 with wire type 2, the model's graph. Number 0 and numbers above 2^29 - 1 are not
        // legal.
        if (!varint(key) || (key >> 3) == 0 || (key >> 3) > 0x1fffffffu)
            return fail();
        field.number = static_cast<std::uint32_t>(key >> 3);
        field.wire = static_cast<std::uint32_t>(key & 7u);
        field.value = 0;
        field.payload = {};
        switch (field.wire) {
        case kVarint:
            if (!varint(field.value))
                return fail();
            break;
        case kFixed64:
        case kFixed32: {
            const std::size_t size = field.wire == kFixed64 ? 8 : 4;
            if (static_cast<std::size_t>(end_ - at_) < size)
                return fail();
            field.payload = {at_, size};
            at_ += size;
            break;
        }
        case kLength: {
            std::uint64_t size = 0;
            // The length is compared in 64 bits with what is left before at_ moves, so a false
            // length cannot carry the reader past the end.
            if (!varint(size) || size > static_cast<std::uint64_t>(end_ - at_))
                return fail();
            field.payload = {at_, static_cast<std::size_t>(size)};
            at_ += size;
            break;
        }
        default:
            return fail(); // groups are not used by ONNX
        }
        field.whole = {start, static_cast<std::size_t>(at_ - start)};
        return true;
    }

private:
    // Reads seven bits per byte, lowest group first, until a byte without the top bit: 0xAC 0x02
    // is 44 + (2 << 7) = 300. It fails when the bytes run out or when ten bytes have passed
    // without a last one.
    bool varint(std::uint64_t& out) {
        out = 0;
        for (int shift = 0; shift < 64 && at_ != end_; shift += 7) {
            const std::uint8_t byte = *at_++;
            out |= static_cast<std::uint64_t>(byte & 0x7fu) << shift;
            if ((byte & 0x80u) == 0)
                return true;
        }
        return false;
    }
    bool fail() {
        ok_ = false;
        return false;
    }

    const std::uint8_t* at_;
    const std::uint8_t* end_;
    bool ok_ = true;
};

std::string_view text(Bytes b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The inverse of Reader::varint. The cast keeps the low eight bits, of which the top one says that
// more follow, so 300 becomes 0xAC 0x02; zero still writes one byte.
void putVarint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80u) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80u));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Writes key, length and payload. The length comes before the content, so a nested message has to
// be complete before it can be written into its parent.
void putLength(std::vector<std::uint8_t>& out, std::uint32_t number, Bytes payload) {
    putVarint(out, (static_cast<std::uint64_t>(number) << 3) | kLength);
    putVarint(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
}

void putText(std::vector<std::uint8_t>& out, std::uint32_t number, std::string_view s) {
    putLength(out, number, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

using Message = std::vector<std::uint8_t>;

// The message's fields copied in order, each as it stands unless `replace` (field, output) writes
// something in its place and answers true. None when the message does not parse.
template <typename Replace>
std::optional<Message> copyFields(Bytes message, Replace&& replace) {
    // Copying whole fields keeps those this code knows nothing about. A callback that answers
    // false must not have written to the output, because the original field is then appended as
    // well. The extra 4096 bytes only spare reallocations when the replacements are longer.
    Message out;
    out.reserve(message.size() + 4096);
    Reader reader(message);
    Field field;
    while (reader.next(field))
        if (!replace(field, out))
            out.insert(out.end(), field.whole.begin(), field.whole.end());
    // Without this test a message that breaks off half way would come back as a shortened copy.
    if (!reader.ok())
        return std::nullopt;
    return out;
}

// Builds a node's message without a domain, which means the default ONNX domain. An empty b leaves
// out the second input, as Relu needs. Input order matters for Sub, which computes a - b.
std::vector<std::uint8_t> node(std::string_view opType, std::string_view name, std::string_view a, std::string_view b,
                               std::string_view output) {
    std::vector<std::uint8_t> out;
    putText(out, kNodeInput, a);
    if (!b.empty())
        putText(out, kNodeInput, b);
    putText(out, kNodeOutput, output);
    putText(out, kNodeName, name);
    putText(out, kNodeOpType, opType);
    return out;
}

// The default-domain opset the model imports, when it names one.
std::optional<std::int64_t> defaultOpset(Bytes model) {
    // An import without a domain field counts as the default one, and if several match, the last
    // one wins. Imports of other operator sets do not count.
    Reader reader(model);
    Field field;
    std::optional<std::int64_t> version;
    while (reader.next(field)) {
        if (field.number != kModelOpset || field.wire != kLength)
            continue;
        Reader opset(field.payload);
        Field f;
        std::string_view domain;
        std::optional<std::int64_t> v;
        while (opset.next(f)) {
            if (f.number == kOpsetDomain && f.wire == kLength)
                domain = text(f.payload);
            else if (f.number == kOpsetVersion && f.wire == kVarint)
                v = static_cast<std::int64_t>(f.value);
        }
        if (opset.ok() && v && (domain.empty() || domain == "ai.onnx"))
            version = v;
    }
    return reader.ok() ? version : std::nullopt;
}

// Where a float initializer's values lie against 1 (none when it is not a plain float tensor).
enum class SlopeSide : std::uint8_t { AtMostOne, AtLeastOne, Mixed };

// Fields may come in any order, so values are gathered as they appear and the type is judged only
// after the loop. The name is handed back even when the tensor turns out not to be usable, since
// the caller still has to avoid it. It points into the tensor's bytes.
std::optional<SlopeSide> slopeSide(Bytes tensor, std::string_view& name) {
    Reader reader(tensor);
    Field field;
    std::uint64_t type = 0;
    bool external = false, any = false, finite = true, atMost = true, atLeast = true;
    // Takes one value into the running verdicts; a single value on the wrong side of 1 rules that
    // side out for the whole tensor.
    const auto check = [&](float v) {
        any = true;
        finite = finite && std::isfinite(v);
        atMost = atMost && v <= 1.0f;
        atLeast = atLeast && v >= 1.0f;
    };
    while (reader.next(field)) {
        if (field.number == kTensorName && field.wire == kLength)
            name = text(field.payload);
        else if (field.number == kTensorDataType && field.wire == kVarint)
            type = field.value;
        else if (field.number == kTensorDataLocation && field.wire == kVarint)
            external = field.value != 0;
        else if ((field.number == kTensorRawData || (field.number == kTensorFloatData && field.wire == kLength)) &&
                 field.wire == kLength) {
            if (field.payload.size() % 4 != 0)
                return std::nullopt;
            for (std::size_t k = 0; k < field.payload.size(); k += 4) {
                float v;
                std::memcpy(&v, field.payload.data() + k, 4); // little-endian, as the format stores it
                check(v);
            }
        } else if (field.number == kTensorFloatData && field.wire == kFixed32) {
            // Unpacked float data arrives as one four-byte field per element, where the packed
            // form above holds many in one payload.
            float v;
            std::memcpy(&v, field.payload.data(), 4);
            check(v);
        }
    }
    // A tensor whose data lies outside the model, or that has no values, gives nothing to judge
    // the slopes by.
    if (!reader.ok() || type != kFloatType || external || !any)
        return std::nullopt;
    if (!finite)
        return SlopeSide::Mixed;
    // Slopes of 0.1 and 0.25 are AtMostOne, 2 and 3 are AtLeastOne, 0.25 and 3 together are Mixed.
    // Slopes that are all exactly 1 satisfy both tests, and either op is then right because the
    // product equals x.
    return atMost ? SlopeSide::AtMostOne : atLeast ? SlopeSide::AtLeastOne : SlopeSide::Mixed;
}

// What the rewrite needs to know of a node, as views into the graph's bytes. Attributes are only
// noted as present, because a replacement would not carry them over.
struct NodeView {
    std::vector<std::string_view> inputs, outputs;
    std::string_view name, opType, domain;
    bool attributes = false;
};

// Inputs and outputs keep their order, and an empty name keeps its place in the list, so positions
// still match the operator's parameters.
std::optional<NodeView> readNode(Bytes bytes) {
    Reader reader(bytes);
    Field field;
    NodeView view;
    while (reader.next(field)) {
        if (field.wire != kLength)
            continue;
        switch (field.number) {
        case kNodeInput:
            view.inputs.push_back(text(field.payload));
            break;
        case kNodeOutput:
            view.outputs.push_back(text(field.payload));
            break;
        case kNodeName:
            view.name = text(field.payload);
            break;
        case kNodeOpType:
            view.opType = text(field.payload);
            break;
        case kNodeDomain:
            view.domain = text(field.payload);
            break;
        case kNodeAttribute:
            view.attributes = true;
            break;
        default:
            break;
        }
    }
    if (!reader.ok())
        return std::nullopt;
    return view;
}

// The graph rewritten, or none when nothing in it changes (or it does not parse).
std::optional<std::vector<std::uint8_t>> rewriteGraph(Bytes graph, std::size_t& replaced) {
    // The keys of slopes are views into the graph, while names holds copies because invented names
    // are added to it. The whole graph is read before anything is written, since a node can stand
    // ahead of the initializer that holds its slopes.
    std::map<std::string_view, SlopeSide> slopes; // float initializers against 1
    std::set<std::string> names;             // every value name, so a new one cannot collide
    std::vector<std::optional<NodeView>> nodes;
    {
        Reader reader(graph);
        Field field;
        while (reader.next(field)) {
            if (field.wire != kLength)
                continue;
            if (field.number == kGraphInitializer) {
                std::string_view name;
                const std::optional<SlopeSide> side = slopeSide(field.payload, name);
                names.emplace(name);
                if (side)
                    slopes[name] = *side;
            } else if (field.number == kGraphNode) {
                // One entry is added per node field, including nodes that will stay as they are,
                // because the second pass finds its node by position.
                nodes.push_back(readNode(field.payload));
                if (!nodes.back())
                    return std::nullopt;
                for (const auto list : {&nodes.back()->inputs, &nodes.back()->outputs})
                    for (const std::string_view n : *list)
                        names.emplace(n);
            }
        }
        if (!reader.ok())
            return std::nullopt;
    }
    // The op that picks PRelu's value out of x and x * slope, when one does for every slope.
    const auto picker = [&](const NodeView& n) -> const char* {
        // Only slopes stored as initializers can be judged; one computed by another node is not in
        // the map, and its PRelu stays.
        const auto slope = n.inputs.size() == 2 ? slopes.find(n.inputs[1]) : slopes.end();
        if (n.opType != "PRelu" || !(n.domain.empty() || n.domain == "ai.onnx") || n.attributes ||
            n.outputs.size() != 1 || n.outputs[0].empty() || n.inputs[0].empty() || slope == slopes.end())
            return nullptr;
        // Three answers: null leaves the node alone, an op name selects the two-node form, and an
        // empty string selects the four-node form for mixed slopes.
        return slope->second == SlopeSide::AtMostOne ? "Max" : slope->second == SlopeSide::AtLeastOne ? "Min" : "";
    };
    std::size_t index = 0, count = 0;
    std::optional<std::vector<std::uint8_t>> out = copyFields(graph, [&](const Field& field, Message& to) {
        if (field.number != kGraphNode || field.wire != kLength)
            return false;
        // The index advances for each node field, under the same condition as in the first pass,
        // and before the early return below; otherwise later nodes would be paired with the wrong
        // view.
        const NodeView& n = *nodes[index++];
        const char* pick = picker(n);
        if (!pick)
            return false;
        const auto fresh = [&](const char* suffix) {
            // The insert both tests the name and reserves it. If "y_slope_product" is taken,
            // "y_slope_product_" is tried next, and so on until one is new.
            std::string name = std::string(n.outputs[0]) + suffix;
            while (!names.insert(name).second)
                name += '_';
            return name;
        };
        const std::string base = n.name.empty() ? std::string(n.outputs[0]) : std::string(n.name);
        // The last node of either form writes to y, the PRelu's own output name, so the nodes that
        // read it need no change. The new nodes stand where the PRelu stood, each after the ones
        // it reads from, which keeps the graph in the order ONNX requires.
        const std::string_view x = n.inputs[0], slope = n.inputs[1], y = n.outputs[0];
        if (*pick) {
            // With slope 0.25, x = -2 gives max(-2, -0.5) = -0.5 and x = 2 gives max(2, 0.5) = 2.
            // With slope 3 the larger product has to lose: min(-2, -6) = -6 and min(2, 6) = 2.
            const std::string product = fresh("_slope_product");
            putLength(to, kGraphNode, node("Mul", base + "_slope_mul", x, slope, product));
            putLength(to, kGraphNode, node(pick, base + "_slope_pick", x, product, y));
        } else {
            // Slopes on both sides of 1: Relu(x) + (x - Relu(x)) * slope, where x - Relu(x) is x
            // or 0 exactly and the sum adds a zero to one of its terms.
            const std::string positive = fresh("_slope_positive"), negative = fresh("_slope_negative"),
                              product = fresh("_slope_product");
            // With slope 3, x = -2 gives positive 0, negative -2, product -6 and sum -6; x = 2
            // gives positive 2, negative 0, product 0 and sum 2.
            putLength(to, kGraphNode, node("Relu", base + "_slope_relu", x, {}, positive));
            putLength(to, kGraphNode, node("Sub", base + "_slope_sub", x, positive, negative));
            putLength(to, kGraphNode, node("Mul", base + "_slope_mul", negative, slope, product));
            putLength(to, kGraphNode, node("Add", base + "_slope_add", positive, product, y));
        }
        ++count;
        return true;
    });
    if (!out || count == 0)
        return std::nullopt;
    // The caller's count is set only when a rewritten graph is returned.
    replaced = count;
    return out;
}

} // namespace

// The result starts as a copy of the input with nothing replaced, so each early return hands back
// the model unchanged.
RewrittenModel rewriteParametricRelu(std::span<const std::byte> model) {
    RewrittenModel result;
    result.bytes.assign(model.begin(), model.end());
    const Bytes bytes{reinterpret_cast<const std::uint8_t*>(model.data()), model.size()};
    const std::optional<std::int64_t> opset = defaultOpset(bytes);
    if (!opset || *opset < kMinimumOpset)
        return result;
    std::size_t replaced = 0, graphs = 0;
    const std::optional<std::vector<std::uint8_t>> out = copyFields(bytes, [&](const Field& field, Message& to) {
        if (field.number != kModelGraph || field.wire != kLength)
            return false;
        ++graphs;
        const std::optional<std::vector<std::uint8_t>> graph = rewriteGraph(field.payload, replaced);
        if (graph)
            putLength(to, kModelGraph, *graph);
        // Answering false when the graph was not rewritten makes copyFields keep the original
        // graph field.
        return graph.has_value();
    });
    // Protocol buffer parsers merge a graph field that occurs twice, so nodes and slopes could be
    // split between the parts. Such a model is left as it is, because each part was judged alone.
    if (!out || graphs != 1 || replaced == 0)
        return result;
    result.bytes.resize(out->size());
    std::memcpy(result.bytes.data(), out->data(), out->size());
    result.replaced = replaced;
    return result;
}

RewrittenModel readRewrittenModel(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("model_unreadable");
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("model_unreadable");
    // The span only borrows raw, but the result holds its own bytes, so nothing refers to raw
    // after the return.
    return rewriteParametricRelu(std::as_bytes(std::span<const char>(raw)));
}

Session openWithVectorisedSlopes(const Env& env, const std::filesystem::path& file, const SessionOptions& options) {
    RewrittenModel model;
    try {
        model = readRewrittenModel(file);
    } catch (const std::runtime_error&) {
        // When the file cannot be read here, the runtime is given the path and opens the model
        // itself, or throws its own error. Only the reading is inside the try, so a failure to
        // create the session below reaches the caller.
        return Session(env, file, options);
    }
    // A model in which nothing was replaced is opened from memory too, with its original bytes.
    return Session(env, model.bytes, options);
}

} // namespace orvane::ort
