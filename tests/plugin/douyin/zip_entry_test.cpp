#include "douyin/zip_entry.h"

#include "deflate_writer.h"
#include "failure_text.h"
#include "fixtures.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using douyin_test::buildZip;
using douyin_test::bytesOf;
using douyin_test::ZipEntry;
using douyin_test::ZipLayout;
using ov::line_a::zip::readEntry;

constexpr uint64_t kCap = 64ull * 1024 * 1024;
const std::string kNotFound = "zip 里没找到 config.json（不是直播伴侣“导出摄像头配置”的文件，或直播伴侣换了格式）";
const std::string kIncomplete = "zip 文件不完整（可能被截断）";

// Reads from an archive copied into a vector of exactly its size (no spare capacity for a read
// past the end to land in unnoticed by the address sanitizer).
std::string read(const std::vector<uint8_t>& archive, const std::string& name = "config.json", uint64_t cap = kCap) {
    std::vector<uint8_t> exact;
    exact.reserve(archive.size());
    exact.assign(archive.begin(), archive.end());
    exact.shrink_to_fit();
    return readEntry(exact, name, cap);
}

std::string failureOf(const std::vector<uint8_t>& archive, uint64_t cap = kCap) {
    return orvane::test::failureText([&] { read(archive, "config.json", cap); });
}

ZipEntry stored(const std::string& name, const std::string& data) {
    ZipEntry entry;
    entry.name = name;
    entry.data = bytesOf(data);
    return entry;
}

ZipEntry deflated(const std::string& name, const std::vector<uint8_t>& stream, uint32_t size) {
    ZipEntry entry;
    entry.name = name;
    entry.data = stream;
    entry.method = 8;
    entry.uncompressedSize = size;
    return entry;
}

template <class Change>
ZipLayout layout(Change change) {
    ZipLayout l;
    change(l);
    return l;
}

std::vector<uint8_t> helloStream() {
    return douyin_test::DeflateWriter().fixedBlock(true).literal('h').literal('i').fixedMatch(4, 2).endOfBlock().take();
}

} // namespace

TEST(ZipEntry, ReadsWhatPythonsZipfileWrote) {
    const auto deflatedZip = douyin_test::fixture("zip/export_deflated.zip");
    const auto storedZip = douyin_test::fixture("zip/export_stored.zip");
    const std::string content = read(deflatedZip);
    EXPECT_EQ(content.front(), '{');
    EXPECT_EQ(read(storedZip), content);
    // The folder copy is listed before the top-level one; a 65,535-byte comment is searched through.
    EXPECT_EQ(read(douyin_test::fixture("zip/export_in_folder.zip")), content);
}

TEST(ZipEntry, EveryTruncationFailsWithoutReadingPastTheEnd) {
    for (const char* name : {"zip/export_deflated.zip", "zip/export_stored.zip"}) {
        const auto archive = douyin_test::fixture(name);
        for (size_t length = 0; length < archive.size(); ++length) {
            const std::vector<uint8_t> cut(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_NE(failureOf(cut), "") << name << " cut to " << length;
        }
    }
}

TEST(ZipEntry, ZipBombUpToTheCap) {
    EXPECT_EQ(read(douyin_test::fixture("zip/bomb_exact.zip")).size(), kCap);
    EXPECT_EQ(failureOf(douyin_test::fixture("zip/bomb_over.zip")), "解压后太大（有 65 MB，最多 64 MB），不像美颜配置");
    // A size field that understates: the inflater stops at the cap all the same.
    EXPECT_EQ(failureOf(buildZip({deflated("config.json", helloStream(), 2)}), 5), "解压后太大，不像美颜配置");
}

namespace {

// A Zip64 extra field: id 1, then the 8-byte values of the fields marked 0xFFFFFFFF.
std::string zip64Extra(std::initializer_list<uint64_t> values, const std::string& before = "") {
    std::string field;
    const auto put = [&](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            field += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    put(1, 2);
    put(8 * values.size(), 2);
    for (const uint64_t value : values)
        put(value, 8);
    return before + field;
}

} // namespace

TEST(ZipEntry, Zip64SizesAreReadAndABombIsRefusedAsTooLarge) {
    constexpr uint64_t kThreeGiB = 3ull << 30;
    const auto stream = helloStream();
    const auto size = static_cast<uint64_t>(stream.size());
    const auto zip64 = [&](std::optional<uint32_t> compressed, std::optional<uint32_t> uncompressed,
                           const std::string& extra) {
        ZipEntry entry = deflated("config.json", stream, 6);
        entry.compressedSize = compressed;
        entry.uncompressedSize = uncompressed;
        entry.extra = extra;
        return buildZip({entry});
    };
    const std::string tooLarge = "解压后太大（有 3072 MB，最多 64 MB），不像美颜配置";
    const std::string otherField = std::string("\x99\x99\x02\x00" "ab", 6);
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        // As a zip tool writes an entry of 3 GiB: both sizes marked, both in the extra field.
        {zip64(0xFFFFFFFFu, 0xFFFFFFFFu, zip64Extra({kThreeGiB, size})), tooLarge},
        {zip64(0xFFFFFFFFu, 0xFFFFFFFFu, zip64Extra({kThreeGiB, size}, otherField)), tooLarge},
        // A plain size field that says more than the cap is refused the same way.
        {zip64(std::nullopt, 0xFFFFFFF0u, ""), "解压后太大（有 4096 MB，最多 64 MB），不像美颜配置"},
        // Honest Zip64 sizes read as the plain ones would.
        {zip64(0xFFFFFFFFu, 0xFFFFFFFFu, zip64Extra({6, size})), "hihihi"},
        {zip64(0xFFFFFFFFu, 6u, zip64Extra({size})), "hihihi"},
        // A marked field without its value points outside the archive.
        {zip64(0xFFFFFFFFu, std::nullopt, ""), kIncomplete},
        {zip64(0xFFFFFFFFu, 0xFFFFFFFFu, zip64Extra({6})), kIncomplete},
        {zip64(0xFFFFFFFFu, std::nullopt, zip64Extra({uint64_t{1} << 40})), kIncomplete},
    };
    for (const auto& [archive, expected] : cases) {
        const std::string failure = failureOf(archive);
        EXPECT_EQ(failure.empty() ? read(archive) : failure, expected);
    }
}

TEST(ZipEntry, FindingTheEndRecord) {
    EXPECT_EQ(failureOf(std::vector<uint8_t>(21, 0)), "不是 zip 文件（太小）");
    // An end record alone, with no entries.
    EXPECT_EQ(failureOf(buildZip({})), kNotFound);
    EXPECT_EQ(failureOf(std::vector<uint8_t>(100, 'x')), "不是 zip 文件，或文件被截断（找不到目录）");
    // The longest comment is searched through; one byte more of trailing data is not.
    const auto longest =
        buildZip({stored("config.json", "{}")}, layout([&](ZipLayout& l) { l.comment = std::string(65535, 'c'); }));
    EXPECT_EQ(read(longest), "{}");
    auto beyond = longest;
    beyond.push_back('c');
    EXPECT_EQ(failureOf(beyond), "不是 zip 文件，或文件被截断（找不到目录）");
    // Of two end records the one nearer the end counts: here a second archive appended whole.
    auto twice = buildZip({stored("config.json", "first")});
    const auto second = buildZip({stored("config.json", "second")}, layout([&](ZipLayout& l) { l.prefix = twice; }));
    EXPECT_EQ(read(second), "second");
}

TEST(ZipEntry, NameMatching) {
    const auto archive = buildZip({stored("CONFIG.JSON", "upper"), stored("myconfig.json", "longer"),
                                   stored("dir\\config.json", "backslash"), stored("a/b/config.json", "folder"),
                                   stored("config.json", "top")});
    EXPECT_EQ(read(archive), "folder");
    EXPECT_EQ(failureOf(buildZip(
                  {stored("CONFIG.JSON", "x"), stored("myconfig.json", "x"), stored("dir\\config.json", "x")})),
              kNotFound);
    // Names are raw bytes: a name that is not UTF-8 is just another name.
    EXPECT_EQ(read(buildZip({stored("\xFF\xFE/config.json", "raw")})), "raw");
}

TEST(ZipEntry, EntriesAndMethods) {
    const auto stream = helloStream();
    EXPECT_EQ(read(buildZip({deflated("config.json", stream, 6)})), "hihihi");
    EXPECT_EQ(read(buildZip({deflated("config.json", stream, 0)})), "hihihi"); // size 0: not compared
    EXPECT_EQ(failureOf(buildZip({deflated("config.json", stream, 7)})), "zip 解压后大小不对，文件可能坏了");
    // A stored entry is returned as it is, whatever its size field says and beyond the cap.
    auto storedEntry = stored("config.json", "stored bytes");
    storedEntry.uncompressedSize = 3;
    EXPECT_EQ(read(buildZip({storedEntry}), "config.json", 2), "stored bytes");
    for (uint16_t method : {uint16_t{9}, uint16_t{12}, uint16_t{65535}}) {
        auto entry = stored("config.json", "x");
        entry.method = method;
        EXPECT_EQ(failureOf(buildZip({entry})), "zip 压缩方式不支持（" + std::to_string(method) + "）");
    }
    // Encrypted: refused even though an unencrypted copy follows.
    auto encrypted = stored("config.json", "x");
    encrypted.flags = 1;
    EXPECT_EQ(failureOf(buildZip({encrypted, stored("config.json", "y")})), "zip 加了密码，读不了");
    // The data-descriptor flag and extra fields change nothing.
    auto described = stored("config.json", "z");
    described.flags = 8;
    described.extra = "EXTRA";
    described.comment = "note";
    EXPECT_EQ(read(buildZip({stored("other", "o"), described})), "z");
}

TEST(ZipEntry, FieldsPointingOutsideTheArchive) {
    const auto plain = buildZip({stored("config.json", "abc")});
    const auto plainSize = static_cast<uint32_t>(plain.size());
    const uint32_t dataStart = 30 + 11;
    const uint32_t recordStart = plainSize - 22 - 46 - 11;
    auto entry = [](auto change) {
        auto e = stored("config.json", "abc");
        change(e);
        return buildZip({e});
    };
    // Records placed in the archive comment (which follows the end record), so that they sit
    // right at the end of the archive.
    auto inComment = [&](std::vector<uint8_t> tail, uint32_t offsetInTail = 0) {
        return buildZip({stored("config.json", "abc")}, layout([&](ZipLayout& l) {
                            l.directoryOffset = plainSize + offsetInTail;
                            l.comment = std::string(tail.begin(), tail.end());
                        }));
    };
    std::vector<uint8_t> record(plain.begin() + recordStart, plain.end() - 22);
    std::vector<uint8_t> longName = record;
    longName[28] = 0xFF;
    std::vector<uint8_t> localStart = {'P', 'K', 3, 4, 0, 0};
    auto localNearEnd = [&] {
        auto e = stored("config.json", "abc");
        e.localOffset = plainSize; // the comment, which begins right after the end record
        return buildZip({e},
                        layout([&](ZipLayout& l) { l.comment = std::string(localStart.begin(), localStart.end()); }));
    };

    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {entry([](ZipEntry& e) { e.compressedSize = 0xFFFFFFFFu; }), kIncomplete},
        {entry([&](ZipEntry& e) { e.compressedSize = plainSize - dataStart + 1; }), kIncomplete},
        {entry([](ZipEntry& e) { e.localOffset = 0xFFFFFFFFu; }), kIncomplete},
        {entry([&](ZipEntry& e) { e.localOffset = plainSize - 2; }), kIncomplete},
        {localNearEnd(), kIncomplete},
        {entry([](ZipEntry& e) { e.localSignatureBroken = true; }), "zip 文件坏了（文件头不对）"},
        {entry([](ZipEntry& e) { e.directorySignatureBroken = true; }), "zip 目录坏了"},
        {buildZip({stored("config.json", "abc")}, layout([&](ZipLayout& l) { l.directoryOffset = 0xFFFFFFFFu; })),
         kIncomplete},
        {buildZip({stored("config.json", "abc")}, layout([&](ZipLayout& l) { l.directoryOffset = plainSize - 2; })),
         kIncomplete},
        // More entries announced than written: the walk reaches the end record.
        {buildZip({stored("other", "abc")}, layout([&](ZipLayout& l) { l.entryCount = 0xFFFF; })), "zip 目录坏了"},
        {inComment(std::vector<uint8_t>(record.begin(), record.begin() + 20)), kIncomplete},
        {inComment(longName), "zip 目录坏了"},
    };
    for (const auto& [archive, message] : cases)
        EXPECT_EQ(failureOf(archive), message);
    // The whole record at the very end, pointing at the real entry, still reads.
    EXPECT_EQ(read(inComment(record)), "abc");
}
