/*
 * Exports a store of streamer profiles as a backup and imports it elsewhere, in two forms: a plain
 * one guarded by a digest and holding no faces, and an encrypted one that can carry them. The
 * usual path fills the fixture's store, exports it to a string in memory, and imports that string
 * into a second store, target, which starts empty. Refusals are compared by their exact message,
 * an empty string meaning that nothing was thrown. Files with bad content are built by hand with a
 * correct digest or tag, so that they get past the outer check and reach the one being tested.
 */
#include "profiles/profile_backup.h"

#include "store_fixture.h"

#include "failure_text.h"
#include "platform/file_faults.h"
#include "profile_samples.h"
#include "profiles/face_file.h"
#include "profiles/profile_file.h"
#include "test_crypto.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace orvane::anchor;
using namespace orvane::anchor::backup;
using nlohmann::json;
using orvane::test::failureText;
using orvane::test::sampleFaces;
using orvane::test::sampleProfile;
using orvane::test::TestCrypto;
namespace fs = std::filesystem;

// The lowest count an export accepts: 99999 is refused. The cost of PBKDF2 grows in step with this
// number, and nearly every encrypted export or import here pays it.
constexpr uint32_t kIterations = 100000;
const std::string kPass = "correct horse";

// "p7" and the like, appended rather than concatenated (GCC 12 at -O3 raises a false
// -Wrestrict inside std::string's operator+ with a literal in front).
std::string numbered(const char* prefix, int i) {
    std::string name = prefix;
    name += std::to_string(i);
    return name;
}

// Writes the low byte first, whatever the byte order of the machine: 100000 is 0x000186A0 and
// becomes A0 86 01 00. The iteration count in the encrypted header and the manifest length in the
// sealed plaintext both have this form.
std::string littleEndian(uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// Holds what the tests share: the source store comes from StoreTest, and target is where backups
// are imported. The helpers that build files by hand must be kept in step with the format, because
// the tests' byte offsets rest on the same layout.
class Backups : public orvane::test::StoreTest {
protected:
    // With faces at 0 no face data is written at all, which differs from writing an empty set. The
    // ruler is the version text stored beside the faces, which an import compares with its own.
    int add(const std::string& name, int faces = 0, const std::string& ruler = "r1") {
        const int id = store.create(sampleProfile(name));
        // The new id also goes to sampleFaces, so that two profiles do not get the same faces; an
        // import would take a profile with a known face for one already stored.
        if (faces > 0)
            store.writeFaces(id, sampleFaces(faces, id), ruler);
        return id;
    }
    std::vector<std::string> names(const Store& s) const {
        std::vector<std::string> result;
        for (const Profile& p : s.list())
            result.push_back(p.name);
        return result;
    }
    // A plain backup holding the manifest text as given.
    std::string plainWith(const std::string& manifest) {
        // The digest is taken over exactly the text given, so even a broken manifest passes the
        // digest check and is refused for its content.
        std::string hex;
        unsigned char digest[32];
        crypto.sha256(reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(), digest);
        // The digits must be lower case, high half of the byte first: 0xA3 gives "a3". An
        // upper-case digest is refused as damaged.
        static constexpr char kHex[] = "0123456789abcdef";
        for (const unsigned char b : digest)
            hex += std::string{kHex[b >> 4], kHex[b & 0xF]};
        // The first line takes 30 bytes with its line feed, the digest bytes 30 to 93, its line
        // feed byte 94, and the manifest starts at 95. The tests cut and change files at these
        // offsets.
        return "NORLITE-ANCHOR-BACKUP-PLAIN-1\n" + hex + "\n" + manifest;
    }
    // An encrypted container sealed (under the test crypto) over the plaintext as given.
    std::string sealedWith(const std::string& plaintext, uint32_t iterations = kIterations) {
        // The header is 38 bytes: four letters, two single bytes of which the second is the
        // version, the iteration count at 6, the 16-byte salt at 10 and the 12-byte nonce at 26.
        // The cipher text follows at 38, and the last 16 bytes are the tag.
        std::string header = "OVAB";
        header += '\1';
        header += '\1';
        header += littleEndian(iterations);
        header += std::string(16, 's') + std::string(12, 'n');
        unsigned char key[32];
        // Salt and nonce are read in place from the header, so it must be complete before this
        // call and stay unchanged until seal returns; growing the string could move its bytes.
        crypto.pbkdf2(kPass, reinterpret_cast<const unsigned char*>(header.data()) + 10, 16, iterations, key);
        std::string cipher;
        unsigned char tag[16];
        // The whole header goes into the seal beside the plaintext, so the tag depends on the
        // header's bytes as well as on the content.
        crypto.seal(key, reinterpret_cast<const unsigned char*>(header.data()) + 26, header, plaintext, cipher, tag);
        return header + cipher + std::string(reinterpret_cast<const char*>(tag), 16);
    }
    // The profiles and the faces flag are taken as given, even when they contradict each other.
    // nlohmann's default object keeps its keys sorted, so dump() gives the compact, ordered form
    // an export writes.
    std::string manifestText(const json& profiles, bool faces) {
        return json{{"createdAt", "x"},
                    {"faces", faces},
                    {"format", "norlite-anchor-backup"},
                    {"profiles", profiles},
                    {"version", 1}}
            .dump();
    }
    // Gives a valid entry without faceBytes. Tests then damage a single field of it, so that only
    // the check for that field can refuse the manifest.
    json entry(int id, const std::string& name) {
        Profile p = sampleProfile(name);
        p.id = id;
        return {{"profile", json::parse(encodeProfile(p))}};
    }

    TestCrypto crypto;
    // Must stay declared before target, whose path is built from it; members are initialised in
    // the order of their declaration and destroyed in reverse.
    orvane::test::TempFolder otherTemp{"orvane-backup-target"};
    // The folder names are Chinese, so imports also run through paths outside ASCII.
    Store target{otherTemp.path() / "客户方案" / "主播档案"};
};

TEST_F(Backups, PlainBackupOfAnEmptyStore) {
    // Starts with values an empty store cannot give, so the checks below fail if the export leaves
    // the summary untouched.
    Summary summary{9, 9, true};
    const std::string file = exportBackup(store, false, "", crypto, &summary, kIterations);
    EXPECT_EQ(summary.profiles, 0);
    EXPECT_FALSE(summary.encrypted);
    EXPECT_FALSE(isEncryptedBackup(file));
    // Searching from 31 passes the line feed that ends the first line, at 29, and finds the one
    // after the digest, at 94.
    const json manifest = json::parse(file.substr(file.find('\n', 31) + 1));
    EXPECT_EQ(manifest["profiles"], json::array());
    EXPECT_EQ(manifest["faces"], false);
    EXPECT_EQ(importBackup(target, file, "", crypto, "r").imported, 0);
}

TEST_F(Backups, PlainRoundTripWithoutFaces) {
    // These faces must not reach the plain backup: the summary counts none, the file has no
    // faceBytes, and the imported profile has a face count of 0.
    add("甲", 2);
    add("乙");
    Summary summary;
    // The passphrase given has seven characters, one below the minimum, and the export still
    // succeeds: the plain form does not apply the passphrase rules.
    const std::string file = exportBackup(store, false, "ignored", crypto, &summary, kIterations);
    EXPECT_EQ(summary.profiles, 2);
    EXPECT_EQ(summary.withFaces, 0);
    ASSERT_EQ(file.rfind("NORLITE-ANCHOR-BACKUP-PLAIN-1\n", 0), 0u);
    EXPECT_EQ(file.find("faceBytes"), std::string::npos);
    const std::string manifest = file.substr(30 + 65);
    EXPECT_EQ(json::parse(manifest).dump(), manifest); // compact, keys in order

    const ImportResult result = importBackup(target, file, "", crypto, "r1");
    EXPECT_EQ(result.imported, 2);
    EXPECT_EQ(result.withFaces, 0);
    EXPECT_EQ(result.names, (std::vector<std::string>{"甲", "乙"}));
    EXPECT_EQ(target.list()[0].settings, store.list()[0].settings);
    EXPECT_EQ(target.list()[0].faceCount, 0);
}

TEST_F(Backups, EncryptedRoundTripKeepsFacesByteForByte) {
    const int a = add("甲", 3, "r-old");
    add("乙");
    Summary summary;
    // Uses the system's crypto in both directions, where other tests use TestCrypto, so this round
    // trip covers the real key derivation and cipher.
    const std::string file = exportBackup(store, true, kPass, systemCrypto(), &summary, kIterations);
    EXPECT_TRUE(isEncryptedBackup(file));
    EXPECT_EQ(summary.profiles, 2);
    EXPECT_EQ(summary.withFaces, 1);
    EXPECT_TRUE(summary.encrypted);

    const ImportResult result = importBackup(target, file, kPass, systemCrypto(), "r-new");
    EXPECT_EQ(result.imported, 2);
    EXPECT_EQ(result.withFaces, 1);
    // The file says r-old and the importer r-new. This is reported but does not stop the import,
    // and the profile keeps r-old as the version its faces were made with.
    EXPECT_TRUE(result.rulerMismatch);
    const std::vector<Profile> imported = target.list();
    EXPECT_EQ(imported[0].faceCount, 3);
    EXPECT_EQ(imported[0].rulerVersion, "r-old");
    EXPECT_EQ(contents(target.dir(imported[0].id) / "脸.bin"), contents(faceFile(a)));
    EXPECT_FALSE(fs::exists(target.dir(imported[1].id) / "脸.bin"));

    Store third(otherTemp.path() / "third");
    // An importer that gives no ruler version has nothing to compare, so no mismatch is reported.
    EXPECT_FALSE(importBackup(third, file, kPass, systemCrypto(), "").rulerMismatch);
    Store fourth(otherTemp.path() / "fourth");
    EXPECT_FALSE(importBackup(fourth, file, kPass, systemCrypto(), "r-old").rulerMismatch);
}

TEST_F(Backups, PassphraseAndStrengthRules) {
    add("甲", 1);
    EXPECT_EQ(failureText([&] { exportBackup(store, true, "1234567", crypto, nullptr, kIterations); }),
              "口令至少 8 个字符（字母、数字、汉字都行）");
    // Three Chinese characters are accepted where seven ASCII ones are not: in UTF-8 they take
    // nine bytes.
    EXPECT_EQ(failureText([&] { exportBackup(store, true, "主播甲", crypto, nullptr, kIterations); }), "");
    EXPECT_EQ(failureText([&] { exportBackup(store, true, std::string(257, 'p'), crypto, nullptr, kIterations); }),
              "口令太长");
    EXPECT_EQ(failureText([&] { exportBackup(store, true, std::string(256, 'p'), crypto, nullptr, kIterations); }), "");
    // Both ends of the range, 100000 and 10000000, are allowed, and the count is checked for a
    // plain export too.
    for (const bool faces : {false, true}) {
        for (const uint32_t bad : {99999u, 10000001u})
            EXPECT_EQ(failureText([&] { exportBackup(store, faces, kPass, crypto, nullptr, bad); }),
                      "加密强度参数无效");
        for (const uint32_t good : {100000u, 10000000u})
            EXPECT_EQ(failureText([&] { exportBackup(store, faces, kPass, crypto, nullptr, good); }), "");
    }
    // The type matters beside the message: bad input from the caller is an invalid_argument, while
    // a failing crypto call is a runtime_error.
    EXPECT_THROW(exportBackup(store, true, "short", crypto, nullptr, kIterations), std::invalid_argument);
}

TEST_F(Backups, AnyChangeToAnEncryptedFileIsRefused) {
    add("甲", 1);
    const std::string file = exportBackup(store, true, kPass, crypto, nullptr, kIterations);
    // A wrong passphrase and a changed byte give the same message, since both show only as a tag
    // that does not match.
    const std::string wrong = "口令不对，或者文件被改过 / 损坏了";
    EXPECT_EQ(failureText([&] { importBackup(target, file, "wrong passphrase", crypto, ""); }), wrong);
    // The positions are the edges of each field: first and last byte of the salt (10, 25), of the
    // nonce (26, 37), the first of the cipher text (38), one in the middle, the last of the cipher
    // text (size - 17), and both ends of the tag.
    for (const size_t at : {size_t(10), size_t(25), size_t(26), size_t(37), size_t(38), file.size() / 2,
                            file.size() - 17, file.size() - 16, file.size() - 1}) {
        std::string changed = file;
        changed[at] ^= 0x20;
        EXPECT_EQ(failureText([&] { importBackup(target, changed, kPass, crypto, ""); }), wrong) << at;
    }
    std::string otherCount = file;
    // 100001 lies within the allowed range, so the header check lets it through; the key derived
    // from it is another one, and the tag refuses the file.
    otherCount.replace(6, 4, littleEndian(kIterations + 1));
    EXPECT_EQ(failureText([&] { importBackup(target, otherCount, kPass, crypto, ""); }), wrong);

    // Header faults are found before the passphrase is looked at.
    std::string version = file;
    version[5] = 2;
    EXPECT_EQ(failureText([&] { importBackup(target, version, "", crypto, ""); }), "备份版本不支持");
    std::string weak = file;
    weak.replace(6, 4, littleEndian(99999));
    EXPECT_EQ(failureText([&] { importBackup(target, weak, "", crypto, ""); }), "备份文件头无效");
    weak.replace(6, 4, littleEndian(10000001));
    EXPECT_EQ(failureText([&] { importBackup(target, weak, "", crypto, ""); }), "备份文件头无效");
    // The shortest container is 58 bytes: 38 of header, 4 for the manifest length and 16 of tag.
    // This cut is one byte short of it.
    EXPECT_EQ(failureText([&] { importBackup(target, file.substr(0, 57), kPass, crypto, ""); }), "备份文件不完整");
    EXPECT_EQ(failureText([&] { importBackup(target, file, "short", crypto, ""); }),
              "口令至少 8 个字符（字母、数字、汉字都行）");
    EXPECT_TRUE(target.list().empty());
}

TEST_F(Backups, TwoExportsDifferYetBothImport) {
    add("甲", 1);
    const std::string a = exportBackup(store, true, kPass, crypto, nullptr, kIterations);
    const std::string b = exportBackup(store, true, kPass, crypto, nullptr, kIterations);
    // The 28 bytes from 10 are the salt and the nonce. They must be fresh for each export, even
    // with the same store and passphrase, because a nonce used twice under one key breaks the
    // encryption.
    EXPECT_NE(a.substr(10, 28), b.substr(10, 28));
    EXPECT_EQ(importBackup(target, a, kPass, crypto, "").imported, 1);
    Store other(otherTemp.path() / "other");
    EXPECT_EQ(importBackup(other, b, kPass, crypto, "").imported, 1);
    EXPECT_EQ(names(other), (std::vector<std::string>{"甲"}));
}

TEST_F(Backups, AProfileTheStoreAlreadyHoldsIsNotStoredTwice) {
    const int a = add("甲", 3);
    add("乙");
    const std::string encrypted = exportBackup(store, true, kPass, crypto, nullptr, kIterations);
    const std::string plain = exportBackup(store, false, "", crypto, nullptr, kIterations);

    // Imported twice, or a second backup of the same store after the first: each streamer stays
    // one profile, with one copy of her face (two profiles with one face are never told apart).
    const ImportResult first = importBackup(target, encrypted, kPass, crypto, "");
    EXPECT_EQ(first.imported, 2);
    EXPECT_TRUE(first.alreadyStored.empty());
    // The plain backup carries no faces, yet 甲, stored with three, is still recognised by it: an
    // entry without faces can match a profile that has them.
    for (const std::string* bytes : {&encrypted, &plain}) {
        const ImportResult again = importBackup(target, *bytes, kPass, crypto, "");
        EXPECT_EQ(again.imported, 0);
        EXPECT_EQ(again.alreadyStored, (std::vector<std::string>{"甲", "乙"}));
    }
    EXPECT_EQ(names(target), (std::vector<std::string>{"甲", "乙"}));

    // The same face under another name is still the same streamer; the same name with other
    // settings or other faces is another profile, stored beside it under a free name.
    target.rename(target.list()[0].id, "阿甲");
    Profile changed = target.list()[1];
    changed.settings["face_smooth_strength"] = 80;
    target.save(changed);
    const ImportResult third = importBackup(target, encrypted, kPass, crypto, "");
    // The name reported is the one the profile has in the store now, not the one in the backup.
    EXPECT_EQ(third.alreadyStored, (std::vector<std::string>{"阿甲"}));
    EXPECT_EQ(third.names, (std::vector<std::string>{"乙（导入）"}));
    // Gives the source's 甲 other faces, so the next backup holds a streamer the target does not
    // know.
    store.writeFaces(a, sampleFaces(3, 99), "r1");
    const ImportResult fourth =
        importBackup(target, exportBackup(store, true, kPass, crypto, nullptr, kIterations), kPass, crypto, "");
    // The name 甲 is free again since the rename, so it is used as it is. 乙 has no face to be known
    // by, and its earlier copy is called 乙（导入）, so it is stored once more under the next free
    // number.
    EXPECT_EQ(fourth.names, (std::vector<std::string>{"甲", "乙（导入2）"}));
    EXPECT_TRUE(fourth.alreadyStored.empty());
}

TEST_F(Backups, PlainDigestIsExact) {
    add("甲");
    const std::string file = exportBackup(store, false, "", crypto, nullptr, kIterations);
    std::string upper = file;
    for (size_t i = 30; i < 94; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    // A digest made of decimal digits alone would have no upper case, and the check after this
    // would then prove nothing.
    ASSERT_NE(upper, file);
    EXPECT_EQ(failureText([&] { importBackup(target, upper, "", crypto, ""); }), "备份文件损坏（校验值对不上）");
    EXPECT_EQ(failureText([&] { importBackup(target, file + "\n", "", crypto, ""); }), "备份文件损坏（校验值对不上）");
    const std::pair<std::string, std::string> notBackups[] = {
        {"", "不是主播档案备份"},
        {"hello", "不是主播档案备份"},
        {file.substr(0, 94), "不是主播档案备份"},
        {file.substr(0, 94) + "x" + file.substr(95), "不是主播档案备份"}, // no line feed after the digest
    };
    for (const auto& [bytes, message] : notBackups)
        EXPECT_EQ(failureText([&] { importBackup(target, bytes, "", crypto, ""); }), message) << bytes.size();
}

TEST_F(Backups, ImportedNamesStepAroundTakenOnes) {
    // Sixteen characters is the longest a name may come out here. The suffix （导入） takes four,
    // leaving twelve of the original, and （导入2） takes five, leaving eleven; the name is cut
    // between characters, never inside one.
    const std::string han16 = "一二三四五六七八九十一二三四五六";
    const int a = add("甲");
    const int b = add(han16);
    const std::string file = exportBackup(store, false, "", crypto, nullptr, kIterations);
    // Other settings under the same names: other profiles, not these again.
    for (const int id : {a, b}) {
        Profile changed = store.load(id);
        changed.settings["face_smooth_strength"] = 90;
        store.save(changed);
    }
    EXPECT_EQ(importBackup(store, file, "", crypto, "").names,
              (std::vector<std::string>{"甲（导入）", "一二三四五六七八九十一二（导入）"}));
    EXPECT_EQ(importBackup(store, file, "", crypto, "").names,
              (std::vector<std::string>{"甲（导入2）", "一二三四五六七八九十一（导入2）"}));
    // Two originals and two copies from each import. The second import does not recognise the
    // first one's copies, as they have other names and no faces.
    EXPECT_EQ(store.list().size(), 6u);
}

TEST_F(Backups, DefaultMarkIsNotImported) {
    const int id = add("甲");
    store.setDefault(id);
    const std::string file = exportBackup(store, false, "", crypto, nullptr, kIterations);
    importBackup(target, file, "", crypto, "");
    EXPECT_FALSE(target.list()[0].isDefault);
}

TEST_F(Backups, TooManyProfilesAreRefusedBeforeAnythingIsStored) {
    for (int i = 0; i < 5; ++i)
        add(numbered("b", i));
    const std::string file = exportBackup(store, false, "", crypto, nullptr, kIterations);
    // 60 stored and 5 in the backup make 65, one above the limit. The names do not overlap, so no
    // entry drops out as already stored.
    for (int i = 0; i < 60; ++i)
        target.create(sampleProfile(numbered("t", i)));
    EXPECT_EQ(failureText([&] { importBackup(target, file, "", crypto, ""); }), "导入后会超过 64 位，先删掉一些再导入");
    EXPECT_EQ(target.list().size(), 60u);
}

TEST_F(Backups, AFailedImportTakesBackWhatItStored) {
    add("a", 1);
    add("b");
    add("c");
    const std::string file = exportBackup(store, true, kPass, crypto, nullptr, kIterations);
    target.create(sampleProfile("existing"));
    // Counting starts after "existing" is stored, so only the import's own files count.
    int creations = 0;
    {
        // The third profile file of the import cannot be created.
        platform_files::ScopedFaultHook hook([&](platform_files::FileCall call, std::string_view name) {
            // Limits the count to the temporary files of profiles; the && below stops before the
            // increment for others, such as face files. Changing how often an import writes a
            // profile would shift which one fails.
            const bool profileFile = std::string_view(name).rfind("档案.json.tmp", 0) == 0;
            return call == platform_files::FileCall::CreateNew && profileFile && ++creations == 4 ? EACCES : 0;
        });
        EXPECT_EQ(failureText([&] { importBackup(target, file, kPass, crypto, ""); }), "主播档案目录不可写");
    }
    EXPECT_EQ(names(target), (std::vector<std::string>{"existing"}));
}

TEST_F(Backups, ARollBackThatCannotFinishSaysWhatIsLeft) {
    add("a");
    add("b");
    add("c");
    const std::string file = exportBackup(store, false, "", crypto, nullptr, kIterations);
    int creations = 0;
    {
        platform_files::ScopedFaultHook hook([&](platform_files::FileCall call, std::string_view name) {
            // No profile here has faces, so the third file created belongs to "c", and "a" and "b"
            // are already stored by then.
            if (call == platform_files::FileCall::CreateNew && ++creations == 3)
                return EACCES;
            // Makes the undo fail too: the profile files of "a" and "b" cannot be removed, so both
            // remain and the message must name them.
            return call == platform_files::FileCall::Remove && name == "档案.json" ? EBUSY : 0;
        });
        const std::string message = failureText([&] { importBackup(target, file, "", crypto, ""); });
        EXPECT_EQ(message, "主播档案目录不可写（已导入的档案没能全部撤回，请手动删除：a、b）");
    }
    EXPECT_EQ(names(target), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Backups, CryptoFailuresBecomeMessages) {
    add("甲", 1);
    // Both files are made with working crypto first, so the failures further down come from the
    // import alone.
    const std::string sealed = exportBackup(store, true, kPass, crypto, nullptr, kIterations);
    const std::string plain = exportBackup(store, false, "", crypto, nullptr, kIterations);
    const auto exportWith = [&](bool faces, auto setUp) {
        TestCrypto broken;
        setUp(broken);
        return failureText([&] { exportBackup(store, faces, kPass, broken, nullptr, kIterations); });
    };
    EXPECT_EQ(exportWith(true, [](TestCrypto& c) { c.failRandom = true; }), "随机数生成失败");
    EXPECT_EQ(exportWith(true, [](TestCrypto& c) { c.failPbkdf2 = true; }), "口令派生密钥失败");
    EXPECT_EQ(exportWith(true, [](TestCrypto& c) { c.failSeal = true; }), "加密失败");
    // A seal that reports success but gives too little output must be treated as a failed one, or
    // the backup could never be opened again.
    EXPECT_EQ(exportWith(true, [](TestCrypto& c) { c.shortSeal = true; }), "加密失败");
    EXPECT_EQ(exportWith(false, [](TestCrypto& c) { c.failSha = true; }), "校验值计算失败");
    EXPECT_EQ(exportWith(true, [](TestCrypto& c) { c.failSha = true; }), ""); // the encrypted form has no digest

    TestCrypto noKey;
    noKey.failPbkdf2 = true;
    EXPECT_EQ(failureText([&] { importBackup(target, sealed, kPass, noKey, ""); }), "口令派生密钥失败");
    TestCrypto noDigest;
    noDigest.failSha = true;
    EXPECT_EQ(failureText([&] { importBackup(target, plain, "", noDigest, ""); }), "校验值计算失败");
    EXPECT_THROW(importBackup(target, plain, "", noDigest, ""), std::runtime_error);
    EXPECT_TRUE(target.list().empty());
}

TEST_F(Backups, ManifestChecks) {
    const json two = {entry(1, "a"), entry(2, "b")};
    json dup = {entry(1, "a"), entry(2, "a")};
    json withBytes = {entry(1, "a")};
    // Even a length of 0 is refused: in a backup without faces the key itself must be absent.
    withBytes[0]["faceBytes"] = 0;
    json badId = {entry(1, "a")};
    badId[0]["profile"]["id"] = 0;
    json badSetting = {entry(1, "a")};
    badSetting[0]["profile"]["settings"]["enabled"] = 1;
    // 65 entries with different ids and names, so that only their number, one above 64, can be the
    // reason for the refusal.
    json tooMany = json::array();
    for (int i = 1; i <= 65; ++i)
        tooMany.push_back(entry(i, numbered("p", i)));
    // The order of the checks shows in the messages: JSON, then format, version, the faces flag,
    // the number of profiles, and then each entry. Forty nested brackets are well-formed JSON but
    // too deep, and a version of 1.0 is refused because it must be an integer.
    const std::pair<std::string, std::string> cases[] = {
        {"{", "备份文件内容不是有效 JSON"},
        {std::string(40, '[') + std::string(40, ']'), "备份文件内容不是有效 JSON"},
        {"[]", "不是主播档案备份"},
        {R"({"format":"other"})", "不是主播档案备份"},
        {R"({"format":"norlite-anchor-backup","version":2})", "备份版本不支持"},
        {R"({"format":"norlite-anchor-backup","version":1.0})", "备份版本不支持"},
        {R"({"format":"norlite-anchor-backup","version":1})", "备份类型和文件格式对不上"},
        {manifestText(two, true), "备份类型和文件格式对不上"},
        {R"({"format":"norlite-anchor-backup","version":1,"faces":false,"profiles":{}})", "备份里的档案数不对"},
        {manifestText(tooMany, false), "备份里的档案数不对"},
        {manifestText({{{"x", 1}}}, false), "备份里有一项不是档案"},
        {manifestText({{{"profile", "text"}}}, false), "备份里有一项不是档案"},
        {manifestText(badId, false), "备份里档案编号无效"},
        {manifestText(badSetting, false), "档案含不认识或不跟人走的键：enabled"},
        {manifestText(dup, false), "备份里有重名档案"},
        {manifestText(withBytes, false), "不带人脸的备份里不该有脸数据"},
    };
    for (const auto& [manifest, message] : cases)
        EXPECT_EQ(failureText([&] { importBackup(target, plainWith(manifest), "", crypto, ""); }), message)
            << manifest.substr(0, 80);
    // The same helpers give an accepted file when nothing is damaged. A count of 2 also shows that
    // no refused case left "a" or "b" behind, as those would now count as already stored.
    EXPECT_EQ(importBackup(target, plainWith(manifestText(two, false)), "", crypto, "").imported, 2);
}

TEST_F(Backups, FaceAreaChecks) {
    const std::string blob = encodeFaces(sampleFaces(1));
    // The sealed plaintext is the manifest's length in four bytes, the manifest, and then the face
    // data of the profiles, with each length given by faceBytes in the manifest.
    const auto container = [&](const json& profiles, const std::string& area) {
        const std::string manifest = manifestText(profiles, true);
        return sealedWith(littleEndian(uint32_t(manifest.size())) + manifest + area);
    };
    json sized = {entry(1, "a")};
    sized[0]["faceBytes"] = blob.size();
    json missing = {entry(1, "a")};
    json negative = {entry(1, "a")};
    negative[0]["faceBytes"] = -1;
    json corrupt = {entry(1, "a")};
    // The length agrees with the 16 bytes supplied, so the area is cut correctly and the refusal
    // comes from reading the face file itself.
    corrupt[0]["faceBytes"] = 16;
    // One case is valid and does store its profile; the three after it fail before any profile is
    // read, so they leave it alone. A manifest length of 10 with five bytes following is
    // incomplete, and a length of 0 leaves an empty text, which is not JSON.
    const std::pair<std::string, std::string> cases[] = {
        {container(missing, ""), "备份里脸数据长度缺失"},
        {container(negative, ""), "备份里脸数据长度缺失"},
        {container(sized, blob.substr(1)), "备份里脸数据不完整"},
        {container(sized, blob + "x"), "备份末尾有多余数据"},
        {container(corrupt, "OVAF" + std::string(12, '\0')), "脸部登记文件无效"},
        {container(sized, blob), ""},
        {sealedWith("abc"), "备份文件不完整"}, // 57 bytes: a container holds at least a length
        {sealedWith(littleEndian(10) + "short"), "备份内容不完整"},
        {sealedWith(littleEndian(0)), "备份文件内容不是有效 JSON"},
    };
    for (const auto& [file, message] : cases)
        EXPECT_EQ(failureText([&] { importBackup(target, file, kPass, crypto, ""); }), message);
    EXPECT_EQ(target.readFaces(target.list().at(0).id), sampleFaces(1));
}

TEST_F(Backups, SizeCaps) {
    // One byte above the cap, and without the first line of a backup: the size message shows that
    // the size is checked before the format.
    const std::string huge(kMaxBackupBytes + 1, 'x');
    EXPECT_EQ(failureText([&] { importBackup(target, huge, "", crypto, ""); }), "备份文件太大");

    const fs::path file = temp.path() / "backup.ovanchor";
    put(file, "NORLITE");
    EXPECT_EQ(readBackupFile(file), "NORLITE");
    // A file above the cap is refused from its size, before anything is read into memory.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Growing a file with ftruncate writes no data, so on common file systems the oversized file
    // takes almost no disk space.
    ASSERT_EQ(::ftruncate(fd, off_t(kMaxBackupBytes) + 1), 0);
    ::close(fd);
    EXPECT_EQ(failureText([&] { readBackupFile(file); }), "备份文件太大");
    EXPECT_EQ(failureText([&] { readBackupFile(temp.path() / "missing"); }), "备份文件读不了");
}

} // namespace
