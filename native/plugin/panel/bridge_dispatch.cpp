// One page request through the bridge: the envelope checks in their fixed order, the requests the
// bridge carries out itself, the checks of the ones the panel carries out, and the one reply.
#include "panel/embedded_bridge.h"
#include "panel/native_action_checks.h"
#include "panel/page_keys.h"
#include "panel/panel_json.h"
#include "panel/still_frame_message.h"

#include "studio/settings/fail.h"

#include <openssl/crypto.h>

namespace orvane {
namespace {

using Json = nlohmann::json;

constexpr size_t kMessageMaxBytes = 131072;
constexpr uint32_t kPickMaxSide = 32768;

// True when the parser's own error text could quote a passphrase: the text names one, or spells
// some name with \u escapes (which could spell "passphrase" without containing it).
bool mayQuoteSecret(std::string_view text) {
    return text.find("passphrase") != std::string_view::npos || text.find("\\u") != std::string_view::npos;
}

} // namespace

// Overwrites the stored string in place through a reference, since a copy would leave the original
// in memory. OPENSSL_cleanse is used because a plain memset before release may be optimised away.
// A request that failed to parse is still null and is skipped.
void wipeRequestSecrets(Json& request) {
    if (!request.is_object())
        return;
    const auto found = request.find("passphrase");
    if (found != request.end() && found->is_string()) {
        std::string& secret = found->get_ref<std::string&>();
        OPENSSL_cleanse(secret.data(), secret.size());
    }
}

// A failure inside the try becomes a snapshot reply, so the page gets the current state along with
// the error. Each failure also drops gestureBase_ and wipes the passphrase from the parsed
// request.
EmbeddedReply EmbeddedBridge::dispatch(std::string_view source, std::string_view text) {
    // Decided on the raw text, because after a parse error there is no request to look into.
    const bool sensitive = mayQuoteSecret(text);
    // Stays 0 until the id has been read, so the reply to an unreadable message carries id 0.
    uint64_t replyId = 0;
    Json request;
    try {
        if (source != pageUrl_)
            fail("消息来源不是离线工作台");
        if (text.empty() || text.size() > kMessageMaxBytes)
            fail("消息超过大小上限");
        request = strictJson(text);
        const uint64_t id = integer(request.at("id"), kPanelMaxSafeInteger);
        replyId = id;
        // While a page is awaited, only "ready" gets through, and its id is not compared with
        // lastRequestId_, so a newly loaded page may number from 1 again. After that ids must
        // rise: following 7, a second 7 or a 5 is refused and 9 is accepted.
        if (awaitingReady_) {
            const auto type = request.find("type");
            if (id == 0 || type == request.end() || !type->is_string() || *type != "ready")
                fail("工作台页面正在载入，请稍候");
            awaitingReady_ = false;
        } else if (id == 0 || id <= lastRequestId_) {
            fail("消息序号失效");
        }
        // Stored before the remaining checks, so a request refused further down has used up its id
        // and a retry needs a higher one.
        lastRequestId_ = id;

        if (integer(request.at("protocol"), 1) != 1)
            fail("协议版本无效");
        const std::string type = orvane::text(request.at("type"));
        const uint64_t revision = integer(request.at("revision"), kPanelMaxSafeInteger);
        std::vector<std::string_view> allowed;
        if (!allowedRequestKeys(type, allowed))
            fail("不支持此操作");
        if ((type == "notice.open" || type == "notice.dismiss") && orvane::text(request.at("notice_id")).size() != 36)
            fail("更新提示编号无效");
        for (const auto& item : request.items()) {
            if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end())
                fail("未知字段：" + item.key());
        }
        return dispatchChecked(type, request, id, revision);
    } catch (const nlohmann::json::exception& e) {
        // This handler must stand before the one for std::exception, which is the base of the JSON
        // library's errors. Their text can quote the input, so it is replaced by a fixed message
        // when a secret may be in it and otherwise cleared of broken UTF-8.
        gestureBase_.reset();
        wipeRequestSecrets(request);
        return {snapshot(replyId, "rejected", sensitive ? "消息格式无效" : replaceInvalidUtf8(e.what())), {}, nullptr};
    } catch (const std::exception& e) {
        gestureBase_.reset();
        wipeRequestSecrets(request);
        return {snapshot(replyId, "rejected", e.what()), {}, nullptr};
    } catch (...) {
        gestureBase_.reset();
        wipeRequestSecrets(request);
        return {snapshot(replyId, "blocked", "工作台操作失败，请重新打开"), {}, nullptr};
    }
}

EmbeddedReply EmbeddedBridge::dispatchChecked(const std::string& type, Json& request, uint64_t id, uint64_t revision) {
    // Synchronises before the revision is compared, so that generation_ is up to date. "ready" is
    // answered whatever its revision, as a new page has no snapshot to take one from.
    const bool matches = synchronize();
    if (type == "ready")
        return {snapshot(id, "ok", ""), {}, std::move(request)};
    // A request is valid only for the snapshot it was built on: one sent with revision 4 when
    // generation_ is already 5 is refused, so it cannot overwrite newer values.
    if (!matches || revision != generation_)
        fail("滤镜已改变，请使用最新状态重试");

    if (type == "edit") {
        const std::string phase = request.contains("phase") ? orvane::text(request.at("phase")) : "single";
        if (phase != "single" && phase != "begin" && phase != "update" && phase != "end")
            fail("编辑阶段无效");
        if (!commit(parseState(request.at("state")), phase, false))
            fail("提交失败，已恢复滤镜当前状态");
    } else if (type == "undo" || type == "redo") {
        stepHistory(type == "undo");
    } else if (type == "select") {
        // Selecting does not go through commit, so generation_ is raised here and requests built
        // on the earlier selection are refused.
        model_.select(nativeTarget(orvane::text(request.at("target"))));
        ++generation_;
    } else if (type == "reset.all") {
        // With nothing to reset, the request still answers "ok" and commits nothing.
        if (canReset()) {
            State next = current();
            next.scheme.values = Model().values;
            next.scheme.occupied = {};
            next.scheme.faceRefine.clear();
            next.extra = studioDefaults();
            // The reset empties the picked slots, so a custom target would point at a slot without
            // a colour.
            if (next.selected.starts_with("custom"))
                next.selected = "red";
            if (!commit(next, "single", true))
                fail("还原失败，已恢复滤镜当前状态");
        }
    } else if (type == "pick.delete") {
        // The page counts slots from 0 and deletePicked from 1: slot 2 becomes 3. The deletion is
        // made on a copy, and model_ is left to commit.
        const auto slot = static_cast<int>(integer(request.at("slot"), 3));
        Model model = modelOf(current());
        model.deletePicked(slot + 1);
        State next = current();
        next.scheme.values = model.values;
        next.scheme.occupied = model.occupied;
        next.selected = model.selected;
        if (!commit(next, "single", false))
            fail("删除失败");
    } else if (type == "frame.pick") {
        const auto slot = static_cast<uint32_t>(integer(request.at("slot"), 3));
        if (!frame_)
            fail("静帧已过期");
        // The coordinates belong to the picture the page was showing. After a newer still or
        // another rotation the same x and y would name a different pixel.
        if (integer(request.at("epoch"), kPanelMaxSafeInteger) != frame_->requestId ||
            integer(request.at("turns"), 3) != turns_)
            fail("静帧已过期");
        if (model_.occupied[slot])
            fail("此取色点已使用，请先删除后取色");
        const auto width = integer(request.at("width"), kPickMaxSide);
        const auto height = integer(request.at("height"), kPickMaxSide);
        const auto x = integer(request.at("x"), kPickMaxSide);
        const auto y = integer(request.at("y"), kPickMaxSide);
        // The still is turned as the page shows it before the lookup, and width and height are
        // passed along so that x and y can be read against the page's size.
        const std::optional<uint32_t> colour =
            pickFrame(rotatePreview(*frame_, int(turns_)), int64_t(width), int64_t(height), int64_t(x), int64_t(y));
        if (!colour)
            fail("请点在静帧有效像素上");
        if (!commit(pickedInto(slot, *colour), "single", false))
            fail("取色提交失败");
    } else if (type == "frame.rotate") {
        // The rotation is stored here and the request is also handed on: a reply whose second
        // field names the type is for the panel to carry out, an empty one is finished.
        setTurns(static_cast<uint32_t>(integer(request.at("turns"), 3)));
        return {snapshot(id, "ok", ""), type, std::move(request)};
    } else {
        // Unknown types were already refused by allowedRequestKeys, so what arrives here is a
        // known request that the bridge does not carry out itself.
        checkNativeAction(type, request, model_.occupied);
        return {snapshot(id, "ok", ""), type, std::move(request)};
    }
    return {snapshot(id, "ok", ""), {}, std::move(request)};
}

// history_ holds pairs, the state before a change and the state after it, and cursor_ stands
// behind the last pair in effect. With six entries and cursor_ at 4, undo applies history_[2] and
// moves to 2; redo applies history_[5] and moves to 6. With no pair left in that direction it
// returns without an error.
void EmbeddedBridge::stepHistory(bool undo) {
    gestureBase_.reset();
    if (undo ? cursor_ < 2 : cursor_ >= history_.size())
        return;
    const State& target = history_[undo ? cursor_ - 2 : cursor_ + 1];
    Model model = modelOf(target);
    bool written = false;
    try {
        // Applied before any member changes, so a refusal or an exception leaves cursor_ and the
        // history where they were.
        written = apply_(model, target.extra, hostRevision_);
    } catch (...) {
        try {
            // An error from the refresh is swallowed so that the reply reports the failed undo or
            // redo.
            refreshAuthoritative();
        } catch (...) {
        }
        fail("撤销失败，已恢复滤镜当前状态");
    }
    if (!written) {
        // The filter moved on: show what it holds now, never the refused target or an old mirror.
        try {
            refreshAuthoritative();
        } catch (...) {
        }
        fail("撤销提交被拒绝");
    }
    extra_ = target.extra;
    model_ = std::move(model);
    cursor_ = undo ? cursor_ - 2 : cursor_ + 2;
    ++generation_;
}

} // namespace orvane
