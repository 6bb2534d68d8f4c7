// Page requests through the UTF-16 entry: the envelope checks in their order, the id sequence and
// the ready gate, every request the bridge carries out, the checks of the panel's own requests,
// and the passphrase that must never come back.
#include "scripted_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Puts a valid protocol, id and revision in front of the given fields. Fields must start with
// their own comma, because nothing is inserted between them and the revision.
std::string envelope(const std::string& inner, uint64_t id, uint64_t revision) {
    return R"({"protocol":1,"id":)" + std::to_string(id) + R"(,"revision":)" + std::to_string(revision) + inner + "}";
}

// Checks the parts a page relies on to match an answer to its request. Refusals are snapshots as
// well, so the type is the same for both outcomes.
void expectAnswer(const Json& reply, const std::string& status, const std::string& message, uint64_t id,
                  const std::string& label) {
    EXPECT_EQ(reply.at("type"), "snapshot") << label;
    EXPECT_EQ(reply.at("status"), status) << label;
    EXPECT_EQ(reply.at("message"), message) << label;
    EXPECT_EQ(reply.at("id"), id) << label;
}

} // namespace

// Each row breaks one thing, and the expected text shows which check caught it. The wrong-source
// row also lacks an id and a protocol, yet the source is what gets reported, so that check comes
// before the envelope is examined.
TEST(BridgeDispatch, EnvelopeRefusalsCarryTheirTextAndId) {
    struct Case {
        std::string label;
        std::string text; // {id} and {rev} are filled in
        std::string message;
        // The reply can quote the id only once it has been read as a usable number. Before that
        // point, and for an id of zero, the answer carries 0.
        bool carriesId;
        std::string source = kPanelPageUrl;
    };
    const std::vector<Case> cases{
        {"wrong source", R"({"type":"undo"})", "消息来源不是离线工作台", false, "https://elsewhere.example/index.html"},
        {"empty text", "", "消息超过大小上限", false},
        {"duplicate key", R"({"protocol":1,"id":{id},"id":{id},"type":"undo","revision":{rev}})", "JSON字段重复",
         false},
        {"not an object", "[1,2]", "消息必须为对象", false},
        {"fractional id", R"({"protocol":1,"id":1.5,"type":"undo","revision":{rev}})", "整数范围无效", false},
        {"text id", R"({"protocol":1,"id":"9","type":"undo","revision":{rev}})", "参数必须为数值", false},
        {"id zero", R"({"protocol":1,"id":0,"type":"undo","revision":{rev}})", "消息序号失效", false},
        {"old id", R"({"protocol":1,"id":5,"type":"undo","revision":{rev}})", "消息序号失效", true},
        {"protocol 2", R"({"protocol":2,"id":{id},"type":"undo","revision":{rev}})", "整数范围无效", true},
        {"protocol 0", R"({"protocol":0,"id":{id},"type":"undo","revision":{rev}})", "协议版本无效", true},
        {"type not text", R"({"protocol":1,"id":{id},"type":4,"revision":{rev}})", "参数必须为文字", true},
        {"negative revision", R"({"protocol":1,"id":{id},"type":"undo","revision":-1})", "整数范围无效", true},
        {"unknown type", R"({"protocol":1,"id":{id},"type":"explode","revision":{rev}})", "不支持此操作", true},
        {"unknown key", R"({"protocol":1,"id":{id},"type":"undo","revision":{rev},"x":1,"y":2})", "未知字段：x", true},
        {"notice id", R"({"protocol":1,"id":{id},"type":"notice.open","revision":{rev},"notice_id":"abc"})",
         "更新提示编号无效", true},
        {"stale revision", R"({"protocol":1,"id":{id},"type":"undo","revision":999})", "滤镜已改变，请使用最新状态重试",
         true},
    };
    for (const Case& c : cases) {
        ScriptedPage page;
        // Uses up id 6 first, so that the 5 in this row lies behind the sequence. The other rows
        // send their 5 to a fresh page.
        if (c.label == "old id")
            page.send({{"type", "undo"}, {"id", 6}});
        std::string text = c.text;
        // The revision is read after the extra request above, so the text carries the one the page
        // holds by then.
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"{id}", "5"}, {"{rev}", std::to_string(page.revision)}}) {
            // Replaces every occurrence, since the duplicate-key row holds the id placeholder
            // twice. The search can restart from the beginning because the inserted digits never
            // contain a placeholder.
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from))
                text.replace(at, from.size(), to);
        }
        const Json reply = page.sendText(text, c.source);
        expectAnswer(reply, "rejected", c.message, c.carriesId ? 5 : 0, c.label);
        // A refused message must neither be handed to the panel nor write to the filter.
        EXPECT_FALSE(page.lastWasAction) << c.label;
        EXPECT_EQ(page.filter.applies, 0) << c.label;
    }
}

// Parser messages help the page's developer, so they are passed on, but they quote part of the
// input. Text that may contain a passphrase therefore gets a fixed message instead.
TEST(BridgeDispatch, LibraryErrorsAreQuotedUnlessTheTextCouldHoldASecret) {
    ScriptedPage page;
    const Json syntax = page.sendText(R"({"protocol":1,"id":)");
    EXPECT_THAT(syntax.at("message").get<std::string>(), StartsWith("[json.exception.parse_error"));
    const Json missing = page.sendText(R"({"protocol":1,"type":"undo","revision":1})");
    EXPECT_THAT(missing.at("message").get<std::string>(), HasSubstr("'id'"));
    // The parser quotes the byte it stopped at, which can be half a character: the reply must
    // still be valid UTF-8 or it could never be posted.
    for (const std::string& text : {std::string(R"({"protocol":1,"id":码})"), std::string(R"({"a":1 码})")}) {
        const Json cut = page.sendText(text);
        // These three bytes are U+FFFD, the replacement character, standing where the quoted
        // fragment was cut in the middle of a character. Without it, dump() would throw on the
        // invalid UTF-8.
        EXPECT_THAT(cut.at("message").get<std::string>(), HasSubstr("\xEF\xBF\xBD"));
        EXPECT_NO_THROW((void)cut.dump());
    }
    // Both texts end inside the string, so parsing fails with the secret already read. The second
    // writes the p of the key as a JSON escape, which a plain search of the raw text for the word
    // would miss.
    for (const std::string& text : {std::string(R"({"type":"profile.import","passphrase":"hunter2hunter2)"),
                                    std::string(R"({"type":"profile.import","pass\u0070hrase":"hunter2hunter2)")}) {
        const Json reply = page.sendText(text);
        EXPECT_EQ(reply.at("message"), "消息格式无效");
        EXPECT_THAT(reply.dump(), Not(HasSubstr("hunter2")));
    }
}

// Two limits apply in turn: the entry counts UTF-16 units, and the bridge then counts UTF-8 bytes.
// Their different messages show which one refused the text.
TEST(BridgeDispatch, SizeLimitsInTheirOrder) {
    ScriptedPage page;
    const std::string head = envelope(R"(,"type":"undo","pad":")", 3, page.revision);
    const auto padded = [&](size_t units, const std::string& filler) {
        std::string text = head;
        // Leaves room for the closing quote and brace. With a one-byte filler the loop stops at
        // 131070, and the two closing characters make exactly 131072.
        while (text.size() + 2 < units)
            text += filler;
        return text + "\"}";
    };
    const std::string exact = padded(131072, "a");
    ASSERT_EQ(exact.size(), 131072u);
    // A message of exactly the limit is accepted by both size checks and fails only later, on its
    // unknown field.
    EXPECT_EQ(page.sendText(exact).at("message"), "未知字段：pad") << "passes both size checks";
    EXPECT_EQ(page.sendText(exact + " ").at("message"), "消息来源或大小超出工作台限制");
    // Reaches 131072 units in total, which the entry accepts, but most of them take three bytes,
    // so the byte limit refuses the text. That happens before the id is read, hence the id 0 in
    // the answer.
    std::string chinese = head;
    for (size_t units = head.size() + 2; units < 131072; ++units)
        chinese += "码"; // one UTF-16 unit, three UTF-8 bytes
    const Json wideOver = page.sendText(chinese + "\"}");
    EXPECT_EQ(wideOver.at("message"), "消息超过大小上限");
    EXPECT_EQ(wideOver.at("id"), 0);
    // Absent source or text, or a source over 256 units.
    const std::u16string text = wide(envelope(R"(,"type":"undo")", 9, page.revision));
    const std::u16string longSource(257, u'a');
    for (const auto& [source, message] : {std::pair<const char16_t*, const char16_t*>{nullptr, text.c_str()},
                                          {u"x", nullptr},
                                          {longSource.c_str(), text.c_str()}}) {
        // The entry returns true although the message is refused, because a reply was posted. It
        // returns false only for the broken text below, which gets none.
        ASSERT_TRUE(messageText(*page.bridge, page.channel, source, message));
        EXPECT_EQ(page.channel.replies.back().at("message"), "消息来源或大小超出工作台限制");
    }
    // An unpaired surrogate is dropped without any answer.
    const size_t answers = page.channel.replies.size();
    const std::u16string broken = u"{\"a\":\"" + std::u16string(1, char16_t(0xD800)) + u"\"}";
    const std::u16string source = wide(kPanelPageUrl);
    EXPECT_FALSE(messageText(*page.bridge, page.channel, source.c_str(), broken.c_str()));
    EXPECT_EQ(page.channel.replies.size(), answers);
}

TEST(BridgeDispatch, ReadyGateAndIdsThatAreUsedUp) {
    ScriptedPage page;
    // Loading a page closes the gate: until a ready request arrives, others are refused, with
    // their id quoted.
    page.bridge->pageLoaded();
    expectAnswer(page.send({{"type", "edit"}, {"id", 7}}), "rejected", "工作台页面正在载入，请稍候", 7, "edit first");
    // Ready may carry an id below the 7 used before, because it starts the sequence again from its
    // own id.
    expectAnswer(page.send({{"type", "ready"}, {"id", 3}, {"revision", 0}}), "ok", "", 3,
                 "ready restarts the sequence");
    expectAnswer(page.send({{"type", "undo"}, {"id", 3}}), "rejected", "消息序号失效", 3, "same id again");
    // The id is consumed before the fields are checked, so correcting the request and sending it
    // with the same id fails. A retry needs a new one.
    expectAnswer(page.send({{"type", "undo"}, {"id", 4}, {"x", 1}}), "rejected", "未知字段：x", 4, "refused later");
    expectAnswer(page.send({{"type", "undo"}, {"id", 4}}), "rejected", "消息序号失效", 4, "the refused id is used up");
    // Ready is how a page learns the current revision, so the one it sends is not compared. The
    // answer supplies the right value.
    expectAnswer(page.send({{"type", "ready"}, {"id", 5}, {"revision", 12345}}), "ok", "", 5,
                 "ready skips the revision");
    EXPECT_EQ(page.channel.replies.back().at("revision"), page.bridge->generation());
}

TEST(BridgeDispatch, EditsUndoAndRedo) {
    ScriptedPage page;
    // The page calls the value band0_hue while the filter stores it as red_hue, so the edits are
    // written under one name and checked under the other.
    const auto setHue = [](double v) { return [v](Json& s) { s["values"]["band0_hue"] = v; }; };
    expectAnswer(page.edit(setHue(3)), "ok", "", 2, "single edit");
    // A drag runs from begin through updates to end. The values 4, 5 and 6 reach the filter one
    // after another but share one undo step, so the first undo goes back to 3 and not to 5.
    expectAnswer(page.edit(setHue(4), "begin"), "ok", "", 3, "begin");
    page.edit(setHue(5), "update");
    page.edit(setHue(6), "end");
    EXPECT_EQ(page.filter.held.scheme.values.at("red_hue"), 6);
    EXPECT_EQ(page.channel.replies.back().at("canUndo"), true);

    page.send({{"type", "undo"}});
    EXPECT_EQ(page.filter.held.scheme.values.at("red_hue"), 3) << "the whole drag is one step";
    page.send({{"type", "undo"}});
    EXPECT_EQ(page.filter.held.scheme.values.at("red_hue"), 0);
    // Undo at the start of the history is answered with ok and changes nothing. The page sees from
    // canUndo that there is nothing further back.
    const Json last = page.send({{"type", "undo"}});
    expectAnswer(last, "ok", "", page.nextId - 1, "nothing left to undo");
    EXPECT_FALSE(last.at("canUndo"));
    EXPECT_TRUE(last.at("canRedo"));
    page.send({{"type", "redo"}});
    EXPECT_EQ(page.filter.held.scheme.values.at("red_hue"), 3);
    // Editing after an undo starts a new branch: the value 6 that redo could still have reached is
    // gone.
    page.edit(setHue(9));
    EXPECT_FALSE(page.channel.replies.back().at("canRedo")) << "an edit after undo drops the redo tail";
    EXPECT_EQ(page.bridge->history().size(), 4u);

    // Phase checks.
    EXPECT_EQ(page.edit(setHue(1), "middle").at("message"), "编辑阶段无效");
    // An update needs an open drag, and the one above was closed by its end phase.
    EXPECT_EQ(page.edit(setHue(1), "update").at("message"), "拖动代次无效");
    page.edit(setHue(1), "begin");
    EXPECT_TRUE(page.bridge->dragging());
    page.send({{"type", "undo"}});
    EXPECT_FALSE(page.bridge->dragging()) << "undo drops an open drag";
}

TEST(BridgeDispatch, RefusedUndoReadsTheFilterBeforeItAnswers) {
    ScriptedPage page;
    page.edit([](Json& s) { s["values"]["band0_hue"] = 3.0; });
    // The filter changes in OBS between the bridge's read and its write.
    page.filter.beforeApply = [&] { page.filter.outsideChange("blue_hue", 11); };
    const Json reply = page.send({{"type", "undo"}});
    EXPECT_EQ(reply.at("message"), "撤销提交被拒绝");
    // The blue hue of 11 set from outside must appear in the refusal. An answer built from the
    // bridge's earlier state would leave the page showing values the filter no longer has.
    EXPECT_EQ(reply.at("state").at("values").at("band10_hue"), 11.0) << "the reply shows what the filter holds";
    EXPECT_TRUE(reply.at("authoritative"));

    // Steps recorded before an outside change would undo to a state that never followed from the
    // current one, so the history is dropped.
    EXPECT_TRUE(page.bridge->history().empty());
    page.filter.beforeApply = nullptr;
    // The history was emptied above, so a new edit is needed to have something to undo. The hook
    // is removed first so that this edit is not refused as well.
    page.edit([](Json& s) { s["values"]["band0_hue"] = 4.0; });
    // A write that throws gets a different message from one that is refused.
    page.filter.applyThrows = true;
    EXPECT_EQ(page.send({{"type", "undo"}}).at("message"), "撤销失败，已恢复滤镜当前状态");
}

TEST(BridgeDispatch, OutsideChangeAnswersWithTheNewStateAndRevision) {
    ScriptedPage page;
    // The page still holds the old revision, so its next edit was made against a state that no
    // longer exists. It is refused, the filter keeps 20, and the reply brings the state and
    // revision to go on with.
    page.filter.outsideChange("red_hue", 20);
    const uint64_t before = page.revision;
    const Json reply = page.edit([](Json& s) { s["values"]["band0_hue"] = 1.0; });
    EXPECT_EQ(reply.at("message"), "滤镜已改变，请使用最新状态重试");
    EXPECT_GT(reply.at("revision").get<uint64_t>(), before);
    EXPECT_EQ(reply.at("state").at("values").at("band0_hue"), 20.0);
    EXPECT_EQ(page.filter.held.scheme.values.at("red_hue"), 20);
    // Two identical edits: the second carries the old revision after the first moved it.
    const Json edit = {{"type", "edit"}, {"state", page.bridge->state()}, {"revision", page.revision}};
    EXPECT_EQ(page.send(edit).at("status"), "ok");
    EXPECT_EQ(page.send(edit).at("message"), "滤镜已改变，请使用最新状态重试");
}

TEST(BridgeDispatch, UnreadableFilterBlocksAndReadyRecovers) {
    ScriptedPage page;
    page.filter.readFails = true;
    const Json reply = page.send({{"type", "undo"}});
    // An unreadable filter gives the status blocked and not rejected, as no state can be shown as
    // the filter's own. A ready request reads the filter again and lifts the block.
    EXPECT_EQ(reply.at("status"), "blocked");
    EXPECT_EQ(reply.at("message"), EmbeddedBridge::kBlockedMessage);
    page.filter.readFails = false;
    const Json ready = page.send({{"type", "ready"}});
    EXPECT_EQ(ready.at("status"), "ok");
    EXPECT_TRUE(ready.at("authoritative"));
}

TEST(BridgeDispatch, SelectResetAndDelete) {
    ScriptedPage page;
    const uint64_t before = page.revision;
    EXPECT_EQ(page.send({{"type", "select"}, {"target", "custom3"}}).at("state").at("selected"), "custom3");
    // The page counts custom slots from 0 and the model from 1, so custom3 on the page is custom4
    // in the model.
    EXPECT_EQ(page.bridge->model().selected, "custom4");
    // Selecting moves the revision too, so a page has to take the new one from the answer before
    // it sends again.
    EXPECT_EQ(page.revision, before + 1);
    EXPECT_EQ(page.send({{"type", "select"}, {"target", "band16"}}).at("message"), "目标色段无效");

    // Nothing to reset: no write.
    page.send({{"type", "select"}, {"target", "band10"}});
    EXPECT_FALSE(page.channel.replies.back().at("canReset"));
    // With canReset false the request is accepted but skips the write, and the filter's apply
    // count stays at 0.
    page.send({{"type", "reset.all"}});
    EXPECT_EQ(page.filter.applies, 0);

    page.bridge->commitDesktopPick(1, 0x112233u, page.bridge->generation());
    page.edit([](Json& s) {
        s["values"]["band0_hue"] = 3.0;
        s["values"]["gamma"] = 0.5;
    });
    page.send({{"type", "select"}, {"target", "band10"}});
    Json reset = page.send({{"type", "reset.all"}});
    EXPECT_EQ(reset.at("status"), "ok");
    EXPECT_EQ(page.filter.held.scheme.values, defaults());
    EXPECT_EQ(page.bridge->model().selected, "blue") << "a selected band stays";
    EXPECT_FALSE(reset.at("canReset"));

    page.bridge->commitDesktopPick(0, 0x112233u, page.bridge->generation());
    // The pick went straight to the bridge and not through a page request, so the page's revision
    // is brought level by hand before the next request carries it.
    page.revision = page.bridge->generation();
    EXPECT_EQ(page.bridge->model().selected, "custom1");
    page.send({{"type", "reset.all"}});
    // The reset frees the custom slots, so a selection on one of them would point at nothing and
    // falls back to red. A band such as blue still exists and remains selected.
    EXPECT_EQ(page.bridge->model().selected, "red") << "a selected slot returns to red";

    page.bridge->commitDesktopPick(2, 0x112233u, page.bridge->generation());
    page.revision = page.bridge->generation();
    page.send({{"type", "pick.delete"}, {"slot", 2}});
    // Only slot 2 is deleted here. Slots 0 and 1 are free as well because the resets above emptied
    // them.
    EXPECT_EQ(page.bridge->model().occupied, (SlotFlags{}));
    EXPECT_EQ(page.send({{"type", "pick.delete"}, {"slot", 2}}).at("status"), "ok") << "deleting a free slot";
    // Slots run from 0 to 3, so 4 fails the range check, whereas a free slot within the range is
    // deleted without complaint.
    EXPECT_EQ(page.send({{"type", "pick.delete"}, {"slot", 4}}).at("message"), "整数范围无效");
    page.bridge->commitDesktopPick(2, 0x112233u, page.bridge->generation());
    page.revision = page.bridge->generation();
    page.filter.applyRefuses = true;
    EXPECT_EQ(page.send({{"type", "pick.delete"}, {"slot", 2}}).at("message"), "删除失败");
}

TEST(BridgeDispatch, FramePickAndRotate) {
    ScriptedPage page;
    auto frame = std::make_shared<Frame>();
    frame->requestId = 41;
    frame->width = 100;
    frame->height = 50;
    frame->pixels.assign(100 * 50 * 4, 0);
    // Every pixel has the same colour, with its bytes in red, green, blue, alpha order, and only
    // the top left one is transparent.
    for (size_t i = 0; i < 100 * 50; ++i) {
        frame->pixels[i * 4] = 0x10;
        frame->pixels[i * 4 + 1] = 0x20;
        frame->pixels[i * 4 + 2] = 0x30;
        frame->pixels[i * 4 + 3] = i == 0 ? 0 : 255;
    }
    page.bridge->setFrame(frame, 0);
    // The frame of 100 x 50 shown in a 200 x 200 view is scaled by 2 to 200 x 100 and centred, so
    // it covers y from 50 to 150. The default point (10, 60) falls on pixel (5, 5). A test passes
    // only the fields it wants to differ.
    const auto pick = [&](Json fields = Json::object()) {
        Json request = {{"type", "frame.pick"}, {"slot", 2},    {"epoch", 41}, {"turns", 0}, {"x", 10}, {"y", 60},
                        {"width", 200},         {"height", 200}};
        request.update(fields);
        return page.send(request);
    };
    EXPECT_EQ(pick({{"y", 20}}).at("message"), "请点在静帧有效像素上") << "letterbox bar";
    // y = 20 lies above the picture, which starts at 50. The next pick, at (0, 50), does hit the
    // picture, but its pixel (0, 0) has no opacity.
    EXPECT_EQ(pick({{"x", 0}, {"y", 50}}).at("message"), "请点在静帧有效像素上") << "transparent pixel";
    // The epoch has to equal the frame's request id, 41 here, so a click made on an earlier frame
    // cannot sample the present one.
    EXPECT_EQ(pick({{"epoch", 40}}).at("message"), "静帧已过期");
    EXPECT_EQ(pick({{"width", 32769}}).at("message"), "整数范围无效");
    const Json picked = pick();
    EXPECT_EQ(picked.at("status"), "ok");
    // Slots count from 0, so slot 2 fills the third sample. The pick also selects that slot.
    EXPECT_EQ(picked.at("state").at("samples"), Json::parse(R"([null,null,"#102030",null])"));
    EXPECT_EQ(picked.at("state").at("selected"), "custom2");
    EXPECT_EQ(pick().at("message"), "此取色点已使用，请先删除后取色");

    const Json rotated = page.send({{"type", "frame.rotate"}, {"turns", 1}});
    // Rotation is handed to the panel as an action, and it takes effect for the picks that follow.
    EXPECT_TRUE(page.lastWasAction);
    EXPECT_EQ(page.channel.actions.back().action, "frame.rotate");
    EXPECT_EQ(rotated.at("status"), "ok");
    EXPECT_EQ(pick({{"slot", 0}}).at("message"), "静帧已过期") << "a pick sent with the old turns";
    // Turned once, the frame is 50 x 100 and again scaled by 2. The point (60, 60) is then (5, 30)
    // in the turned picture, while the default x of 10 would fall in the side bar.
    EXPECT_EQ(pick({{"slot", 0}, {"turns", 1}, {"x", 60}}).at("status"), "ok")
        << "the turned picture is 100 x 200 at (50, 0)";
    EXPECT_EQ(page.send({{"type", "frame.rotate"}, {"turns", 4}}).at("message"), "整数范围无效");
}

TEST(BridgeDispatch, PanelRequestChecks) {
    // 81 of these characters take 243 bytes, which is within 256, so this name breaks only the
    // limit of 80 characters. With five more it takes 258 bytes and the byte limit is reported, so
    // that check comes first.
    const std::string chinese81 = [] {
        std::string s;
        for (int i = 0; i < 81; ++i)
            s += "名";
        return s;
    }();
    const std::string consent = R"({"text":"consent-draft-1"})";
    struct Case {
        std::string request; // fields besides the envelope, as JSON text without braces
        std::string message; // empty: accepted and handed to the panel
    };
    // Whole numbers must be written as such: 40.0 is refused where 40 passes, and the same holds
    // for the blend time and the skip list. Checks have an order too: the scope with five entries
    // is refused as invalid although it also holds a duplicate, and the passphrase short77 falls
    // one byte below the minimum of 8.
    const std::vector<Case> cases{
        {R"("type":"window.glass","percent":40)", ""},
        {R"("type":"window.glass","percent":40.0)", "玻璃透明度必须为整数"},
        {R"("type":"window.glass","percent":101)", "整数范围无效"},
        {R"("type":"window.pin")", ""},
        {R"("type":"window.pin","pinned":1)", "开关必须为布尔值"},
        {R"("type":"preview.hold","mode":"split")", ""},
        {R"("type":"preview.hold","mode":"blink")", "对比方式无效"},
        {R"("type":"live.mode","mode":"duo")", "直播模式无效"},
        {R"("type":"scheme.save","name":"")", "方案名称为空或过长"},
        {R"("type":"scheme.load","schemeId":"")", "方案编号无效"},
        {R"("type":"scheme.export","name":")" + chinese81 + "\"", "方案名称须为1到80个字符"},
        {R"("type":"scheme.export","name":")" + chinese81 + "名名名名名\"", "方案名称超过256个UTF-8字节"},
        {R"("type":"scheme.export","name":"a\u0001b")", "方案名称含控制字符"},
        {R"("type":"scheme.export","name":"a\u0085b")", "方案名称不是有效UTF-8或含控制字符"},
        {R"("type":"scheme.export","name":"晚霞")", ""},
        {R"("type":"face.bind","face":9007199254740992)", "整数范围无效"},
        {R"("type":"notice.dismiss","notice_id":"123456789012345678901234567890123456")", ""},
        {R"("type":"profile.default","profile":0)", ""},
        {R"("type":"profile.apply","profile":0)", "档案编号无效"},
        {R"("type":"profile.apply")", "缺档案编号"},
        {R"("type":"profile.apply","profile":10000)", "整数范围无效"},
        {R"("type":"profile.options","autoSwitch":true,"unknown":"keep","scope":["face","face"],"blendMs":300)",
         "切换范围重复"},
        {R"("type":"profile.options","autoSwitch":true,"unknown":"keep","scope":["face","body","makeup","beauty","face"],"blendMs":300)",
         "切换范围无效"},
        {R"("type":"profile.options","autoSwitch":true,"unknown":"keep","scope":["face"],"blendMs":450)",
         "过渡时长无效"},
        {R"("type":"profile.options","autoSwitch":true,"unknown":"keep","scope":["face"],"blendMs":300.0)",
         "过渡时长必须为整数"},
        {R"("type":"profile.options","autoSwitch":true,"unknown":"ask","scope":[],"blendMs":0)", "认不出时的做法无效"},
        {R"("type":"profile.options","autoSwitch":true,"unknown":"keep","scope":["face"],"blendMs":600)", ""},
        {R"("type":"profile.shots.save","profile":3,"replace":true,"skip":[0,0])", "不要的截图编号重复"},
        {R"("type":"profile.shots.save","profile":3,"replace":true,"skip":[24])", "整数范围无效"},
        {R"("type":"profile.shots.save","profile":3,"replace":true,"skip":[1.0])", "不要的截图编号必须为整数"},
        {R"("type":"profile.shots.save","profile":3,"replace":true,"skip":[1],"dropOld":2.0)",
         "会换掉的旧脸张数必须为整数"},
        {R"("type":"profile.shots","profile":3)", "请先勾选“已征得主播本人同意”再导入截图"},
        {R"("type":"profile.grab","profile":3,"angle":"front")", "请先勾选“已征得主播本人同意”再抓拍"},
        {R"("type":"profile.grab","profile":3,"angle":"back","consent":)" + consent, "抓拍角度无效"},
        {R"("type":"profile.grab","profile":3,"angle":"up","consent":{"text":"consent-draft-0"})",
         "同意提示版本不对，请重新打开工作台"},
        {R"("type":"profile.grab","profile":3,"angle":"up","consent":{"text":"consent-draft-1","x":1})", "未知字段：x"},
        {R"("type":"profile.grab","profile":3,"angle":"up","consent":)" + consent, ""},
        {R"("type":"profile.export","faces":true)", "带人脸的备份必须设口令"},
        {R"("type":"profile.export","faces":false,"passphrase":"longenough")", "不带人脸的备份不用口令"},
        {R"("type":"profile.export","faces":true,"passphrase":"short77")", "口令太短（至少 8 个字节）"},
        {R"("type":"profile.import","passphrase":"tab\tinside")", "口令含控制字符"},
        {R"("type":"profile.import","passphrase":")" + std::string(257, 'p') + "\"", "口令太长"},
        {R"("type":"profile.create","name":"主播","consent":)" + consent, ""},
        {R"("type":"profile.create","name":"主播","noEnroll":"yes")", "开关必须为布尔值"},
        {R"("type":"desktop.pick","slot":3)", ""},
    };
    for (const Case& c : cases) {
        // A fresh page for each row keeps the action flag, the id sequence and any state from one
        // row out of the next.
        ScriptedPage page;
        // The fields go in as raw text so that spellings such as 40.0 and escaped control
        // characters reach the parser unchanged.
        const Json reply = page.sendText(envelope("," + c.request, page.nextId++, page.revision));
        if (c.message.empty()) {
            EXPECT_TRUE(page.lastWasAction) << c.request;
            EXPECT_EQ(reply.at("status"), "ok") << c.request;
            // An accepted request is answered with ok and also handed on, so the panel's last
            // action has to be of the type just sent.
            EXPECT_EQ(page.channel.actions.back().request.at("type"), Json::parse("{" + c.request + "}").at("type"));
        } else {
            EXPECT_FALSE(page.lastWasAction) << c.request;
            EXPECT_EQ(reply.at("message"), c.message) << c.request;
            EXPECT_EQ(reply.at("status"), "rejected") << c.request;
        }
    }
}

TEST(BridgeDispatch, PassphraseNeverEchoed) {
    ScriptedPage page;
    // The two are refused for different reasons: the first has 7 bytes, under the minimum of 8,
    // and the second is long enough but contains a tab.
    for (const std::string& secret : {std::string("Qz9#xy7"), std::string("Wk\tsecret-value")}) {
        const Json reply = page.send({{"type", "profile.export"}, {"faces", true}, {"passphrase", secret}});
        EXPECT_EQ(reply.at("status"), "rejected");
        EXPECT_THAT(reply.dump(), Not(HasSubstr(secret.substr(0, 5))));
    }
    // The accepted passphrase travels in one direction only: it stays in the request given to the
    // panel, which needs it for the export, and is absent from the reply to the page.
    const Json accepted = page.send({{"type", "profile.export"}, {"faces", true}, {"passphrase", "correct horse"}});
    EXPECT_TRUE(page.lastWasAction);
    EXPECT_THAT(accepted.dump(), Not(HasSubstr("correct horse")));
    EXPECT_EQ(page.channel.actions.back().request.at("passphrase"), "correct horse")
        << "the panel reads it from the request";
}
