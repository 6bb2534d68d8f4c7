// Install records: digests, the epoch file, the receipt and payload manifest texts, root keys,
// the volume rule and whole-file reading.
#include "shared/ledger/install_epoch.h"
#include "shared/ledger/install_receipt.h"
#include "shared/ledger/local_volume.h"
#include "shared/ledger/payload_manifest.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/read_bytes.h"
#include "shared/ledger/root_key.h"
#include "shared/ledger/sha256.h"

#include "failure_text.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using orvane::test::failureText;

// Pins down the texts and rules on which the install records rest. Expected texts are mostly
// written out in full, so a change in key order, spacing or line ends shows at once. failureText
// gives the message of what a call throws and an empty text if it throws nothing, so an empty
// failure in a table means that the input is accepted. The root key and file reading tests work on
// scratch folders; the others need no files.
const std::string kId = "0123456789abcdef0123456789abcdef";
// SHA-256 of the one-byte text a; kDigestBc is that of bc. The receipt and manifest tests use
// these two texts as payload rows 0 and 1.
const std::string kDigestA = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
const std::string kDigestBc = "1e0bbd6c686ba050b8eb03ffeedc64fdc9d80947fce821abbe5d6dc8d252c5ac";

TEST(Sha256, KnownDigestsInLowercaseHex) {
    EXPECT_EQ(sha256(std::string_view()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256(bytesOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256(bytesOf("a")), kDigestA);
}

TEST(InstallEpoch, TextIsTheFiftyThreeByteCompactObject) {
    const std::string text = epochText(kId);
    EXPECT_EQ(text, "{\"id\":\"" + kId + "\",\"schema\":1}\n");
    // 7 bytes up to the id, 32 for the id, 13 after it and the newline make 53.
    EXPECT_EQ(text.size(), 53u);
    EXPECT_EQ(readEpoch(bytesOf(text)), kId);
    EXPECT_EQ(failureText([] { epochText("0123456789ABCDEF0123456789abcdef"); }), "无法生成安全安装代次");
}

// The epoch object followed by white space up to `size` bytes.
std::string padded(size_t size) {
    const std::string text = "{\"id\":\"" + kId + "\",\"schema\":1}";
    // The object takes 52 bytes, so size must be at least that: the subtraction is unsigned and
    // would wrap. A size of 512 adds 460 spaces.
    return text + std::string(size - text.size(), ' ');
}

TEST(InstallEpoch, ReadsOnlyTheExactShape) {
    struct Case {
        std::string text;
        std::string failure;
    };
    const std::string invalid = "安装代次身份无效";
    // Key order and white space are free; the rows refused as invalid break one rule each. The
    // repeated id has to be caught during parsing, since nlohmann's finished object keeps one
    // value per key, and 1.0 is refused because it parses as a float, not an integer.
    const Case cases[] = {
        {"{\"schema\":1,\"id\":\"" + kId + "\"}", ""},
        {" {\n  \"id\" : \"" + kId + "\" ,\n \"schema\": 1 }\n\n", ""},
        {"{\"id\":\"" + std::string("0123456789ABCDEF0123456789abcdef") + "\",\"schema\":1}", invalid},
        {"{\"id\":\"" + kId.substr(1) + "\",\"schema\":1}", invalid},
        {"{\"id\":\"" + kId + "0\",\"schema\":1}", invalid},
        {"{\"id\":\"" + kId + "\",\"schema\":1,\"x\":0}", invalid},
        {"{\"id\":\"" + kId + "\",\"id\":\"" + kId + "\",\"schema\":1}", invalid},
        {"{\"id\":\"" + kId + "\",\"schema\":2}", invalid},
        {"{\"id\":\"" + kId + "\",\"schema\":\"1\"}", invalid},
        {"{\"id\":\"" + kId + "\",\"schema\":1.0}", invalid},
        {"[\"" + kId + "\",1]", invalid},
        {"", "安装代次文件大小无效"},
        {padded(513), "安装代次文件大小无效"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureText([&] { readEpoch(bytesOf(c.text)); }), c.failure) << c.text;

    // 512 bytes are still read; malformed JSON fails with the reader's own error.
    EXPECT_EQ(readEpoch(bytesOf(padded(512))), kId);
    EXPECT_NE(failureText([] { readEpoch(bytesOf("{\"id\":")); }).find("parse_error"), std::string::npos);
}

TEST(InstallReceipt, SchemaThreeTextIsGolden) {
    const std::vector<Bytes> payload{bytesOf("a"), bytesOf("bc")};
    const std::string text =
        receiptText("/orvane-none/plugins/./orvane-prismo",
                    "/orvane-none/plugins/orvane-prismo/x/../orvane-color-backup-1", "4.9.10", receiptFiles(payload));
    // The dot segments of both input paths are gone, although neither folder has to exist. Keys
    // come out in alphabetical order, and the rows of files follow targets, each digest paired
    // with its path by position.
    EXPECT_EQ(text, "{\n"
                    "  \"backup\": \"/orvane-none/plugins/orvane-prismo/orvane-color-backup-1\",\n"
                    "  \"files\": [\n"
                    "    {\n"
                    "      \"path\": \"bin/64bit/orvane-prismo.so\",\n"
                    "      \"sha256\": \"" +
                        kDigestA +
                        "\",\n"
                        "      \"size\": 1\n"
                        "    },\n"
                        "    {\n"
                        "      \"path\": \"data/orvane.effect\",\n"
                        "      \"sha256\": \"" +
                        kDigestBc +
                        "\",\n"
                        "      \"size\": 2\n"
                        "    }\n"
                        "  ],\n"
                        "  \"product\": \"orvane-prismo\",\n"
                        "  \"root\": \"/orvane-none/plugins/orvane-prismo\",\n"
                        "  \"schema\": 3,\n"
                        "  \"success\": true,\n"
                        "  \"version\": \"4.9.10\"\n"
                        "}\n");
}

TEST(InstallReceipt, NonAsciiIsRawAndInvalidUtf8Fails) {
    const std::string text = receiptText("/orvane-none/直播/orvane-prismo", "/orvane-none/直播/b", "4.9.10", {});
    EXPECT_NE(text.find("\"root\": \"/orvane-none/直播/orvane-prismo\""), std::string::npos);
    EXPECT_NE(text.find("\"files\": []"), std::string::npos);
    // The byte 0xff cannot occur in UTF-8, so nlohmann refuses to write it out instead of
    // replacing it.
    EXPECT_NE(failureText([] { receiptText("/orvane-none/r", "/orvane-none/b", "\xff", {}); }).find("type_error"),
              std::string::npos);
}

TEST(PayloadManifest, DigestOfTheManifestText) {
    EXPECT_EQ(payloadManifest({}), "76721651c1baa721c1e48a8a51fe3579ac25c4c90f771cb262d4add82f1dbb74");
    // Fewer digests than targets are accepted and take the first paths in order. One more than
    // targets has no path to go with, so the last check expects a failure.
    EXPECT_EQ(payloadManifestText({kDigestA, kDigestBc}), "norlite.payload.v1\nbin/64bit/orvane-prismo.so " + kDigestA +
                                                              "\ndata/orvane.effect " + kDigestBc + "\n");
    EXPECT_EQ(payloadManifest({bytesOf("a"), bytesOf("bc")}),
              "5e609a9ca1bee60fe95c5fcd675327dcd8bd43c80d25cbaa160f99d439607224");
    EXPECT_NE(failureText([] { payloadManifestText(std::vector<std::string>(targets.size() + 1, kDigestA)); }), "");
}

TEST(RootKey, SpellingsOfOneFolderShareAKeyAndCaseTellsFoldersApart) {
    const orvane::test::ScratchFolder scratch;
    fs::create_directories(scratch / "obs/plugins");
    fs::create_symlink(scratch / "obs", scratch / "link");
    const std::string key = rootKey(scratch / "obs/plugins/orvane-prismo");
    // Neither x nor orvane-prismo exists on disk, so a key must also work for a folder not yet
    // made; a closing slash does not count.
    EXPECT_EQ(rootKey(scratch / "obs/./plugins/x/../orvane-prismo/"), key);
    EXPECT_EQ(rootKey(scratch / "link/plugins/orvane-prismo"), key);
    EXPECT_NE(rootKey(scratch / "OBS/plugins/orvane-prismo"), key);
    EXPECT_EQ(key.find('\\'), std::string::npos);
}

TEST(LocalVolume, OnlyFixedAndRemovableDisks) {
    struct Case {
        uint32_t type;
        std::string failure;
    };
    const Case cases[] = {
        {2, ""},
        {3, ""},
        {0, "无法识别磁盘类型：/data/obs"},
        {1, "磁盘根目录不可用：/data/obs"},
        {4, "网络盘（含映射盘）不支持安装：/data/obs"},
        {5, "此卷类型不支持安装，仅支持本机固定或可移动磁盘：/data/obs"},
        {6, "此卷类型不支持安装，仅支持本机固定或可移动磁盘：/data/obs"},
        {77, "此卷类型不支持安装，仅支持本机固定或可移动磁盘：/data/obs"},
    };
    // Types 6 and 77 share the answer for 5, so an unknown number is refused rather than let
    // through.
    for (const Case& c : cases)
        EXPECT_EQ(failureText([&] { requireLocalVolume(c.type, "/data/obs"); }), c.failure) << c.type;
}

TEST(ReadBytes, WholeFileOrTheReadText) {
    const orvane::test::ScratchFolder scratch;
    // Seven bytes past 3 MiB leave an uneven rest for a reader that works in blocks, and the zero
    // byte set next catches code that treats the content as a C string.
    std::string big(3 * 1024 * 1024 + 7, 'x');
    big[12345] = '\0';
    orvane::test::writeText(scratch / "big.bin", big);
    const Bytes read = readBytes(scratch / "big.bin");
    EXPECT_EQ(std::string(textOf(read)), big);

    fs::create_symlink(scratch / "big.bin", scratch / "link.bin");
    // The link is refused even though the file it names was just read in full. A missing file, a
    // link and a folder give the same text, with the path as it was passed.
    for (const fs::path& refused : {scratch / "missing", scratch / "link.bin", scratch.path()})
        EXPECT_EQ(failureText([&] { readBytes(refused); }), "文件读取失败：" + refused.string());
}

} // namespace
