/*
 * Tests sealing scheme text into an authenticated container, opening it again and loading the key
 * from a file. A container is a header with magic, format bytes, length and nonce, followed by the
 * encrypted text and its authentication data. Opening checks size, format and length before it
 * authenticates, and each stage has its own error text. The later tests write key files into a
 * temporary folder and check which ones are accepted, then use the overloads that take no key and
 * find it through the shipped key folder.
 */
#include "studio/schemes/protected_scheme.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// Gives a repeatable key without randomness: seed 1 yields 1, 8, 15 and so on. Different seeds
// give different keys.
SchemeKey testKey(unsigned char seed) {
    SchemeKey key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(seed + 7 * i);
    return key;
}

const SchemeKey kKey = testKey(1);

// Seals with the fixed key unless told otherwise. A failure is recorded with its error text, and
// the caller goes on with whatever is in `out`.
std::string sealed(const std::string& plain, const SchemeKey& key = kKey) {
    std::string out, error;
    EXPECT_TRUE(protectScheme(key, plain, out, error)) << error;
    return out;
}

// The error of opening, or "" with the plaintext in opened.
std::string openError(const std::string& container, std::string* opened = nullptr, const SchemeKey& key = kKey) {
    // Both strings start out filled, so the checks below prove that opening clears the error on
    // success and the output on failure.
    std::string out = "stale", error = "stale";
    const bool ok = openProtectedScheme(key, container, out, error);
    EXPECT_EQ(ok, error.empty());
    if (!ok) {
        EXPECT_TRUE(out.empty());
    }
    if (opened)
        *opened = out;
    return error;
}

std::string hex(const SchemeKey& key) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // High half of the byte first, then the low half, giving two digits per byte.
    for (unsigned char byte : key)
        text += {digits[byte >> 4], digits[byte & 15]};
    return text;
}

} // namespace

TEST(ProtectedScheme, SealsAndOpensFromOneByteToOneMebibyte) {
    for (size_t size : {size_t(1), size_t(1000), kProtectedPlainMax}) {
        SCOPED_TRACE(size);
        std::string plain(size, 'x');
        plain[0] = '{';
        const std::string container = sealed(plain);
        // The 48 extra bytes are a 32-byte header, whose last 12 bytes are the nonce, and 16 more
        // for authentication.
        EXPECT_EQ(container.size(), size + 48);
        std::string opened;
        EXPECT_EQ(openError(container, &opened), "");
        EXPECT_EQ(opened, plain);
    }
}

TEST(ProtectedScheme, HeaderNamesTheFormatAndLength) {
    const std::string container = sealed(std::string(0x012345, 'a'));
    EXPECT_EQ(container.substr(0, 8), std::string("OVSCGCM\0", 8));
    EXPECT_EQ(container.substr(8, 4), std::string("\x01\x01\x0C\x10", 4));
    // The length is stored low byte first: 0x012345 becomes 45 23 01. The five zeros after it are
    // the top length byte and four reserved bytes.
    EXPECT_EQ(container.substr(12, 3), std::string("\x45\x23\x01", 3));
    EXPECT_EQ(container.substr(15, 5), std::string(5, '\0'));
}

TEST(ProtectedScheme, EverySealUsesAFreshNonce) {
    const std::string a = sealed("{\"a\":1}");
    const std::string b = sealed("{\"a\":1}");
    EXPECT_NE(a, b);
    // Bytes 20 to 31 hold the nonce. Using one twice under the same key would break the protection
    // AES-GCM style modes give, so equal texts must still get different nonces.
    EXPECT_NE(a.substr(20, 12), b.substr(20, 12));
    EXPECT_EQ(openError(a), "");
    EXPECT_EQ(openError(b), "");
}

TEST(ProtectedScheme, SealRefusesEmptyAndOversizedTexts) {
    // One size below the accepted range and one above it.
    for (size_t size : {size_t(0), kProtectedPlainMax + 1}) {
        std::string out = "stale", error;
        EXPECT_FALSE(protectScheme(kKey, std::string(size, 'a'), out, error));
        EXPECT_EQ(error, "方案为空或超过1MiB");
        EXPECT_TRUE(out.empty());
    }
}

TEST(ProtectedScheme, OpenRefusesDamagedContainers) {
    const std::string good = sealed("{\"scheme\":true}");
    struct Case {
        std::string container;
        std::string error;
    };
    // Each copy damages one fixed field: the version at byte 8, a reserved byte at 16 and the top
    // length byte at 15.
    std::string version = good, reserved = good, highLength = good;
    version[8] = 2;
    reserved[16] = 1;
    highLength[15] = 1;
    // A container needs 49 bytes at least, since 48 would leave no text, and at most
    // `kProtectedPlainMax` + 48. The two sizes here lie just outside.
    std::vector<Case> cases = {
        {std::string(48, 'O'), "加密方案大小无效"},
        {std::string(kProtectedPlainMax + 49, 'O'), "加密方案大小无效"},
        {version, "加密方案格式或版本无效"},
        {reserved, "加密方案格式或版本无效"},
        {std::string("X").append(good, 1), "加密方案格式或版本无效"},
        {good.substr(0, good.size() - 1), "加密方案长度无效"},
        {good + "x", "加密方案长度无效"},
        {highLength, "加密方案长度无效"},
    };
    // Any flipped bit after the fixed fields, and any length byte still in range, fails
    // authentication: the header is authenticated data.
    for (size_t i = 12; i < good.size(); ++i) {
        // Bytes 15 to 19 are left out because damage there gives length or format errors, covered
        // by the cases above.
        if (i >= 15 && i < 20)
            continue;
        // The lowest and the highest bit of each byte stand in for all eight.
        for (int bit : {0, 7}) {
            std::string flipped = good;
            flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
            // A flipped length byte no longer agrees with the real size. The text has 15 bytes, so
            // flipping bit 0 claims 14, and the length check refuses it before authentication is
            // reached.
            const bool lengthByte = i < 15;
            cases.push_back({flipped, lengthByte ? "加密方案长度无效" : "加密方案认证失败，文件可能已损坏或被修改"});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(openError(c.container), c.error);
    }
    // A wrong key cannot be told from altered data, so both give the same message.
    EXPECT_EQ(openError(good, nullptr, testKey(2)), "加密方案认证失败，文件可能已损坏或被修改");
}

TEST(ProtectedScheme, RecognisesContainersByTheirMagic) {
    EXPECT_FALSE(isProtectedScheme(""));
    EXPECT_FALSE(isProtectedScheme("{\"product\":1}"));
    EXPECT_TRUE(isProtectedScheme(sealed("x")));
    // A text shorter than the magic counts when it matches the magic so far; `OVX` differs at its
    // third byte.
    EXPECT_TRUE(isProtectedScheme("OV"));
    EXPECT_FALSE(isProtectedScheme("OVX"));
}

// Gives each test an empty folder of its own and removes it afterwards. The process id and the
// test name keep parallel runs apart.
class SchemeKeyFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("orvane-key-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes a key file with the given permissions, readable by the owner only by default. The
    // temporary stream closes at the end of its statement, so the text is on file before the mode
    // changes.
    fs::path writeKey(const std::string& name, const std::string& text, mode_t mode = 0600) {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }

    fs::path dir;
};

TEST_F(SchemeKeyFile, ReadsOnlyAnOwnerOnlyFileOfSixtyFourHexDigits) {
    const SchemeKey key = testKey(9);
    const auto loaded = loadSchemeKey(writeKey("plain.key", hex(key)));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, key);
    // One trailing newline is accepted, as text editors often add it.
    EXPECT_EQ(loadSchemeKey(writeKey("newline.key", hex(key) + "\n")), key);

    EXPECT_FALSE(loadSchemeKey(writeKey("shared.key", hex(key), 0640)).has_value());
    EXPECT_FALSE(loadSchemeKey(writeKey("short.key", hex(key).substr(2))).has_value());
    EXPECT_FALSE(loadSchemeKey(writeKey("long.key", hex(key) + "00")).has_value());
    // The first digit is swapped for `g`, so the length is still 64 and only the digit check can
    // refuse it.
    EXPECT_FALSE(loadSchemeKey(writeKey("nothex.key", std::string("g").append(hex(key), 1))).has_value());
    EXPECT_FALSE(loadSchemeKey(dir / "missing.key").has_value());
    fs::create_symlink(dir / "plain.key", dir / "link.key");
    // The link points to a key file that loads by itself, so it is refused for being a link.
    EXPECT_FALSE(loadSchemeKey(dir / "link.key").has_value());
}

TEST_F(SchemeKeyFile, ApplicationKeyComesFromTheKeyShippedInTheModulesDataFolder) {
    setShippedSchemeKeyFolder(dir);
    const auto path = schemeKeyFile();
    ASSERT_TRUE(path.has_value());
    // A build may name its own key file, in which case the folder set above has no effect and the
    // body is skipped.
    const bool shipped = *path == dir / "scheme.key";
    if (shipped) {
        // Without the file (or with a file the checks refuse) nothing is sealed or opened.
        std::string out, error;
        EXPECT_FALSE(protectScheme("{}", out, error));
        EXPECT_EQ(error, "方案加密失败");
        // Without its first byte the container still has 49 bytes, so it passes the size check and
        // fails on the magic, before a key matters.
        EXPECT_FALSE(openProtectedScheme(sealed("{}").substr(1), out, error));
        EXPECT_EQ(error, "加密方案格式或版本无效");
        // The container itself is intact, but without a key it ends in the same message as a
        // failed authentication.
        EXPECT_FALSE(openProtectedScheme(sealed("{}"), out, error));
        EXPECT_EQ(error, "加密方案认证失败，文件可能已损坏或被修改");
        const SchemeKey key = testKey(5);
        writeKey("scheme.key", hex(key), 0644);
        EXPECT_FALSE(protectScheme("{}", out, error)) << "a key others can read is not used";
        EXPECT_EQ(error, "方案加密失败");

        fs::remove(dir / "scheme.key");
        writeKey("scheme.key", hex(key) + "\n");
        // The same process was refused a key moments ago, so a failed load must not be remembered.
        ASSERT_TRUE(protectScheme("{}", out, error)) << error;
        std::string opened;
        // Opening with the explicit key shows that the application really sealed with the one from
        // the file.
        EXPECT_EQ(openError(out, &opened, key), "");
        EXPECT_EQ(opened, "{}");
        std::string again;
        EXPECT_TRUE(openProtectedScheme(sealed("{\"x\":1}", key), again, error));
        EXPECT_EQ(again, "{\"x\":1}");
    }
    // The folder is shared by the whole process, so it is reset for later tests, and before the
    // skip below leaves the function.
    setShippedSchemeKeyFolder({});
    if (!shipped)
        GTEST_SKIP() << "the build names its own key file";
}
