/*
 * Follows an import from exported files to stored profiles and the report about them. The fixture
 * tests write files into a folder of their own and call importFolder, which covers choosing,
 * ordering, reading and parsing. Other tests hand a ready Result to importResult and look only at
 * names, notes and refusals. Both reach a FakeProfileStore through its ops, and its ids count up
 * from 1, so the expected ids follow the order of creation. The last tests cover the panel's
 * message and the default folder.
 */
#include "douyin/import_file.h"
#include "douyin/report_message.h"
#include "douyin/roster_import.h"

#include "fake_profile_store.h"
#include "fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

using ov::line_a::douyin::builtinTables;
using ov::line_a::douyin::Card;
using ov::line_a::douyin::Result;
using ov::line_a::roster::FileReport;
using ov::line_a::roster::importFolder;
using ov::line_a::roster::ImportReport;
using ov::line_a::roster::importResult;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

// One camera export with the named presets, all equal to the state in effect (so no preset for
// that state is added).
std::string exportWith(const std::vector<std::string>& presets) {
    const std::string items = R"({"7182122554402804281": {"sliders": {"Face_all": {"value": 0.5}}}})";
    std::string temps;
    // The keys p0, p1 and so on keep presets apart even when their names are equal. Names go into
    // the JSON unescaped, so they must not contain a quote or a backslash.
    for (size_t i = 0; i < presets.size(); ++i)
        temps += (i ? "," : "") +
                 ("\"p" + std::to_string(i) + R"(": {"name": ")" + presets[i] + R"(", "items": )" + items + "}");
    return R"({"config": {"effect": {"items": )" + items + R"(, "temps": {)" + temps + "}}}}";
}

// Gives each test an empty folder and an empty store. Several imports within one test share that
// store, so a later one meets the profiles of an earlier one.
class RosterImport : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        folder_ = fs::temp_directory_path() / ("orvane_roster_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ops_ = store_.ops();
    }
    void TearDown() override { fs::remove_all(folder_); }

    void write(const std::string& name, const std::string& content) const {
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before an import reads it. Binary mode keeps the bytes as given.
        std::ofstream(folder_ / name, std::ios::binary) << content;
    }
    ImportReport import() { return importFolder(ops_, folder_, builtinTables()); }
    // The map is ordered by id, so the names come in the order of creation.
    std::vector<std::string> storedNames() const {
        std::vector<std::string> names;
        for (const auto& [id, profile] : store_.profiles)
            names.push_back(profile.name);
        return names;
    }

    fs::path folder_;
    // Declared before ops_ so that it is destroyed after it: the store has to outlive the
    // operations bound to it.
    douyin_test::FakeProfileStore store_;
    ov::line_a::roster::ProfileStoreOps ops_;
};

// A successful parse without any file: one card with a single value per name, plus a note that
// belongs to the whole file.
Result resultWith(std::vector<std::string> names) {
    Result result;
    result.ok = true;
    result.notes = {"文件注"};
    for (const std::string& name : names) {
        Card card;
        card.name = name;
        card.values = {{"face_shape_thin_l", 12}};
        result.cards.push_back(card);
    }
    return result;
}

} // namespace

TEST_F(RosterImport, FolderStates) {
    const ImportReport empty = import();
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.summary, "导入文件夹里没有直播伴侣导出的文件（.zip 或 .json）");
    EXPECT_THAT(empty.files, IsEmpty());

    const ImportReport missing = importFolder(ops_, folder_ / "nope", builtinTables());
    EXPECT_EQ(missing.summary, "导入文件夹不存在，点“打开导入文件夹”会自动建好，再把直播伴侣导出的文件放进去");
    write("file", "x");
    // A plain file in the folder's place gets the same message as a missing folder.
    EXPECT_EQ(importFolder(ops_, folder_ / "file", builtinTables()).summary, missing.summary);
}

TEST_F(RosterImport, WhichFilesAndInWhatOrder) {
    // Both temporary vectors live until the end of the statement, so the pointer stays valid while
    // the string copies from it.
    write("b.zip", std::string(reinterpret_cast<const char*>(douyin_test::fixture("zip/export_deflated.zip").data()),
                               douyin_test::fixture("zip/export_deflated.zip").size()));
    write("a.JSON", exportWith({"阿美"}));
    write("c.txt", exportWith({"不读"}));
    write("zip", exportWith({"没扩展名"}));
    fs::create_directories(folder_ / "d.json");
    write("d.json/inner.json", exportWith({"子文件夹"}));
    fs::create_symlink(folder_ / "a.JSON", folder_ / "link.json");
    fs::create_symlink(folder_ / "nowhere", folder_ / "dangling.json");

    const ImportReport report = import();
    // Three of the seven entries count. The case of the extension does not matter, a folder is not
    // entered even if its name ends in .json, and a link counts only if it leads to a file. The
    // report is sorted by name, not by the order of writing.
    ASSERT_EQ(report.files.size(), 3u);
    EXPECT_EQ(report.files[0].file, "a.JSON");
    EXPECT_EQ(report.files[1].file, "b.zip");
    EXPECT_EQ(report.files[2].file, "link.json");
    EXPECT_EQ(report.files[0].created, (std::vector<std::pair<int32_t, std::string>>{{1, "阿美"}}));
    EXPECT_EQ(report.files[1].created, (std::vector<std::pair<int32_t, std::string>>{{2, "甜美"}}));
    // The link points at a file already imported: its preset's name is taken.
    EXPECT_THAT(report.files[2].skipped, ElementsAre("已有叫“阿美”的主播，没覆盖（要重新导入先把旧的删掉或改名）"));
    EXPECT_EQ(report.created, 2);
    // link.json made no profile and so counts as failed. The import as a whole is still ok,
    // because other files made some.
    EXPECT_EQ(report.failedFiles, 1);
    EXPECT_TRUE(report.ok);
    EXPECT_EQ(report.summary, "导入完成：3 个文件，建好 2 位主播，1 个文件没导入成功（看下面原因）");
    // The profile starts from the neutral one and takes the preset's values, from Douyin.
    const auto& made = store_.profiles.at(1);
    EXPECT_EQ(made.sourceApp, "直播伴侣");
    // Equal sizes show that the preset replaces defaults and adds no keys.
    EXPECT_EQ(made.settings.size(), store_.neutral.size());
    EXPECT_EQ(made.settings.at("face_shape_thin_l"), 53);
    // The preset has no value for this key, so the default stays.
    EXPECT_EQ(made.settings.at("face_shape_bigeye_l"), store_.neutral.at("face_shape_bigeye_l"));
}

TEST_F(RosterImport, FileFailures) {
    write("a_empty.json", "");
    write("b_bad.json", "{");
    // One byte over the limit; ExactlyTheLargestFileIsRead covers the limit itself.
    write("c_big.json", std::string(64 * 1024 * 1024 + 1, ' '));
    write("d_locked.json", exportWith({"锁"}));
    ::chmod((folder_ / "d_locked.json").c_str(), 0);
    ::mkfifo((folder_ / "e_fifo.json").c_str(), 0600);
    write("f_good.json", exportWith({"甲", "乙"}));

    // Has to return although e_fifo.json is a FIFO, where a plain open for reading would wait for
    // a writer. It gets no entry in the report, which is why six entries make five files.
    const ImportReport report = import();
    std::vector<std::string> errors;
    for (const FileReport& file : report.files)
        errors.push_back(file.error);
    const bool root = ::geteuid() == 0; // root reads a file without permissions
    EXPECT_THAT(errors, ElementsAre("文件是空的", "不是有效的配置文件（读不出 JSON），请确认选的是直播伴侣导出的文件",
                                    "文件太大（超过 64MB），不像美颜配置",
                                    root ? "" : "文件打不开（可能被占用或没有权限）", ""));
    // 甲 and 乙 come from f_good.json; root can also read d_locked.json and gets 锁 as a third.
    EXPECT_EQ(report.created, root ? 3 : 2);
    EXPECT_EQ(report.failedFiles, root ? 3 : 4);
    EXPECT_EQ(report.summary, root ? "导入完成：5 个文件，建好 3 位主播，3 个文件没导入成功（看下面原因）"
                                   : "导入完成：5 个文件，建好 2 位主播，4 个文件没导入成功（看下面原因）");
}

TEST_F(RosterImport, ExactlyTheLargestFileIsRead) {
    std::string text = exportWith({"大文件"});
    // Spaces after the JSON leave it valid and bring the file to exactly 67108864 bytes.
    text.resize(64 * 1024 * 1024, ' ');
    write("big.json", text);
    const ImportReport report = import();
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].error, "");
    EXPECT_EQ(report.created, 1);
}

TEST_F(RosterImport, SecondImportOverwritesNothing) {
    write("春日.json", exportWith({"甜美", "清冷"}));
    const ImportReport first = import();
    EXPECT_EQ(first.summary, "导入完成：1 个文件，建好 2 位主播");
    store_.profiles.at(1).settings["face_shape_thin_l"] = -5; // edited by the streamer since
    const ImportReport second = import();
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.failedFiles, 1);
    EXPECT_THAT(second.files[0].skipped, ElementsAre("已有叫“甜美”的主播，没覆盖（要重新导入先把旧的删掉或改名）",
                                                     "已有叫“清冷”的主播，没覆盖（要重新导入先把旧的删掉或改名）"));
    // No profile was made, so the file counts as failed, but the reasons are in skipped. error
    // stays empty because the file itself could be read.
    EXPECT_EQ(second.files[0].error, "");
    // Still the value set between the two imports; an overwrite would have brought the preset's
    // value back.
    EXPECT_EQ(store_.profiles.at(1).settings.at("face_shape_thin_l"), -5);
    EXPECT_EQ(store_.profiles.size(), 2u);
}

TEST_F(RosterImport, NonUtf8FileNames) {
    // FF and FE never occur in UTF-8, and E6 98 is a three-byte character without its last byte,
    // so four bytes have to be replaced.
    write("\xFF\xFE\xE6\x98.json", exportWith({"预设1"}));
    const ImportReport report = import();
    ASSERT_EQ(report.files.size(), 1u);
    // One replacement character per byte that is not part of a character.
    EXPECT_EQ(report.files[0].file, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.json");
    // The stem names the profile (its only preset is generic).
    EXPECT_THAT(storedNames(), ElementsAre("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"));
    // The report reaches the page as valid UTF-8 (dumping invalid UTF-8 would throw).
    const std::string message = ov::line_a::roster::reportMessage(report).dump();
    EXPECT_NE(message.find("\xEF\xBF\xBD.json"), std::string::npos);
}

TEST(RosterNames, NamesOfProfiles) {
    // A single generic preset takes the file's stem as its name; 预设 without a number is not
    // generic and stays. Beside a real preset, the state in effect is skipped with a reason. Names
    // are cleaned, and when nothing is left the stem is used, then 导入的主播.
    const struct {
        std::vector<std::string> cards;
        std::string stem;
        std::vector<std::string> created;
        std::vector<std::string> skipped;
    } cases[] = {
        {{"预设1"}, "春日", {"春日"}, {}},
        {{"当前生效"}, "春日", {"春日"}, {}},
        {{"预设"}, "春日", {"预设"}, {}},
        {{"甜美", "当前生效（和所有预设都不一样）"},
         "春日",
         {"甜美"},
         {"“当前生效（和所有预设都不一样）”是直播伴侣导出时正在用的设置，不是哪位主播的模板，所以没导入"}},
        {{"a/b:c"}, "春日", {"abc"}, {}},
        {{" /:*"}, "春/日", {"春日"}, {}},
        {{"预设1"}, "///", {"导入的主播"}, {}},
        {{"同名", "同名"}, "x", {"同名"}, {"已有叫“同名”的主播，没覆盖（要重新导入先把旧的删掉或改名）"}},
    };
    for (const auto& c : cases) {
        // A new store for each case, since a name made in one case would be taken in the next.
        douyin_test::FakeProfileStore store;
        auto ops = store.ops();
        Result result;
        result.ok = true;
        for (const std::string& name : c.cards) {
            // No values are set: such a card still makes a profile, so the names alone decide the
            // outcome.
            Card card;
            card.name = name;
            result.cards.push_back(card);
        }
        // The stem is passed separately from the file name, which allows stems such as "春/日" that
        // no real file could have.
        const FileReport report = importResult(ops, result, c.stem + ".json", c.stem);
        std::vector<std::string> created;
        for (const auto& [id, name] : report.created)
            created.push_back(name);
        EXPECT_EQ(created, c.created) << c.cards.front();
        EXPECT_EQ(report.skipped, c.skipped) << c.cards.front();
    }
}

TEST(RosterNotes, NotesPerProfile) {
    douyin_test::FakeProfileStore store;
    // Takes the key out of the store's schema, so the card's own value for it cannot be stored.
    // Together with not_a_key that makes the 2 in the expected note.
    store.neutral.erase("face_shape_thin_l");
    auto ops = store.ops();
    Result result = resultWith({"甜美"});
    result.cards[0].unsupported = {"锐化", "长腿·智能识别"};
    result.cards[0].unknown = {"X", "Y", "Z"};
    result.cards[0].values["not_a_key"] = 1;
    result.cards[0].notes = {"瘦左脸：以直播伴侣写下的界面数 60 为准"};
    const FileReport report = importResult(ops, result, "f.json", "f");
    EXPECT_TRUE(report.ok);
    // The file's note comes first, without a name. Then follow the profile's notes, each led by
    // its name: unsupported items by name, unknown ones only by number, values not stored, and
    // last the card's own notes.
    EXPECT_THAT(report.notes,
                ElementsAre("文件注", "甜美：Orvane没有的项没导入：锐化、长腿·智能识别",
                            "甜美：有 3 个不认识的项（可能是新版直播伴侣加的），没导入",
                            "甜美：有 2 个参数不跟人走，没存", "甜美：瘦左脸：以直播伴侣写下的界面数 60 为准"));
    EXPECT_EQ(store.profiles.at(1).settings.count("not_a_key"), 0u);

    // A failed file carries only its error.
    Result failed;
    failed.error = "文件是空的";
    failed.notes = {"不带过去"};
    const FileReport failure = importResult(ops, failed, "g.json", "g");
    EXPECT_EQ(failure.error, "文件是空的");
    EXPECT_THAT(failure.notes, IsEmpty());
    EXPECT_FALSE(failure.ok);
}

TEST(RosterStore, StoreRefusals) {
    douyin_test::FakeProfileStore store;
    auto ops = store.ops();
    // Fills the store to its limit of 64, so the next create is refused.
    for (int i = 0; i < 64; ++i)
        store.add("主播" + std::to_string(i));
    const FileReport full = importResult(ops, resultWith({"甲", "乙", "丙"}), "f.json", "f");
    EXPECT_THAT(full.skipped, ElementsAre("“甲”没建成：最多存 64 位主播，先删掉不用的"));
    EXPECT_EQ(store.createCalls, 1); // the other presets are not tried
    // A refusal by the store goes into skipped; error is left for trouble with the file itself.
    EXPECT_EQ(full.error, "");
    EXPECT_FALSE(full.ok);

    // Listing fails: no name counts as taken, and the store itself refuses the duplicate.
    douyin_test::FakeProfileStore broken;
    // The operations are bound to the store and not to a copy, so they see the profile and the
    // flag set afterwards.
    auto brokenOps = broken.ops();
    broken.add("甲");
    broken.listFails = true;
    const FileReport listed = importResult(brokenOps, resultWith({"甲", "乙"}), "f.json", "f");
    EXPECT_THAT(listed.skipped, ElementsAre("“甲”没建成：已经有叫这个名字的档案"));
    // Unlike a full store, a refused name does not stop the remaining presets. 甲 holds id 1 and
    // the refusal used up no id, so 乙 gets 2.
    EXPECT_EQ(listed.created, (std::vector<std::pair<int32_t, std::string>>{{2, "乙"}}));

    douyin_test::FakeProfileStore fresh;
    auto freshOps = fresh.ops();
    Result none;
    none.ok = true;
    Card current;
    current.name = "当前生效（和所有预设都不一样）";
    // Alone, this card would take the file's stem as its name. With two of them neither does; both
    // are skipped, and these reasons keep error empty.
    none.cards = {current, current};
    const FileReport nothing = importResult(freshOps, none, "f.json", "f");
    EXPECT_EQ(nothing.error, "");
    EXPECT_EQ(nothing.skipped.size(), 2u);
    none.cards.clear();
    // Without cards there is nothing to skip either, so the error has to say why no profile was
    // made.
    EXPECT_EQ(importResult(freshOps, none, "f.json", "f").error, "文件里没有能导入的主播");
}

TEST(RosterReport, MessageForThePanel) {
    ImportReport report;
    report.ok = true;
    report.created = 1;
    report.failedFiles = 1;
    report.summary = "导入完成：2 个文件，建好 1 位主播，1 个文件没导入成功（看下面原因）";
    FileReport good;
    // The stray byte is not valid UTF-8 and has to come out as a replacement character in the
    // message.
    good.file = "a\xFF.json";
    good.ok = true;
    good.created = {{7, "甜美"}};
    good.notes = {"注"};
    FileReport bad;
    bad.file = "b.json";
    bad.error = "文件是空的";
    report.files = {good, bad};
    const auto message = ov::line_a::roster::reportMessage(report);
    // Compares the whole text, so the order of the keys counts too. Profile ids are not sent: {7,
    // "甜美"} appears only as its name.
    EXPECT_EQ(message.dump(),
              R"({"protocol":1,"type":"profile.douyin.report","value":{"ok":true,"created":1,"failedFiles":1,)"
              R"("summary":"导入完成：2 个文件，建好 1 位主播，1 个文件没导入成功（看下面原因）","files":[)"
              R"({"file":"a�.json","ok":true,"error":"","created":["甜美"],"skipped":[],"notes":["注"]},)"
              R"({"file":"b.json","ok":false,"error":"文件是空的","created":[],"skipped":[],"notes":[]}]}})");
}

TEST(ImportFolder, DefaultFolderUnderDocuments) {
    const fs::path documents = fs::temp_directory_path() / ("orvane_documents_" + std::to_string(::getpid()));
    // Starts without the folder, so the directory check below shows that the call made it, parent
    // folders included.
    fs::remove_all(documents);
    ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    // The variable has to be set before this call, which takes the documents folder from it.
    const fs::path folder = ov::line_a::roster::defaultImportDir();
    EXPECT_EQ(folder, documents / "Orvane" / "抖音美颜导入");
    EXPECT_TRUE(fs::is_directory(folder));
    ::unsetenv("XDG_DOCUMENTS_DIR");
    fs::remove_all(documents);
}
