/*
 * Checks encodeProfile and decodeProfile against each other and pins the exact refusal messages of
 * both. The cases start from one fully filled profile; withMember encodes it, changes a single
 * top-level member and hands the text to the reader, so a refusal can only come from that member.
 * decodeProfile also takes the id it expects, which is why texts built from fullProfile are read
 * with 7. The reader is strict about format, version, id, name and settings, but replaces unusable
 * bookkeeping values with defaults instead of refusing the text.
 */
#include "profiles/profile_file.h"

#include "failure_text.h"
#include "profile_samples.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace orvane::anchor;
using nlohmann::json;
using orvane::test::failureText;

// The text must satisfy the refine check of writer and reader alike, and it is compared as a
// string after the round trip, so it has to come back character for character.
const std::string kRefine =
    R"({"v":1,"on":true,"manual":[[33,0.1,-0.2,0.2,0.4]],"auto":{"mode":"L2R","list":[[1,0.5,0.5]],"amt":0.5}})";

// The blanks around the name are there to be trimmed: a round trip returns the name without them,
// while the other members come back unchanged.
Profile fullProfile() {
    Profile p = orvane::test::sampleProfile("  主播甲 ");
    p.id = 7;
    p.createdAt = "2025-01-31T08:05:09Z";
    p.updatedAt = "2025-02-01T00:00:00Z";
    p.isDefault = true;
    p.sourceApp = kSourceDouyin;
    p.faceRefine = kRefine;
    p.faceCount = 12;
    p.rulerVersion = "ruler-3";
    p.consentAt = "2025-01-31T08:05:10Z";
    p.consentText = "consent-draft-1";
    return p;
}

// A valid profile text with one member replaced (or removed, for a null value).
std::string withMember(const std::string& key, const json& value) {
    // Editing parsed JSON keeps the other members valid. Because a null value means removal, this
    // helper cannot write a top-level null; a null nested inside a settings object still goes
    // through as a value.
    json root = json::parse(encodeProfile(fullProfile()));
    if (value.is_null())
        root.erase(key);
    else
        root[key] = value;
    // dump() without arguments writes compact text, so the reader cases also show that the
    // indentation of the written form is not required.
    return root.dump();
}

TEST(ProfileFile, RoundTripNormalisesOnlyWhatItDocuments) {
    Profile p = fullProfile();
    p.settings["look_mode"] = 2;
    p.settings["face_smooth_enabled"] = 1;
    const Profile back = decodeProfile(encodeProfile(p), 7);
    Profile expected = p;
    // Trimming the name is the only difference allowed, so any other member that is lost or
    // altered breaks the whole-profile comparison.
    expected.name = "主播甲";
    EXPECT_EQ(back, expected);

    // An unrecognised source comes back as kSourceOwnApp, and long bookkeeping text is shortened
    // rather than refused: 70 bytes become 64.
    p.sourceApp = "Another app";
    p.createdAt = std::string(70, 'x');
    p.consentText = std::string(62, 'y') + "\xE4\xB8\xBB"; // 65 bytes: the character goes whole
    const Profile cut = decodeProfile(encodeProfile(p), 7);
    EXPECT_EQ(cut.sourceApp, kSourceOwnApp);
    EXPECT_EQ(cut.createdAt, std::string(64, 'x'));
    EXPECT_EQ(cut.consentText, std::string(62, 'y'));
}

TEST(ProfileFile, WrittenFormIsIndentedSortedAndTyped) {
    const std::string text = encodeProfile(fullProfile());
    // The 14 characters are the brace, the newline, one blank, the nine of the quoted key, the
    // colon and a blank. Keys are sorted, so "consent" comes first.
    EXPECT_EQ(text.substr(0, 14), "{\n \"consent\": ");
    // Settings are held as numbers of one type, yet the switch is written as 1 and the strength as
    // 40.0. The written type therefore follows the key and not the value; look_mode is an integer
    // too.
    EXPECT_NE(text.find("\n  \"face_smooth_enabled\": 1,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"face_smooth_strength\": 40.0"), std::string::npos);
    EXPECT_NE(text.find("\"look_mode\": 2,"), std::string::npos);
    EXPECT_NE(text.find("\"name\": \"主播甲\""), std::string::npos);
    const json root = json::parse(text);
    // In the JSON library a braced list of plain strings becomes an array, whereas a list of pairs
    // that start with a string, as in the next check, becomes an object.
    EXPECT_EQ(root["scope"], json({"beauty", "face", "makeup", "body"}));
    EXPECT_EQ(root["face"], json({{"count", 12}, {"file", "脸.bin"}, {"rulerVersion", "ruler-3"}}));
    EXPECT_EQ(root["version"], 1);
    EXPECT_EQ(root["format"], "norlite-anchor-profile");

    // An empty consentAt drops the whole consent member even though consentText is still set.
    // Empty settings must still be written as {}, because the reader refuses a text without that
    // member.
    Profile plain = fullProfile();
    plain.consentAt.clear();
    plain.settings.clear();
    const json bare = json::parse(encodeProfile(plain));
    EXPECT_FALSE(bare.contains("consent"));
    EXPECT_NE(encodeProfile(plain).find("\"settings\": {}"), std::string::npos);
}

TEST(ProfileFile, WriterRefusals) {
    // The profile is built anew inside the lambda, so a change made for one case cannot leak into
    // the next.
    const auto encodeWith = [](auto change) {
        return failureText([&] {
            Profile p = fullProfile();
            change(p);
            encodeProfile(p);
        });
    };
    EXPECT_EQ(encodeWith([](Profile& p) { p.id = 0; }), "档案编号无效");
    // Together with the case above this bounds the id on both sides: 0 is too low and 10000 too
    // high.
    EXPECT_EQ(encodeWith([](Profile& p) { p.id = 10000; }), "档案编号无效");
    EXPECT_EQ(encodeWith([](Profile& p) { p.settings["global_intensity"] = 50; }),
              "档案里不能存调色键：global_intensity");
    EXPECT_EQ(encodeWith([](Profile& p) { p.settings["nonsense"] = 1; }), "档案里不能存调色键：nonsense");
    EXPECT_EQ(encodeWith([](Profile& p) { p.settings["makeup_lip"] = 101; }), "档案参数超出范围：makeup_lip");
    // Comparisons with NaN are false, so a check of the form "below minimum or above maximum"
    // would let it through; this case requires it to be refused like 101.
    EXPECT_EQ(encodeWith([](Profile& p) { p.settings["makeup_lip"] = NAN; }), "档案参数超出范围：makeup_lip");
    // Twelve bytes are four Chinese characters of three bytes each, so only the start of the
    // message is pinned here.
    EXPECT_EQ(encodeWith([](Profile& p) { p.faceRefine = "{}"; }).substr(0, 12), "点控塑形");
    EXPECT_EQ(encodeWith([](Profile& p) { p.name = "a/b"; }), "名字不能含 / \\ : * ? \" < > |");
    // The settings are checked before the name.
    EXPECT_EQ(encodeWith([](Profile& p) {
                  p.name = "";
                  p.settings["enabled"] = 1;
              }),
              "档案里不能存调色键：enabled");
    // Text that is not UTF-8 is refused by the JSON library itself.
    Profile bad = fullProfile();
    bad.sourceApp = "\xFF";
    // The exception type differs from the reader's refusals: this one belongs to the JSON library
    // and is not a std::invalid_argument.
    EXPECT_THROW(encodeProfile(bad), json::exception);
}

TEST(ProfileFile, ReaderRefusals) {
    // The messages also pin the order of checks. 262145 blanks, one byte over 256 KiB, are refused
    // for size before parsing could call them invalid, and 300 nested arrays are well-formed but
    // too deep. Version and id must be JSON integers, so 1.0 is refused although it equals 1.
    // look_mode takes whole numbers below 4, so both 1.5 and 4 are out of range.
    const std::pair<std::string, std::string> cases[] = {
        {"", "档案文件为空或过大"},
        {std::string(262145, ' '), "档案文件为空或过大"},
        {"{", "档案不是有效 JSON"},
        {std::string(300, '[') + std::string(300, ']'), "档案不是有效 JSON"},
        {"[]", "不是主播档案"},
        {withMember("format", nullptr), "不是主播档案"},
        {withMember("format", 1), "不是主播档案"},
        {withMember("format", "norlite-anchor-options"), "不是主播档案"},
        {withMember("version", nullptr), "档案版本不支持"},
        {withMember("version", 1.0), "档案版本不支持"},
        {withMember("version", 2), "档案版本不支持"},
        {withMember("id", 12.0), "档案编号和文件夹不一致"},
        {withMember("id", 8), "档案编号和文件夹不一致"},
        {withMember("id", "7"), "档案编号和文件夹不一致"},
        {withMember("name", nullptr), "档案缺名字"},
        {withMember("name", 5), "档案缺名字"},
        {withMember("name", "  "), "名字不能为空"},
        {withMember("settings", nullptr), "档案缺参数"},
        {withMember("settings", json::array()), "档案缺参数"},
        {withMember("settings", {{"global_intensity", 50}}), "档案含不认识或不跟人走的键：global_intensity"},
        {withMember("settings", {{"makeup_lip", "50"}}), "档案参数类型不对：makeup_lip"},
        {withMember("settings", {{"makeup_lip", nullptr}}), "档案参数类型不对：makeup_lip"},
        {withMember("settings", {{"look_mode", 1.5}}), "档案参数超出范围：look_mode"},
        {withMember("settings", {{"look_mode", 4}}), "档案参数超出范围：look_mode"},
        {withMember("settings", {{"shine_enabled", 0.5}}), "档案参数超出范围：shine_enabled"},
        {withMember("settings", {{"waist_strength", -100.5}}), "档案参数超出范围：waist_strength"},
        {withMember("faceRefine", "{\"v\":1}"), "点控塑形数据字段不完整或多余（要 v、on、manual、auto）"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(failureText([&] { decodeProfile(text, 7); }), message) << text.substr(0, 120);
    // failureText compares only the wording. This line pins the type, so a parse error has to
    // surface as std::invalid_argument and not as the library's own exception.
    EXPECT_THROW(decodeProfile("{", 7), std::invalid_argument);
}

TEST(ProfileFile, ReaderIsLenientWithBookkeeping) {
    json root = json::parse(encodeProfile(fullProfile()));
    // Settings accept equivalent forms: true counts as 1, and 3.0 passes for look_mode because it
    // is whole.
    root["settings"] = {{"face_smooth_enabled", true}, {"look_mode", 3.0}, {"makeup_lip", 7}};
    root["createdAt"] = 5;
    root["isDefault"] = "yes";
    root["source"] = "直播伴侣";
    root["faceRefine"] = 3;
    // A count above the limit is clamped, 99 to 64, while a rulerVersion of the wrong type becomes
    // empty. Members are judged one by one, as consent shows below: "at" survives beside an
    // unusable "text".
    root["face"] = {{"count", 99}, {"rulerVersion", 4}};
    root["consent"] = {{"at", "t"}, {"text", false}};
    root["unknownMember"] = {1, 2};
    const Profile p = decodeProfile(root.dump(), 7);
    EXPECT_EQ(p.settings, (orvane::Values{{"face_smooth_enabled", 1}, {"look_mode", 3}, {"makeup_lip", 7}}));
    EXPECT_EQ(p.createdAt, "");
    EXPECT_FALSE(p.isDefault);
    EXPECT_EQ(p.sourceApp, kSourceOwnApp);
    EXPECT_EQ(p.faceRefine, "");
    EXPECT_EQ(p.faceCount, 64);
    EXPECT_EQ(p.rulerVersion, "");
    EXPECT_EQ(p.consentAt, "t");
    EXPECT_EQ(p.consentText, "");

    // Three ways to reach 0: a negative count is clamped, a floating 5.0 is not taken as a count,
    // and an absent face member gives the default.
    root["face"] = {{"count", -3}};
    EXPECT_EQ(decodeProfile(root.dump(), 7).faceCount, 0);
    root["face"] = {{"count", 5.0}};
    EXPECT_EQ(decodeProfile(root.dump(), 7).faceCount, 0);
    root.erase("face");
    EXPECT_EQ(decodeProfile(root.dump(), 7).faceCount, 0);
    root["settings"] = json::object();
    EXPECT_TRUE(decodeProfile(root.dump(), 7).settings.empty());
}

TEST(ProfileFile, RepeatedMemberKeepsItsLastValue) {
    // Besides the duplicates this text holds just format, version, id, name and settings, so those
    // five are enough for a readable profile.
    const std::string text = R"({"format":"norlite-anchor-profile","version":1,"id":3,"name":"first","name":"second",)"
                             R"("settings":{"makeup_lip":1,"makeup_lip":2}})";
    const Profile p = decodeProfile(text, 3);
    EXPECT_EQ(p.name, "second");
    EXPECT_EQ(p.settings.at("makeup_lip"), 2);
}

TEST(ProfileFile, LargestAcceptedText) {
    std::string text = R"({"format":"norlite-anchor-profile","version":1,"id":3,"name":"n","settings":{}})";
    // Trailing blanks are legal JSON, so padding brings the text to exactly kProfileFileMaxBytes
    // without changing its content. The limit is inclusive.
    text.append(kProfileFileMaxBytes - text.size(), ' ');
    EXPECT_EQ(decodeProfile(text, 3).name, "n");
}

} // namespace
