// A SAX-driven builder of export values: containers are filled in place, object keys are found
// through a hash index once an object grows past a few keys, and nesting is counted.
#include "douyin/export_parse.h"

#include <cstddef>
#include <functional>
#include <new>
#include <unordered_map>
#include <vector>

namespace ov::line_a::douyin::detail {

namespace {

// Objects up to this many keys are searched directly; larger ones through an index.
constexpr size_t kIndexFrom = 16;

struct TooDeep {};

// Member i of an object (its own operator[] looks keys up).
Json::object_t::value_type& memberAt(Json::object_t& members, size_t i) {
    return *(members.begin() + static_cast<std::ptrdiff_t>(i));
}

class Builder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return place(Json(nullptr)); }
    bool boolean(bool value) { return place(Json(value)); }
    bool number_integer(number_integer_t value) { return place(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return place(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return place(Json(value)); }
    bool string(string_t& value) { return place(Json(std::move(value))); }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool key(string_t& key) {
        frames_.back().key = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Json take() { return std::move(root_); }

private:
    struct Frame {
        Json* container;
        std::string key;                               // the key of the next member of an object
        std::unordered_multimap<size_t, size_t> index; // key hash -> member position, large objects only
    };

    // Position of key among the object's members, or its size when absent.
    static size_t find(Json::object_t& members, Frame& frame, const std::string& key) {
        const size_t hash = std::hash<std::string>{}(key);
        if (members.size() < kIndexFrom) {
            for (size_t i = 0; i < members.size(); ++i)
                if (memberAt(members, i).first == key)
                    return i;
            return members.size();
        }
        if (frame.index.empty())
            for (size_t i = 0; i < members.size(); ++i)
                frame.index.emplace(std::hash<std::string>{}(memberAt(members, i).first), i);
        const auto [first, last] = frame.index.equal_range(hash);
        for (auto it = first; it != last; ++it)
            if (memberAt(members, it->second).first == key)
                return it->second;
        return members.size();
    }

    // Stores value where the parse stands and returns where it went.
    Json* put(Json&& value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Frame& frame = frames_.back();
        if (frame.container->is_array()) {
            auto& elements = frame.container->get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        auto& members = frame.container->get_ref<Json::object_t&>();
        const size_t position = find(members, frame, frame.key);
        if (position < members.size()) {
            Json& member = memberAt(members, position).second;
            member = std::move(value);
            return &member;
        }
        if (!frame.index.empty())
            frame.index.emplace(std::hash<std::string>{}(frame.key), members.size());
        members.emplace_back(std::move(frame.key), std::move(value));
        return &members.back().second;
    }

    bool place(Json&& value) {
        put(std::move(value));
        return true;
    }

    bool open(Json&& container) {
        if (frames_.size() >= kMaxExportNesting)
            throw TooDeep{};
        Json* where = put(std::move(container));
        frames_.push_back(Frame{where, {}, {}});
        return true;
    }

    bool close() {
        frames_.pop_back();
        return true;
    }

    Json root_;
    std::vector<Frame> frames_;
};

} // namespace

std::optional<Json> parseExport(std::string_view text) {
    // The library skips a byte-order mark itself; a JSON value never begins with one.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    Builder builder;
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false))
            return std::nullopt;
    } catch (const TooDeep&) {
        return std::nullopt;
    }
    return builder.take();
}

} // namespace ov::line_a::douyin::detail
