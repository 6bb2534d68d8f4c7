// The transaction journal record: strict reading, the whitelist, the scope check, bounded reads
// and identity matches, the byte-exact atomic journal write and the validated load.
#include "shared/journal/journal_record.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/sha256.h"

#include "failure_text.h"
#include "journal_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using namespace orvane_install::journal;
using orvane::test::failureText;
using orvane::test::JournalFixture;
using orvane::test::kManifest;
using orvane::test::readText;
using orvane::test::writeText;

// Well-formed digests of 64 lower-case hexadecimal digits that differ from each other and from
// kManifest, so a mix-up of the fields would show.
const std::string kOld(64, 'b');
const std::string kNew(64, 'c');

// A valid journal with one entry for a file that existed and gets new content. Tests change single
// members of it, so it has to stay valid as it stands.
nlohmann::json sampleJournal(const JournalFixture& f) {
    return nlohmann::json{
        {"schema", 1},
        {"product", "norlite.install"},
        {"root", journalText(f.root)},
        {"backup", journalText(f.backup)},
        {"manifest", kManifest},
        {"phase", "preparing"},
        {"entries",
         nlohmann::json::array(
             {{{"path", "data/orvane.effect"}, {"existed", true}, {"old_sha256", kOld}, {"new_sha256", kNew}}})}};
}

// The members are in alphabetical order because nlohmann::json sorts object keys, whatever order
// sampleJournal lists them in. There are no spaces and no final newline.
std::string expectedText(const JournalFixture& f, const std::string& phase) {
    return "{\"backup\":\"" + journalText(f.backup) + "\",\"entries\":[{\"existed\":true,\"new_sha256\":\"" + kNew +
           "\",\"old_sha256\":\"" + kOld + "\",\"path\":\"data/orvane.effect\"}],\"manifest\":\"" + kManifest +
           "\",\"phase\":\"" + phase + "\",\"product\":\"norlite.install\",\"root\":\"" + journalText(f.root) +
           "\",\"schema\":1}";
}

// The outer object adds one level to the arrays: nested(2, "1") gives {"a":[[1]]}, three
// containers deep.
std::string nested(int containers, const std::string& inner) {
    std::string text;
    for (int i = 0; i < containers; ++i)
        text += "[";
    text += inner;
    for (int i = 0; i < containers; ++i)
        text += "]";
    return "{\"a\":" + text + "}";
}

// A repeated name is refused at any level, and the top level must be an object. The depth limit
// counts values as well: an empty 17th container is accepted, but a number inside it is already
// too deep.
TEST(JournalParse, StrictGrammarDuplicatesAndDepth) {
    const struct {
        std::string text;
        std::string message; // "" accepted
    } cases[] = {
        {R"({"a":1})", ""},
        {R"({"entries":[{"path":"x","path":"y"}]})", "恢复记录重复字段或结构无效"},
        {R"({"a":1,"a":1})", "恢复记录重复字段或结构无效"},
        {R"([1])", "恢复记录重复字段或结构无效"},
        {R"("text")", "恢复记录重复字段或结构无效"},
        // 17 containers deep: the top-level object and 16 arrays; the innermost may be empty.
        {nested(16, ""), ""},
        {nested(16, "1"), "恢复记录嵌套过深"},
        {nested(17, ""), "恢复记录嵌套过深"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureText([&] { parse(bytesOf(c.text)); }), c.message) << c.text;
    // Syntax errors keep the JSON reader's own text.
    for (const std::string text : {"{\"a\":1} x", "{/*c*/\"a\":1}", "{\"a\":}", ""}) {
        // The parser's own refusals in the table above begin with the same four characters, so
        // their absence shows that the text came from the JSON reader.
        const std::string message = failureText([&] { parse(bytesOf(text)); });
        EXPECT_FALSE(message.empty()) << text;
        EXPECT_EQ(message.find("恢复记录"), std::string::npos) << text;
    }
}

TEST(JournalWhitelist, OnlyTableRowsAndRecordFilesInNormalForm) {
    for (size_t row = 0; row < targets.size(); ++row)
        EXPECT_TRUE(allowed(targetPath(row))) << row;
    // These two record files are accepted in addition to the rows of the table.
    EXPECT_TRUE(allowed("data/install-receipt.json"));
    EXPECT_TRUE(allowed("data/installation-epoch.json"));
    // Several of these would resolve to an allowed file, such as "data/../data/orvane.effect".
    // They are refused because a path must be spelled exactly as in the table, including its case.
    for (const std::string path : {"", "./data/orvane.effect", "data/./orvane.effect", "data/../data/orvane.effect",
                                   "/data/orvane.effect", "//server/data/orvane.effect", "C:/data/orvane.effect",
                                   "data//orvane.effect", "data/other.effect", "data", "DATA/orvane.effect"})
        EXPECT_FALSE(allowed(path)) << path;
}

TEST(JournalScope, RefusesIncompleteOpsAndBadRoots) {
    JournalFixture f;
    const auto good = [&] { scope(f.root, f.backup, f.guard(), f.ops(), f.flush(), kManifest); };
    EXPECT_EQ(failureText(good), "");
    // The scope check passes the root and then the backup folder to the guard, and nothing else.
    EXPECT_EQ(f.guarded, (std::vector<fs::path>{f.root, f.backup}));

    MutationOps partial = f.ops();
    // One missing callback is enough to refuse the set, before any file is changed.
    partial.remove = nullptr;
    EXPECT_EQ(failureText([&] { scope(f.root, f.backup, f.guard(), partial, f.flush(), kManifest); }),
              "安装文件变更适配器不完整");

    const std::string invalid = "恢复事务根目录、清单或适配器无效";
    const struct {
        fs::path root;
        fs::path backup;
        std::string manifest;
        bool guardSet;
        bool flushSet;
    } cases[] = {
        {f.root, f.backup, std::string(64, 'A'), true, true},
        {f.root, f.backup, std::string(63, 'a'), true, true},
        {f.root, f.backup, kManifest, false, true},
        {f.root, f.backup, kManifest, true, false},
        {"relative/install", "relative/install/orvane-color-backup-1", kManifest, true, true},
        {f.root / "x" / "..", f.root / "x" / ".." / "orvane-color-backup-1", kManifest, true, true},
        {f.root, f.root / "sub" / "orvane-color-backup-1", kManifest, true, true},
        {f.root, f.root / "backup-1", kManifest, true, true},
        {f.root, f.scratch.path() / "orvane-color-backup-1", kManifest, true, true},
    };
    for (const auto& c : cases) {
        // A default-constructed callback is empty and stands for one the caller did not supply.
        const PathGuard guard = c.guardSet ? f.guard() : PathGuard();
        const FlushStep flush = c.flushSet ? f.flush() : FlushStep();
        EXPECT_EQ(failureText([&] { scope(c.root, c.backup, guard, f.ops(), flush, c.manifest); }), invalid)
            << c.root << " " << c.backup;
    }
}

TEST(JournalFiles, BoundedReadAndMatches) {
    JournalFixture f;
    const fs::path file = f.root / "file";
    writeText(file, "abc");
    // The limit is inclusive: three bytes pass with a limit of 3 and fail with a limit of 2.
    EXPECT_EQ(textOf(boundedRead(file, f.guard(), 3)), "abc");
    EXPECT_EQ(failureText([&] { boundedRead(file, f.guard(), 2); }), "恢复文件不是有效的有界普通文件");
    EXPECT_EQ(failureText([&] { boundedRead(f.root, f.guard(), 100); }), "恢复文件不是有效的有界普通文件");
    EXPECT_EQ(failureText([&] { boundedRead(f.root / "missing", f.guard(), 100); }), "恢复文件不是有效的有界普通文件");
    fs::create_symlink(file, f.root / "link");
    // The link leads to a readable file of three bytes, so it is refused for being a link and not
    // for its content.
    EXPECT_EQ(failureText([&] { boundedRead(f.root / "link", f.guard(), 100); }), "恢复文件不是有效的有界普通文件");

    const std::string digest = sha256(std::string_view("abc"));
    // The second argument says whether a file should be there. If so, its digest must agree; if
    // not, the path must be absent and the digest is empty.
    EXPECT_TRUE(matches(file, true, digest, f.guard()));
    EXPECT_FALSE(matches(file, true, kOld, f.guard()));
    EXPECT_FALSE(matches(file, false, "", f.guard()));
    EXPECT_TRUE(matches(f.root / "missing", false, "", f.guard()));
    EXPECT_FALSE(matches(f.root / "missing", true, digest, f.guard()));
    // An existing directory where no file should be counts as present without being read.
    EXPECT_FALSE(matches(f.root, false, "", f.guard()));
    // Where a file is expected, a folder cannot be hashed, so the read throws instead of reporting
    // a mere mismatch.
    EXPECT_EQ(failureText([&] { matches(f.root, true, digest, f.guard()); }), "恢复文件不是有效的有界普通文件");
    EXPECT_EQ(f.guarded.back(), f.root);
}

TEST(JournalPersist, ByteExactCompactTextAndStagingNames) {
    JournalFixture f;
    // The fixture creates only the root, and the journal is written into this folder, so it has to
    // exist first.
    fs::create_directory(f.backup);
    nlohmann::json journal = sampleJournal(f);
    persist(f.backup, journal, f.guard(), f.ops(), f.flush());
    const fs::path file = f.backup / fileName;
    EXPECT_EQ(readText(file), expectedText(f, "preparing"));
    EXPECT_FALSE(fs::exists(f.backup / "TRANSACTION.next-0"));
    // The order matters for a crash: the staged bytes are flushed before they take the journal's
    // name, then the journal itself, then the folder that records the rename. Without the first
    // flush the journal's name could lead to incomplete content.
    EXPECT_EQ(f.flushed, (std::vector<fs::path>{f.backup / "TRANSACTION.next-0", file, f.backup}));

    // The same journal again gives the same bytes.
    persist(f.backup, journal, f.guard(), f.ops(), f.flush());
    EXPECT_EQ(readText(file), expectedText(f, "preparing"));

    // A staging file left by an interrupted write is kept; the next free number is used.
    writeText(f.backup / "TRANSACTION.next-0", "left over");
    journal["phase"] = "prepared";
    // Cleared so that front() below is the staging file of this write and not of an earlier one.
    f.flushed.clear();
    persist(f.backup, journal, f.guard(), f.ops(), f.flush());
    EXPECT_EQ(readText(file), expectedText(f, "prepared"));
    EXPECT_EQ(readText(f.backup / "TRANSACTION.next-0"), "left over");
    EXPECT_EQ(f.flushed.front(), f.backup / "TRANSACTION.next-1");
}

TEST(JournalPersist, NonAsciiIsRawUtf8AndInvalidUtf8IsRefused) {
    JournalFixture f;
    fs::create_directory(f.backup);
    nlohmann::json journal = sampleJournal(f);
    journal["root"] = "/安装";
    persist(f.backup, journal, f.guard(), f.ops(), f.flush());
    EXPECT_NE(readText(f.backup / fileName).find("\"root\":\"/安装\""), std::string::npos);

    // These bytes can never occur in UTF-8, and the JSON library refuses to write them out.
    journal["root"] = std::string("\xff\xfe");
    const std::string before = readText(f.backup / fileName);
    EXPECT_FALSE(failureText([&] { persist(f.backup, journal, f.guard(), f.ops(), f.flush()); }).empty());
    // The failure must come before the journal is replaced, so the earlier record can still be
    // read.
    EXPECT_EQ(readText(f.backup / fileName), before);
}

TEST(JournalPersist, AllStagingNamesTakenLeavesTheJournal) {
    JournalFixture f;
    fs::create_directory(f.backup);
    persist(f.backup, sampleJournal(f), f.guard(), f.ops(), f.flush());
    // Numbers 0 to 1023 are 1024 names. With all of them taken, the write has to give up instead
    // of overwriting one.
    for (int n = 0; n <= 1023; ++n)
        writeText(f.backup / ("TRANSACTION.next-" + std::to_string(n)), "x");
    nlohmann::json journal = sampleJournal(f);
    journal["phase"] = "writing";
    // Reset after the first persist, so that the zero expected at the end shows that no mutation
    // was even tried.
    f.mutations = 0;
    EXPECT_EQ(failureText([&] { persist(f.backup, journal, f.guard(), f.ops(), f.flush()); }),
              "恢复暂存次数已达上限，保留现场");
    EXPECT_EQ(readText(f.backup / fileName), expectedText(f, "preparing"));
    EXPECT_EQ(f.mutations, 0u);
}

TEST(JournalLoad, ValidatesEveryMember) {
    JournalFixture f;
    fs::create_directory(f.backup);
    // Each case starts from a fresh valid journal. The edited text is written straight to the file
    // and not through persist, so that load alone has to judge it. An empty result means it was
    // accepted.
    const auto loadEdited = [&](const std::function<void(nlohmann::json&)>& edit) {
        nlohmann::json journal = sampleJournal(f);
        edit(journal);
        writeText(f.backup / fileName, journal.dump());
        return failureText([&] { load(f.root, f.backup, f.guard(), kManifest); });
    };
    // The three texts mark the stages of the check: the members of the journal, then the form of
    // an entry, then its path and digests.
    const std::string mismatch = "恢复记录产品、清单或路径不匹配";
    const std::string shape = "恢复记录文件结构无效";
    const std::string identity = "恢复记录文件不在白名单或身份无效";
    const auto entry = [](nlohmann::json& j) -> nlohmann::json& { return j["entries"][0]; };
    // An empty new digest stands for a deletion. The old digest must be present exactly when the
    // file existed, so either half of the pair alone is refused. The path with a NUL is built with
    // its length of 19, since a plain C string would end after 18 characters and turn into the
    // valid path.
    const struct {
        const char* name;
        std::function<void(nlohmann::json&)> edit;
        std::string message;
    } cases[] = {
        {"valid", [](nlohmann::json&) {}, ""},
        {"schema 1.0", [](nlohmann::json& j) { j["schema"] = 1.0; }, ""},
        {"deletion entry", [&](nlohmann::json& j) { entry(j)["new_sha256"] = ""; }, ""},
        {"created entry",
         [&](nlohmann::json& j) {
             // A file that did not exist before has no old digest, so both members change
             // together.
             entry(j)["existed"] = false;
             entry(j)["old_sha256"] = "";
         },
         ""},
        {"schema 2", [](nlohmann::json& j) { j["schema"] = 2; }, mismatch},
        {"schema text", [](nlohmann::json& j) { j["schema"] = "1"; }, mismatch},
        {"missing member", [](nlohmann::json& j) { j.erase("product"); }, mismatch},
        {"extra member", [](nlohmann::json& j) { j["extra"] = 1; }, mismatch},
        {"product", [](nlohmann::json& j) { j["product"] = "other"; }, mismatch},
        {"root", [](nlohmann::json& j) { j["root"] = "/elsewhere"; }, mismatch},
        {"backup", [](nlohmann::json& j) { j["backup"] = "/elsewhere"; }, mismatch},
        {"manifest", [](nlohmann::json& j) { j["manifest"] = std::string(64, 'd'); }, mismatch},
        {"phase number", [](nlohmann::json& j) { j["phase"] = 1; }, mismatch},
        {"no entries", [](nlohmann::json& j) { j["entries"] = nlohmann::json::array(); }, mismatch},
        {"entries object", [](nlohmann::json& j) { j["entries"] = nlohmann::json::object(); }, mismatch},
        {"41 entries",
         [](nlohmann::json& j) {
             // Forty copies on top of the first entry make 41. They also repeat a path, yet the
             // expected text is the one for the journal's members, so the count is checked before
             // the entries are looked at.
             for (int i = 0; i < 40; ++i)
                 j["entries"].push_back(j["entries"][0]);
         },
         mismatch},
        {"phase name", [](nlohmann::json& j) { j["phase"] = "done"; }, "恢复记录阶段无效"},
        {"entry not object", [](nlohmann::json& j) { j["entries"][0] = 1; }, shape},
        {"entry extra", [&](nlohmann::json& j) { entry(j)["x"] = 1; }, shape},
        {"entry missing", [&](nlohmann::json& j) { entry(j).erase("existed"); }, shape},
        {"existed text", [&](nlohmann::json& j) { entry(j)["existed"] = "true"; }, shape},
        {"digest number", [&](nlohmann::json& j) { entry(j)["new_sha256"] = 1; }, shape},
        {"path outside", [&](nlohmann::json& j) { entry(j)["path"] = "data/other"; }, identity},
        {"dot path", [&](nlohmann::json& j) { entry(j)["path"] = "./data/orvane.effect"; }, identity},
        {"absolute path", [&](nlohmann::json& j) { entry(j)["path"] = "/data/orvane.effect"; }, identity},
        {"nul in path", [&](nlohmann::json& j) { entry(j)["path"] = std::string("data/orvane.effect\0", 19); },
         identity},
        {"repeated path", [](nlohmann::json& j) { j["entries"].push_back(j["entries"][0]); }, identity},
        {"upper-case digest", [&](nlohmann::json& j) { entry(j)["new_sha256"] = std::string(64, 'C'); }, identity},
        {"existed without old", [&](nlohmann::json& j) { entry(j)["old_sha256"] = ""; }, identity},
        {"created with old", [&](nlohmann::json& j) { entry(j)["existed"] = false; }, identity},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadEdited(c.edit), c.message) << c.name;

    // One byte more than 64 KiB. The text is not valid JSON either, but the size is refused first,
    // by the bounded read.
    writeText(f.backup / fileName, std::string(65'537, ' '));
    EXPECT_EQ(failureText([&] { load(f.root, f.backup, f.guard(), kManifest); }), "恢复文件不是有效的有界普通文件");
}

TEST(MutationSteps, DefaultStepsReportTheirTexts) {
    JournalFixture f;
    const fs::path missing = f.root / "missing";
    // Removing a file that is not there is an error and not a silent success.
    EXPECT_EQ(failureText([&] { removeExact(missing); }), "文件移除失败：" + missing.string());
    fs::create_directory(f.backup);
    EXPECT_EQ(failureText([&] { createBackupDirectoryExact(f.backup); }), "备份目录已存在，未覆盖");
    writeText(f.root / "file", "x");
    // A regular file stands where a parent folder is needed, so the folder below it cannot be
    // created.
    EXPECT_EQ(failureText([&] { prepareParentsExact(f.root / "file" / "sub"); }),
              "无法准备目标父目录：" + (f.root / "file" / "sub").string());
    // A path with no parent part gives an empty folder, for which there is nothing to do.
    EXPECT_EQ(failureText([&] { prepareParentsExact(fs::path()); }), "");
    EXPECT_EQ(failureText([&] { writeExact(f.root / "file" / "x", bytesOf("y")); }),
              "无法打开文件写入，请检查权限或占用：" + (f.root / "file" / "x").string());

    // The verified write guards the path twice and makes its folders first.
    const fs::path deep = f.root / "a" / "b" / "c";
    checkedWrite(deep, bytesOf("bytes"), f.guard(), f.ops());
    EXPECT_EQ(readText(deep), "bytes");
    // The steps called directly above take no guard, so the list holds only the calls made by
    // checkedWrite.
    EXPECT_EQ(f.guarded, (std::vector<fs::path>{deep, deep}));

    MutationOps lying = f.ops();
    // This step succeeds but stores different bytes. checkedWrite can notice only by comparing
    // what is on disk afterwards, not from the step's return.
    lying.write = [](const fs::path& path, const Bytes&) { orvane_install::writeExact(path, bytesOf("other")); };
    EXPECT_EQ(failureText([&] { checkedWrite(deep, bytesOf("bytes"), f.guard(), lying); }),
              "写入后字节核对失败：" + deep.string());
}

} // namespace
