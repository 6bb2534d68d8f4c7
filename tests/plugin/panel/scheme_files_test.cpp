// The panel's scheme and preference files on a real folder: the bounded reader, the create-new
// writer, listing rules and limit, the export name and import rules, and the glass preference.
#include "fake_filter.h"
#include "panel/embedded_scheme.h"
#include "panel/glass_preference.h"
#include "panel/scheme_files.h"
#include "studio/schemes/protected_scheme.h"
#include "studio/schemes/scheme_key.h"
#include "temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace orvane;
using orvane::test::TempFolder;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes exact, so the size and CRLF cases reach the reader as written. An
// existing file is truncated, which lets a table of cases reuse one path. The stream fails
// silently when the parent folder is missing, so that folder has to exist before the call.
void put(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// file_size throws when the file is missing, so a write that never happened ends the test with an
// exception instead of comparing an empty string.
std::string slurp(const fs::path& path) {
    std::string bytes(size_t(std::filesystem::file_size(path)), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

// Serializes a fresh fake filter's snapshot, so the text is a scheme that really decodes. The time
// stamp is a constant, which keeps the text independent of the clock; name and redHue are what
// make two texts differ.
std::string schemeText(const std::string& name, double redHue = 0) {
    StudioSnapshot snapshot = test::FakeFilter::fresh();
    snapshot.scheme.values["red_hue"] = redHue;
    return serializeEmbeddedScheme(snapshot, name, {}, "2026-12-16T00:00:00Z");
}

// customer and schemes are built from root, so the declaration order matters. Both are only paths
// until a test or the code under test creates them. The glass preference tests use the parent of
// customer, one level above the scheme folders.
struct Customer {
    TempFolder root{"orvane-panel-files"};
    fs::path customer = root.path() / "Prismo" / "客户方案";
    fs::path schemes = customer / "V4.4";
};

} // namespace

TEST(PanelFiles, ReaderBoundsTheSize) {
    TempFolder folder;
    // The sizes sit on both sides of the limit: exactly kPanelFileMaxBytes still reads, one byte
    // more fails, and an empty file fails with that same message.
    const struct {
        size_t size;
        const char* failure; // nullptr: read
    } cases[] = {{1, nullptr},
                 {kPanelFileMaxBytes, nullptr},
                 {kPanelFileMaxBytes + 1, "方案为空或超过允许大小"},
                 {0, "方案为空或超过允许大小"}};
    for (const auto& c : cases) {
        // The size is part of the name, so the one-byte case leaves a file called f1 that the link
        // check below reuses.
        const fs::path path = folder.path() / ("f" + std::to_string(c.size));
        put(path, std::string(c.size, 'x'));
        if (c.failure)
            EXPECT_THAT([&] { readPanelFile(path); }, ThrowsMessage<std::runtime_error>(c.failure)) << c.size;
        else
            EXPECT_EQ(readPanelFile(path).size(), c.size);
    }
    EXPECT_THAT([&] { readPanelFile(folder.path() / "missing"); },
                ThrowsMessage<std::runtime_error>("无法读取方案文件"));
    // The link points at f1, which the loop has just read successfully, so only the link itself
    // can cause this failure.
    fs::create_symlink(folder.path() / "f1", folder.path() / "link");
    EXPECT_THAT([&] { readPanelFile(folder.path() / "link"); }, ThrowsMessage<std::runtime_error>("无法读取方案文件"))
        << "a link is never followed";
}

TEST(PanelFiles, WriterCreatesNewAndNeverOverwrites) {
    TempFolder folder;
    const std::string text = schemeText("晨光");
    writeNewScheme(folder.path() / "a.json", text);
    EXPECT_EQ(slurp(folder.path() / "a.json"), text);

    // Name and hue both differ from the first text, so even a partial overwrite would show in the
    // byte comparison.
    const std::string other = schemeText("夜色", 10);
    EXPECT_THAT([&] { writeNewScheme(folder.path() / "a.json", other); },
                ThrowsMessage<std::runtime_error>("无法另存方案：同名文件已存在或目录无权限"));
    EXPECT_EQ(slurp(folder.path() / "a.json"), text) << "the existing file is untouched";

    put(folder.path() / "target", "keep");
    fs::create_symlink(folder.path() / "target", folder.path() / "b.json");
    EXPECT_THROW(writeNewScheme(folder.path() / "b.json", other), std::runtime_error);
    EXPECT_EQ(slurp(folder.path() / "target"), "keep") << "a link in the name's place is not followed";

    // The name is free and the text is valid JSON, so the refusal can only come from decoding it
    // as a scheme.
    EXPECT_ANY_THROW(writeNewScheme(folder.path() / "c.json", "{\"not\":\"a scheme\"}"));
    EXPECT_FALSE(fs::exists(folder.path() / "c.json")) << "text that does not decode is never written";
}

TEST(PanelFiles, WriterTakesAProtectedContainer) {
    const std::string text = schemeText("封存", 3);
    // The module points the key lookup at its data folder when it loads; this test, which loads
    // no module, lays a key of its own in a folder of its own (owner-only, as the installer does).
    TempFolder keys;
    {
        // The temporary stream closes at the end of this statement, so the key is fully written
        // before its permissions change and before protectScheme needs it.
        std::ofstream(keys.path() / "scheme.key") << std::string(64, '7') << "\n";
        fs::permissions(keys.path() / "scheme.key", fs::perms::owner_read | fs::perms::owner_write);
    }
    // Resets the lookup folder on every way out, including a skip, a failed ASSERT or an
    // exception, so later tests do not inherit it. It is declared after keys and therefore
    // destroyed first, while the key folder still exists. Copying is deleted because a destroyed
    // copy would reset the folder too early.
    struct KeyFolder {
        explicit KeyFolder(const fs::path& folder) { orvane::setShippedSchemeKeyFolder(folder); }
        ~KeyFolder() { orvane::setShippedSchemeKeyFolder({}); }
        KeyFolder(const KeyFolder&) = delete;
        KeyFolder& operator=(const KeyFolder&) = delete;
    } shipped(keys.path());
    if (orvane::schemeKeyFile() != keys.path() / "scheme.key")
        GTEST_SKIP() << "this build reads the scheme key from a file of its own";
    std::string container;
    std::string error;
    ASSERT_TRUE(protectScheme(text, container, error)) << error;
    TempFolder folder;
    // The writer has to accept the container yet store its own bytes, not the scheme text inside
    // it.
    writeNewScheme(folder.path() / "x.norlite", container);
    EXPECT_EQ(slurp(folder.path() / "x.norlite"), container);
}

TEST(PanelFiles, ListingSkipsWhatIsNotASchemeFile) {
    Customer place;
    // This first listing also creates the folder that the files below are put into; put would not
    // create it.
    EXPECT_TRUE(listPanelSchemes(place.customer).empty());
    EXPECT_TRUE(fs::is_directory(place.schemes)) << "the folder is made when missing";

    // Each file after good.json breaks one rule. UPPER.JSON and plain.txt hold valid schemes, so
    // only their names can exclude them; empty.json and broken.json have a good name but bad
    // content; folder.json and link.json are not plain files.
    put(place.schemes / "good.json", schemeText("好"));
    put(place.schemes / "UPPER.JSON", schemeText("大写"));
    put(place.schemes / "empty.json", "");
    put(place.schemes / "broken.json", "{");
    put(place.schemes / "plain.txt", schemeText("文本"));
    fs::create_directory(place.schemes / "folder.json");
    fs::create_symlink(place.schemes / "good.json", place.schemes / "link.json");

    const std::vector<SchemeEntry> list = listPanelSchemes(place.customer);
    std::set<std::string> ids;
    for (const auto& entry : list)
        ids.insert(entry.id);
    EXPECT_TRUE(ids.count("good.json"));
    for (const char* left : {"UPPER.JSON", "empty.json", "broken.json", "plain.txt", "folder.json", "link.json"})
        EXPECT_FALSE(ids.count(left)) << left;
}

TEST(PanelFiles, ListingStopsAt256InFolderOrder) {
    Customer place;
    fs::create_directories(place.schemes);
    const std::string text = schemeText("多");
    // 300 files exceed the limit, and all hold a valid scheme, so none is skipped and entry i of
    // the listing must match name i of the folder.
    for (int i = 0; i < 300; ++i)
        put(place.schemes / (std::to_string(i) + ".json"), text);
    const std::vector<SchemeEntry> list = listPanelSchemes(place.customer);
    // ASSERT, because the loop below indexes by the list's size.
    ASSERT_EQ(list.size(), kSchemeListLimit);
    // Folder order depends on the file system, so the expected order is read from the folder
    // itself and not assumed to be numeric or the order of creation.
    int error = 0;
    const auto folder = platform_files::Folder::open(place.schemes, false, error);
    const std::vector<std::string> order = folder.names(error);
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].id, order[i]);
}

TEST(PanelFiles, SchemeFolderMayNotBeALink) {
    Customer place;
    // Only the parent is made, leaving the name V4.4 free for the link. The link leads to an
    // existing folder, so following it would have worked.
    fs::create_directories(place.customer);
    TempFolder elsewhere;
    fs::create_directory_symlink(elsewhere.path(), place.schemes);
    EXPECT_THAT([&] { listPanelSchemes(place.customer); }, ThrowsMessage<std::runtime_error>("客户方案目录无法创建"));
}

TEST(PanelFiles, SavedNamesAreUnique) {
    std::set<std::string> names;
    // insert reports false for a name already in the set, so one repeat among the 1000 fails.
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(names.insert(nextSchemeFileName()).second);
    EXPECT_THAT(*names.begin(), ::testing::EndsWith(".json"));
}

TEST(PanelFiles, ExportNames) {
    // Each forbidden or control character becomes one underscore, so seven of them give seven.
    // Trailing dots and spaces go, and a name with nothing left gets the default. Device names
    // match in either case and by the part before the dot, so Com1.cfg gains a prefix while COM0
    // and console do not. Only a lower-case .norlite ending is kept from doubling.
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"晨光", "晨光.norlite"},         {". . .", "调色方案.norlite"},
        {"", "调色方案.norlite"},         {"a/b?c", "a_b_c.norlite"},
        {"<>:\"\\|*", "_______.norlite"}, {"tab\there\x7f", "tab_here_.norlite"},
        {"con", "_con.norlite"},          {"Com1.cfg", "_Com1.cfg.norlite"},
        {"lpt9", "_lpt9.norlite"},        {"COM0", "COM0.norlite"},
        {"LPT0", "LPT0.norlite"},         {"console", "console.norlite"},
        {"方案.norlite", "方案.norlite"}, {"方案.NORLITE", "方案.NORLITE.norlite"},
        {"name. ", "name.norlite"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(schemeExportFilename(c.name), c.file) << c.name;
}

TEST(PanelFiles, ImportFormats) {
    // Unprotected text needs the .json extension, in any letter case; protected content passes
    // here whatever its extension, even with none.
    const struct {
        const char* extension;
        bool isProtected;
        bool allowed;
    } cases[] = {{".json", false, true}, {".JSON", false, true}, {".Json", false, true},   {".norlite", false, false},
                 {"", false, false},     {"", true, true},       {".norlite", true, true}, {".txt", true, true}};
    for (const auto& c : cases)
        EXPECT_EQ(schemeImportFormatAllowed(c.extension, c.isProtected), c.allowed) << c.extension << c.isProtected;
}

TEST(GlassPreference, TextIsExactAndClamped) {
    EXPECT_EQ(serializeGlassPreference(38), "OVGLASS1\n38\n");
    // Eight bytes of header, a newline, two digits and a newline make 12.
    EXPECT_EQ(serializeGlassPreference(38).size(), 12u);
    EXPECT_EQ(serializeGlassPreference(-5), serializeGlassPreference(0));
    EXPECT_EQ(serializeGlassPreference(250), serializeGlassPreference(100));
}

TEST(GlassPreference, LoadTakesOnlyTheExactForm) {
    Customer place;
    const fs::path file = place.customer.parent_path() / kGlassPreferenceName;
    EXPECT_EQ(loadGlassPreference(place.customer), kDefaultGlassPercent) << "missing";
    fs::create_directories(place.customer.parent_path());
    // 38 marks the rejected forms, and no accepted case uses it, so a fallback cannot pass for a
    // read value. A leading zero, CRLF, a missing final newline, a byte order mark and a sign are
    // all refused. Loading rejects 101, whereas serializing clamps.
    const struct {
        const char* text;
        int percent;
    } cases[] = {{"OVGLASS1\n0\n", 0},    {"OVGLASS1\n100\n", 100},          {"OVGLASS1\n55\n", 55},
                 {"OVGLASS1\n055\n", 38}, {"OVGLASS1\r\n55\r\n", 38},        {"OVGLASS1\n55", 38},
                 {"OVGLASS1\n101\n", 38}, {"\xEF\xBB\xBFOVGLASS1\n5\n", 38}, {"OVGLASS1\n-1\n", 38}};
    for (const auto& c : cases) {
        put(file, c.text);
        EXPECT_EQ(loadGlassPreference(place.customer), c.percent) << c.text;
    }
    // create_symlink fails on an existing name, so the file goes first. The target holds a valid
    // 7, which would be returned if the link were followed.
    fs::remove(file);
    put(place.root.path() / "real", "OVGLASS1\n7\n");
    fs::create_symlink(place.root.path() / "real", file);
    EXPECT_EQ(loadGlassPreference(place.customer), kDefaultGlassPercent) << "a link is not read";
}

TEST(GlassPreference, SaveReplacesThroughATemporarySibling) {
    Customer place;
    // Nothing exists below root yet, so this first save must also create the folder; the second
    // one replaces an existing file.
    saveGlassPreference(place.customer, 70);
    const fs::path file = place.customer.parent_path() / kGlassPreferenceName;
    EXPECT_EQ(slurp(file), "OVGLASS1\n70\n");
    saveGlassPreference(place.customer, 12);
    EXPECT_EQ(loadGlassPreference(place.customer), 12);
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << "no temporary file is left";
}

TEST(GlassPreference, SaveRefusesWhatIsNotAPlainFileOrFolder) {
    {
        Customer place;
        const fs::path file = place.customer.parent_path() / kGlassPreferenceName;
        // Puts a folder where the file belongs, creating its parents as well.
        fs::create_directories(file);
        EXPECT_THAT([&] { saveGlassPreference(place.customer, 50); },
                    ThrowsMessage<std::runtime_error>("外观文件不是普通文件"));
        EXPECT_TRUE(fs::is_directory(file));
    }
    {
        Customer place;
        const fs::path file = place.customer.parent_path() / kGlassPreferenceName;
        fs::create_directories(file.parent_path());
        // The target holds a valid preference of 9, so a save through the link would change it to
        // 50.
        put(place.root.path() / "target", "OVGLASS1\n9\n");
        fs::create_symlink(place.root.path() / "target", file);
        EXPECT_THAT([&] { saveGlassPreference(place.customer, 50); },
                    ThrowsMessage<std::runtime_error>("外观文件不是普通文件"));
        EXPECT_EQ(slurp(place.root.path() / "target"), "OVGLASS1\n9\n");
    }
    {
        Customer place;
        TempFolder elsewhere;
        fs::create_directories(place.root.path());
        // Here the containing folder is the link. An empty target afterwards shows that neither
        // the preference nor a temporary file went through it.
        fs::create_directory_symlink(elsewhere.path(), place.customer.parent_path());
        EXPECT_THAT([&] { saveGlassPreference(place.customer, 50); },
                    ThrowsMessage<std::runtime_error>("外观目录不安全"));
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    }
}
