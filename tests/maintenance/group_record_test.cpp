// The uninstall-group record: its canonical text and identity, every validation rule, and the
// durable write with its staging names, size bound and read-back.
#include "maintenance/group/group_record.h"

#include "shared/ledger/sha256.h"

#include "journal_fixture.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using orvane::test::JournalFixture;
using orvane::test::readText;
using orvane::test::writeText;
using json = nlohmann::json;

// The tests compare these texts in full, so a change of wording in the validator has to be
// repeated here. The first covers both a wrong shape and an identity that does not match, which is
// why an edit that should reach a later rule has to be sealed again.
constexpr const char* kStructure = "整批卸载恢复记录结构或计划身份无效";
constexpr const char* kDecision = "整批卸载裁决无效";
constexpr const char* kRootRecord = "整批卸载根记录无效";
constexpr const char* kRootPaths = "整批卸载恢复根目录无效或重复";
constexpr const char* kEntries = "整批卸载只允许已存在的明确资源、receipt及epoch";
constexpr const char* kCoordinator = "整批卸载裁决不属于第一受保护备份根";

// The digest is one digit repeated 64 times. It has the right form but belongs to no file, which
// is enough because validation works on the record alone.
json entry(const std::string& path, char digit = 'b') {
    return {{"path", path}, {"existed", true}, {"old_sha256", std::string(64, digit)}, {"new_sha256", ""}};
}

json rootEntry(const std::string& root,
               json entries = json::array({entry("data/orvane.effect"), entry("data/install-receipt.json", 'c')})) {
    // Braced initialisers are evaluated from left to right, so the manifest is computed before the
    // entries are moved away. With the last two rows exchanged it would be the digest of a
    // moved-from value.
    return {{"root", root},
            {"backup", root + "/orvane-color-backup-20261216-1"},
            {"manifest", rootManifest(entries)},
            {"entries", std::move(entries)}};
}

// Computes the identity afresh from the record as it now stands. The old group_sha256 is no part
// of what is hashed, so it may be stale or blank when this is called.
json sealed(json record) {
    record["group_sha256"] = groupIdentity(record);
    return record;
}

// Needs at least one root, because the coordinator path is built from the first root's backup
// folder. That read comes before the roots are moved into the record, and the blank group_sha256
// is filled in by sealed().
json recordOf(json roots) {
    return sealed({{"schema", 1},
                   {"product", "norlite.uninstall.group"},
                   {"coordinator", roots[0]["backup"].get<std::string>() + "/UNINSTALL-GROUP.json"},
                   {"group_sha256", ""},
                   {"decision", "prepared"},
                   {"roots", std::move(roots)}});
}

json twoRoots() {
    return recordOf(json::array({rootEntry("/srv/obs-a/plugins/orvane"), rootEntry("/srv/obs-b/plugins/orvane")}));
}

// An empty result means the record was accepted; otherwise it is the text of the exception that
// refused it.
std::string failureOf(const json& record) {
    try {
        validateRemovalGroup(record);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(GroupRecord, CanonicalTextSortsKeysAndEscapesOnlyWhatJsonNeeds) {
    const json value = {{"b", "a/b\\c\"d\te\x01"}, {"a", 1}, {"c", {true, false}}, {"d", "颜色"}};
    EXPECT_EQ(canonicalText(value), "{\"a\":1,\"b\":\"a/b\\\\c\\\"d\\te\\u0001\",\"c\":[true,false],\"d\":\"颜色\"}");
    // Byte 0xff cannot occur in UTF-8, so the text has to be refused. Replacing the byte would
    // give two different values the same canonical text.
    EXPECT_THROW(canonicalText(json("\xff")), std::runtime_error);
    const json record = twoRoots();
    const std::string text = canonicalText(record);
    // Checks three neighbouring pairs of keys in a real record; a strict order over a whole object
    // is pinned by the literal above.
    EXPECT_LT(text.find("\"coordinator\""), text.find("\"decision\""));
    EXPECT_LT(text.find("\"group_sha256\""), text.find("\"product\""));
    EXPECT_LT(text.find("\"roots\""), text.find("\"schema\""));
}

TEST(GroupRecord, IdentityCoversCoordinatorAndRootsByteForByte) {
    const json record = twoRoots();
    // Spells out the hashed text instead of calling a helper, so a change to the prefix, the line
    // breaks or the compact form of the roots fails here. Such a change would make records already
    // on disk unrecognisable.
    const std::string expected = sha256("norlite.uninstall.group.v1\n" + record["coordinator"].get<std::string>() +
                                        "\n" + record["roots"].dump());
    EXPECT_EQ(groupIdentity(record), expected);
    // The decision, schema and product stay outside the identity.
    json decided = record;
    // The identity has to survive a new decision: the coordinator's copy moves from "prepared" to
    // "committed" while the other roots keep their first copy, and recovery still has to see them
    // as one group.
    decided["decision"] = "committed";
    EXPECT_EQ(groupIdentity(decided), expected);
    // One added space in the roots gives another digest.
    EXPECT_NE(sha256("norlite.uninstall.group.v1\n" + record["coordinator"].get<std::string>() + "\n" +
                     record["roots"].dump(0)),
              expected);
    // A root's manifest has a prefix of its own and covers only that root's entries, so it can be
    // checked without the rest of the group.
    EXPECT_EQ(rootManifest(record["roots"][0]["entries"]),
              sha256("norlite.uninstall.group.root.v1\n" + record["roots"][0]["entries"].dump()));
}

TEST(GroupRecord, ValidRecordsPass) {
    EXPECT_EQ(failureOf(twoRoots()), "");
    for (const char* decided : {"prepared", "removing", "committed", "rolling_back", "rolled_back"}) {
        json record = twoRoots();
        record["decision"] = decided; // changed by hand: the identity still holds
        EXPECT_EQ(failureOf(record), "") << decided;
    }
    // The schema is compared as a number, so 1.0 passes where the text "1" is refused in the table
    // below.
    json floatSchema = twoRoots();
    floatSchema["schema"] = 1.0;
    EXPECT_EQ(failureOf(floatSchema), "");
    json backslashes = twoRoots();
    std::string coordinator = backslashes["coordinator"].get<std::string>();
    // Turns the separators round in the coordinator only, while the first root's backup keeps its
    // slashes. The record passes only if the two are compared without regard to the kind of
    // separator.
    std::replace(coordinator.begin(), coordinator.end(), '/', '\\');
    // The leading slash is put back so that the path stays absolute on this platform.
    coordinator[0] = '/';
    backslashes["coordinator"] = coordinator;
    EXPECT_EQ(failureOf(sealed(backslashes)), "");
    // One root with seven different targets, from a library to the two records, shows that these
    // paths are accepted together and that a group may consist of a single root.
    json everyTarget = json::array();
    for (const char* path :
         {"bin/64bit/orvane-prismo.so", "data/orvane.effect", "data/capture.effect", "data/face/libonnxruntime.so.1",
          "data/face/orvane-gauge", "data/install-receipt.json", "data/installation-epoch.json"})
        everyTarget.push_back(entry(path));
    EXPECT_EQ(failureOf(recordOf(json::array({rootEntry("/srv/obs/plugins/orvane", everyTarget)}))), "");
}

TEST(GroupRecord, EachBrokenRuleGivesItsMessage) {
    using Edit = std::function<json(json)>;
    // For edits inside the roots. The identity covers the roots, so without the new seal each of
    // these cases would stop at kStructure and never reach the rule it is meant for.
    const auto roots = [](std::function<void(json&)> change) {
        return Edit([change](json record) {
            change(record["roots"]);
            return sealed(record);
        });
    };
    // Two digests depend on the entries, and their order matters: the manifest lies inside the
    // roots, so it has to be renewed before the identity is computed over them.
    const auto firstEntries = [](std::function<void(json&)> change) {
        return Edit([change](json record) {
            change(record["roots"][0]["entries"]);
            record["roots"][0]["manifest"] = rootManifest(record["roots"][0]["entries"]);
            return sealed(record);
        });
    };
    // One more than the 16 roots that recordOfSize() builds and the writer accepts. The paths
    // differ, so the count is the only thing wrong.
    json seventeen = json::array();
    for (int k = 0; k < 17; ++k)
        seventeen.push_back(rootEntry("/srv/obs-" + std::to_string(k) + "/orvane"));
    // The 41 entries all name the same path, yet the case expects kRootRecord and not kEntries.
    // The number of entries is therefore checked before the entries themselves.
    json fortyOne = json::array();
    for (int k = 0; k < 41; ++k)
        fortyOne.push_back(entry("data/orvane.effect"));

    // Each edit works on its own copy of a valid record and breaks one thing. Where a record
    // breaks several rules, the expected message also fixes which rule is checked first.
    const struct {
        const char* name;
        Edit edit;
        const char* message;
    } cases[] = {
        {"not an object", [](json) { return json::array(); }, kStructure},
        {"extra key",
         [](json r) {
             // The identity does not cover an extra key, so the old seal still holds and the set
             // of keys alone is at fault. The same goes for the edits of decision, schema and
             // product that follow.
             r["note"] = "x";
             return r;
         },
         kStructure},
        {"missing key",
         [](json r) {
             r.erase("decision");
             return r;
         },
         kStructure},
        {"schema as text",
         [](json r) {
             r["schema"] = "1";
             return r;
         },
         kStructure},
        {"schema 2",
         [](json r) {
             r["schema"] = 2;
             return r;
         },
         kStructure},
        {"other product",
         [](json r) {
             r["product"] = "norlite.install";
             return r;
         },
         kStructure},
        {"decision not text",
         [](json r) {
             r["decision"] = 1;
             return r;
         },
         kStructure},
        {"no roots",
         [](json r) {
             // Sealed again so that the empty list is refused for its length and not for a stale
             // identity.
             r["roots"] = json::array();
             return sealed(r);
         },
         kStructure},
        {"seventeen roots",
         [&](json r) {
             r["roots"] = seventeen;
             return sealed(r);
         },
         kStructure},
        {"roots reordered",
         [](json r) {
             // Not sealed again on purpose: the order of the roots is part of the identity. The
             // coordinator no longer lies in the first root either, but the identity is checked
             // before that rule.
             std::swap(r["roots"][0], r["roots"][1]);
             return r;
         },
         kStructure},
        {"digest changed",
         [](json r) {
             // The new digest is well formed, so only the identity shows that the entry was
             // altered after sealing.
             r["roots"][1]["entries"][0]["old_sha256"] = std::string(64, 'd');
             return r;
         },
         kStructure},
        {"identity in upper case",
         [](json r) {
             // The same digest in other letters is refused, because the identity is compared as
             // text.
             std::string id = r["group_sha256"];
             std::transform(id.begin(), id.end(), id.begin(), ::toupper);
             r["group_sha256"] = id;
             return r;
         },
         kStructure},
        {"unknown decision",
         [](json r) {
             // The value is text and lies outside the identity, so it passes the structure check
             // and fails only against the list of known decisions.
             r["decision"] = "removed";
             return r;
         },
         kDecision},
        {"root entry extra key", roots([](json& rs) { rs[1]["note"] = 1; }), kRootRecord},
        {"manifest short", roots([](json& rs) { rs[0]["manifest"] = std::string(63, 'a'); }), kRootRecord},
        {"manifest upper", roots([](json& rs) { rs[0]["manifest"] = std::string(64, 'A'); }), kRootRecord},
        {"no entries", roots([](json& rs) { rs[0]["entries"] = json::array(); }), kRootRecord},
        {"41 entries", roots([&](json& rs) { rs[0]["entries"] = fortyOne; }), kRootRecord},
        {"relative root", roots([](json& rs) { rs[1] = rootEntry("srv/obs/orvane"); }), kRootPaths},
        {"bare root", roots([](json& rs) { rs[1] = rootEntry(""); }), kRootPaths},
        {"two leading separators", roots([](json& rs) { rs[1] = rootEntry("//srv/orvane"); }), kRootPaths},
        {"root not normal", roots([](json& rs) { rs[1] = rootEntry("/srv/x/../orvane"); }), kRootPaths},
        {"backup grandchild",
         roots([](json& rs) { rs[1]["backup"] = "/srv/obs-b/plugins/orvane/data/orvane-color-backup-1"; }), kRootPaths},
        {"backup without hyphen",
         roots([](json& rs) { rs[1]["backup"] = "/srv/obs-b/plugins/orvane/orvane-color-backup"; }), kRootPaths},
        {"backup of another root", roots([](json& rs) { rs[1]["backup"] = rs[0]["backup"]; }), kRootPaths},
        {"same root twice", roots([](json& rs) { rs[1] = rootEntry("/srv/obs-a/plugins/orvane"); }), kRootPaths},
        {"entry not whitelisted", firstEntries([](json& es) { es[0]["path"] = "data/notes.txt"; }), kEntries},
        {"entry escapes", firstEntries([](json& es) { es[0]["path"] = "data/../data/orvane.effect"; }), kEntries},
        {"entry twice", firstEntries([](json& es) { es[1] = es[0]; }), kEntries},
        {"entry did not exist", firstEntries([](json& es) { es[0]["existed"] = false; }), kEntries},
        {"entry existed as number", firstEntries([](json& es) { es[0]["existed"] = 1; }), kEntries},
        {"entry with new digest", firstEntries([](json& es) { es[0]["new_sha256"] = std::string(64, 'e'); }), kEntries},
        {"entry short digest", firstEntries([](json& es) { es[0]["old_sha256"] = "abc"; }), kEntries},
        {"entry extra key", firstEntries([](json& es) { es[0]["size"] = 1; }), kEntries},
        {"coordinator in second root",
         [](json r) {
             // This names the backup folder of a root in the group and is sealed again, so the
             // only fault is that the root is not the first.
             r["coordinator"] = r["roots"][1]["backup"].get<std::string>() + "/UNINSTALL-GROUP.json";
             return sealed(r);
         },
         kCoordinator},
        {"coordinator other name",
         [](json r) {
             // The folder is right and only the file name differs.
             r["coordinator"] = r["roots"][0]["backup"].get<std::string>() + "/GROUP.json";
             return sealed(r);
         },
         kCoordinator},
    };
    // Every case starts from a fresh twoRoots(), so no edit can affect the next.
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.edit(twoRoots())), c.message) << c.name;
}

// A record of 16 roots padded through their root paths to exactly `size` canonical bytes. A root
// path carries `pad` characters in folders of 200; each character adds two bytes (root and
// backup), three in the first root (also in the coordinator).
json recordOfSize(size_t size) {
    // A slash replaces the characters at 200, 401, 602 and so on, which keeps each folder name in
    // the padding at 200 characters or fewer. The last folder takes the rest of the padding plus
    // "orvane".
    const auto build = [](const std::vector<size_t>& pads) {
        json roots = json::array();
        for (size_t k = 0; k < pads.size(); ++k) {
            std::string pad(pads[k], 'x');
            for (size_t i = 200; i < pad.size(); i += 201)
                pad[i] = '/';
            roots.push_back(rootEntry("/srv/" + std::to_string(k) + "/" + pad + "orvane"));
        }
        return recordOf(roots);
    };
    std::vector<size_t> pads(16, 0);
    // Padding the other roots adds two bytes at a time and cannot bridge an odd difference. One
    // character in the first root adds three bytes and makes the difference even.
    if ((size - canonicalText(build(pads)).size()) % 2 != 0)
        pads[0] = 1;
    // Measured again after that correction, so the division by two leaves no remainder.
    size_t missing = (size - canonicalText(build(pads)).size()) / 2;
    for (size_t k = 1; k < pads.size() && missing > 0; ++k) {
        // Fills one root after another up to 2100 characters. If 5000 are missing, roots 1, 2 and
        // 3 get 2100, 2100 and 800, and the others stay unpadded.
        pads[k] = std::min<size_t>(missing, 2100);
        missing -= pads[k];
    }
    const json record = build(pads);
    // Null tells the caller that the size could not be met exactly, for example because it is
    // smaller than the unpadded record. The callers assert on it, so a limit is not tested with a
    // wrong size.
    return canonicalText(record).size() == size ? record : json();
}

TEST(GroupRecordWrite, WritesTheCanonicalTextThroughAFreshStagingName) {
    JournalFixture f;
    const fs::path folder = f.root / "orvane-color-backup-1";
    fs::create_directories(folder);
    // The first staging name is already taken, so the writer has to go on to GROUP.next-1 and
    // leave this file alone.
    writeText(folder / "GROUP.next-0", "left by an interrupted write");
    std::vector<fs::path> replaced;
    orvane_install::MutationOps ops = f.ops();
    // The original function is copied into the lambda before ops.replace is overwritten. Calling
    // ops.replace from inside would call the lambda itself.
    ops.replace = [&replaced, replace = ops.replace](const fs::path& staged, const fs::path& target) {
        replaced.push_back(staged);
        replace(staged, target);
    };
    const json record = twoRoots();
    persistRemovalGroup(folder, record, f.guard(), ops, f.flush());
    EXPECT_EQ(readText(folder / "UNINSTALL-GROUP.json"), canonicalText(record));
    // Comparing the whole list also proves that there was exactly one replacement.
    EXPECT_EQ(replaced, std::vector<fs::path>{folder / "GROUP.next-1"});
    EXPECT_FALSE(fs::exists(folder / "GROUP.next-1"));
    EXPECT_TRUE(f.unguarded.empty());
    // The folder has to be flushed as well as the file, because the new name is an entry in the
    // folder and could be lost in a power failure even when the content is on disk.
    for (const fs::path& flushed : {folder / "UNINSTALL-GROUP.json", folder})
        EXPECT_NE(std::find(f.flushed.begin(), f.flushed.end(), flushed), f.flushed.end()) << flushed;
    EXPECT_EQ(loadRemovalGroup(folder / "UNINSTALL-GROUP.json", f.guard()), record);
}

TEST(GroupRecordWrite, RefusesBrokenOversizedAndUnprovableRecordsKeepingThePreviousOne) {
    JournalFixture f;
    const fs::path folder = f.root / "orvane-color-backup-1";
    fs::create_directories(folder);
    const fs::path file = folder / "UNINSTALL-GROUP.json";
    const json first = twoRoots();
    persistRemovalGroup(folder, first, f.guard(), f.ops(), f.flush());
    // Returns the message of the refused write, or an empty string when the write succeeded.
    const auto failure = [&](const json& record, orvane_install::MutationOps ops) -> std::string {
        try {
            persistRemovalGroup(folder, record, f.guard(), ops, f.flush());
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };

    json broken = first;
    broken["decision"] = "gone";
    EXPECT_EQ(failure(broken, f.ops()), kDecision);

    // 65,536 bytes, which is 64 times 1024, is the largest record accepted; the bound itself is
    // allowed and one byte more is not.
    const json exact = recordOfSize(65'536);
    ASSERT_FALSE(exact.is_null());
    EXPECT_EQ(failure(exact, f.ops()), "");
    EXPECT_EQ(readText(file).size(), 65'536u);
    const json over = recordOfSize(65'537);
    ASSERT_FALSE(over.is_null());
    EXPECT_EQ(failure(over, f.ops()), "整批裁决超过64KiB安全上限");
    // The refused record has not touched the file, which still holds the record written just
    // before.
    EXPECT_EQ(readText(file), canonicalText(exact));

    // This replacement reports success but leaves other content in the target. Only reading the
    // file back after the write can notice it.
    orvane_install::MutationOps lying = f.ops();
    lying.replace = [](const fs::path& staged, const fs::path& target) {
        writeText(target, "{}");
        fs::remove(staged);
    };
    EXPECT_EQ(failure(first, lying), "整批裁决写入后身份不一致");

    // Occupies all 1024 names from GROUP.next-0 to GROUP.next-1023. The writer then has to give up
    // with an error, not reuse a name that may belong to an interrupted write.
    for (int n = 0; n <= 1023; ++n)
        writeText(folder / ("GROUP.next-" + std::to_string(n)), "x");
    EXPECT_EQ(failure(first, f.ops()), "整批裁决暂存次数超限");
}

TEST(GroupRecordWrite, ReaderRefusesDuplicateKeysAndOversizedFiles) {
    JournalFixture f;
    const fs::path file = f.root / "UNINSTALL-GROUP.json";
    std::string text = canonicalText(twoRoots());
    // Cuts off the closing brace and appends a second "schema" with the same value. A parser that
    // keeps one of the two would see a valid record, so the reader has to notice the repetition
    // itself.
    writeText(file, text.substr(0, text.size() - 1) + ",\"schema\":1}");
    EXPECT_THROW(loadRemovalGroup(file, f.guard()), std::runtime_error);
    // One byte more than the largest record the writer accepts.
    writeText(file, std::string(65'537, ' '));
    EXPECT_THROW(loadRemovalGroup(file, f.guard()), std::runtime_error);
    // The unchanged text loads from the same place, so the refusals above come from the changes
    // made to it.
    writeText(file, text);
    EXPECT_NO_THROW(loadRemovalGroup(file, f.guard()));
}

} // namespace
