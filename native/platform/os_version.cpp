/*
 * Fills an OsVersion from two independent sources: an os-release file, read with a size bound and
 * parsed into a map of keys to values, and uname. Neither source reports an error; when one fails,
 * its fields stay empty and the other's are still filled. The parser works on views into the text
 * and copies only the keys and values it accepts.
 */
#include "platform/os_version.h"

#include <sys/utsname.h>

#include <fstream>
#include <iterator>

namespace platform_os {

namespace {

constexpr std::streamsize kMostOsReleaseBytes = 64 * 1024;

bool keyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // The carriage return goes too, so that in a file with CRLF line ends the closing quote is the
    // last character unquote sees.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The value of one assignment; false when its quotes are not closed.
bool unquote(std::string_view raw, std::string& out) {
    out.clear();
    if (raw.empty())
        return true;
    const char quote = raw.front();
    if (quote != '"' && quote != '\'') {
        out.assign(raw);
        return true;
    }
    // A lone quote is both first and last character; the size check refuses it and keeps the
    // length below from wrapping around.
    if (raw.size() < 2 || raw.back() != quote)
        return false;
    const std::string_view inner = raw.substr(1, raw.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        // A backslash before any other character stays: inside double quotes, \$5\n becomes $5\n.
        // Single-quoted text is taken as it is.
        if (quote == '"' && c == '\\' && i + 1 < inner.size()) {
            const char next = inner[i + 1];
            if (next == '$' || next == '"' || next == '\\' || next == '`') {
                out += next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return true;
}

std::string readBounded(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    // The extra byte tells a file of exactly the limit from a larger one, which is dropped whole
    // rather than cut. Reaching the end early sets eofbit and failbit but not badbit, so a normal
    // short file passes.
    std::string text(static_cast<size_t>(kMostOsReleaseBytes) + 1, '\0');
    file.read(text.data(), kMostOsReleaseBytes + 1);
    const std::streamsize got = file.gcount();
    if (got > kMostOsReleaseBytes || file.bad())
        return {};
    text.resize(static_cast<size_t>(got));
    return text;
}

std::string valueOf(const std::map<std::string, std::string>& fields, const char* key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

void addKernel(OsVersion& version) {
    struct utsname names {};
    if (::uname(&names) != 0)
        return;
    version.kernelRelease = names.release;
    version.kernelVersion = names.version;
    version.machine = names.machine;
}

} // namespace

std::map<std::string, std::string> parseOsRelease(std::string_view text) {
    std::map<std::string, std::string> fields;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // Without a final newline, end is npos and end + 1 would wrap to 0, so the loop would
        // never finish.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const size_t equals = line.find('=');
        if (equals == 0 || equals == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, equals);
        bool valid = true;
        for (const char c : key)
            valid = valid && keyCharacter(c);
        std::string value;
        // A repeated key overwrites its earlier value, but a repeat with an unclosed quote is
        // skipped and leaves that value in place.
        if (valid && unquote(trimmed(line.substr(equals + 1)), value))
            fields[std::string(key)] = std::move(value);
    }
    return fields;
}

OsVersion readOsVersion(const std::filesystem::path& osRelease) {
    OsVersion version;
    const std::map<std::string, std::string> fields = parseOsRelease(readBounded(osRelease));
    version.name = valueOf(fields, "PRETTY_NAME");
    if (version.name.empty()) {
        version.name = valueOf(fields, "NAME");
        const std::string release = valueOf(fields, "VERSION");
        if (!version.name.empty() && !release.empty())
            version.name += " " + release;
    }
    version.id = valueOf(fields, "ID");
    version.versionId = valueOf(fields, "VERSION_ID");
    addKernel(version);
    return version;
}

OsVersion readOsVersion() {
    // With the error_code overload, a failed check counts as a missing file instead of throwing.
    std::error_code ignored;
    const std::filesystem::path etc = "/etc/os-release";
    return readOsVersion(std::filesystem::exists(etc, ignored) ? etc : std::filesystem::path("/usr/lib/os-release"));
}

} // namespace platform_os
