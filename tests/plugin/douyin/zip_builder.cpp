// Field-by-field zip archives for the reader's tests.
#include "zip_builder.h"

namespace douyin_test {

namespace {

// Low byte first, as zip wants it. Bits above the lower 16 are dropped, so 0x12345 is written as
// 45 23.
void u16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// The low half goes first: 0x04034b50 comes out as 50 4B 03 04, the "PK" mark of a local header.
void u32(std::vector<uint8_t>& out, uint32_t value) {
    u16(out, value & 0xFFFFu);
    u16(out, value >> 16);
}

void text(std::vector<uint8_t>& out, const std::string& value) {
    out.insert(out.end(), value.begin(), value.end());
}

} // namespace

std::vector<uint8_t> bytesOf(const std::string& value) {
    return std::vector<uint8_t>(value.begin(), value.end());
}

std::vector<uint8_t> buildZip(const std::vector<ZipEntry>& entries, const ZipLayout& layout) {
    // The prefix counts towards the offsets, so they stay right from the start of the whole
    // output, even after another archive.
    std::vector<uint8_t> out = layout.prefix;
    std::vector<uint32_t> offsets;
    for (const ZipEntry& entry : entries) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        // The broken mark differs in its first byte only, 51 instead of 50.
        u32(out, entry.localSignatureBroken ? 0x04034b51u : 0x04034b50u);
        u16(out, 20);
        u16(out, entry.flags);
        u16(out, entry.method);
        u32(out, 0); // time and date
        u32(out, 0); // CRC-32, never checked
        // An override changes the field alone; the data below is still written in full, so later
        // offsets stay true. Deflated entries need uncompressedSize set, as the default is the
        // stored length.
        u32(out, entry.compressedSize.value_or(static_cast<uint32_t>(entry.data.size())));
        u32(out, entry.uncompressedSize.value_or(static_cast<uint32_t>(entry.data.size())));
        u16(out, static_cast<uint32_t>(entry.name.size()));
        u16(out, static_cast<uint32_t>(entry.extra.size()));
        text(out, entry.name);
        text(out, entry.extra);
        out.insert(out.end(), entry.data.begin(), entry.data.end());
    }
    // Taken before the first record is written: it is both the default directory offset and the
    // base for the directory's size.
    const auto directory = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& entry = entries[i];
        u32(out, entry.directorySignatureBroken ? 0x02014b51u : 0x02014b50u);
        u16(out, 20);
        u16(out, 20);
        u16(out, entry.flags);
        u16(out, entry.method);
        u32(out, 0);
        u32(out, 0);
        u32(out, entry.compressedSize.value_or(static_cast<uint32_t>(entry.data.size())));
        u32(out, entry.uncompressedSize.value_or(static_cast<uint32_t>(entry.data.size())));
        u16(out, static_cast<uint32_t>(entry.name.size()));
        u16(out, static_cast<uint32_t>(entry.extra.size()));
        u16(out, static_cast<uint32_t>(entry.comment.size()));
        u16(out, 0); // disk
        u16(out, 0); // internal attributes
        u32(out, 0); // external attributes
        // An override misleads only this record; the local header stays where it was written.
        u32(out, entry.localOffset.value_or(offsets[i]));
        text(out, entry.name);
        text(out, entry.extra);
        text(out, entry.comment);
    }
    // Has to be computed before the end record is appended, or that would be counted in.
    const auto directorySize = static_cast<uint32_t>(out.size()) - directory;
    u32(out, 0x06054b50u);
    u16(out, 0);
    u16(out, 0);
    const uint16_t count = layout.entryCount.value_or(static_cast<uint16_t>(entries.size()));
    u16(out, count);
    // Written twice: entries on this disk, then entries in total.
    u16(out, count);
    u32(out, directorySize);
    u32(out, layout.directoryOffset.value_or(directory));
    u16(out, static_cast<uint32_t>(layout.comment.size()));
    // Comes last, so bytes placed in the comment follow the 22-byte end record directly.
    text(out, layout.comment);
    return out;
}

} // namespace douyin_test
