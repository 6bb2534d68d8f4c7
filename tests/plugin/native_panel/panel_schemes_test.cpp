// The native panel's customer-scheme page on a real filter: saving new files into the customer
// folder, exporting without ever replacing a file, importing and restoring after a question, and
// a restore being one undo step.
#include "panel_host.h"

#include "core/ui/dialog.h"
#include "native_panel/panel_registry.h"
#include "native_panel/panel_texts.h"
#include "studio/schemes/scheme_store.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvane::test {
namespace {

// Reads in binary mode so the bytes compare exactly as stored. A file that cannot be opened gives
// an empty string.
std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The size check has to come first: with a tail longer than the text the subtraction would
    // wrap round, and compare would throw for a position past the end.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class NativePanelSchemes : public ::testing::Test {
protected:
    void SetUp() override {
        host.click(503);
        // The replacement stands in for the file dialog: it records whether an export or an import
        // asked and returns the path the test has put in chosen. It captures the fixture, so it
        // may not outlive it.
        previous = orvane::panelui::setFileChooser([this](bool exportFile) {
            chooserCalls.push_back(exportFile);
            return chosen;
        });
    }
    // Puts the earlier chooser back before the fixture is destroyed, otherwise the panel code
    // would keep a callback into a dead object.
    void TearDown() override { orvane::panelui::setFileChooser(previous); }

    // Goes through the number box, as a user would: the text is typed and Return commits it. A
    // failed assertion here leaves only this helper, and the calling test runs on.
    void setIntensity(int value) {
        host.type(2011, std::to_string(value));
        host.key(2011, Qt::Key_Return);
        ASSERT_EQ(host.setting("global_intensity"), value);
    }
    void name(const char* text) { static_cast<QLineEdit*>(host.control(111).widget)->setText(QString::fromUtf8(text)); }

    PanelHost host;
    orvane::panelui::FileChooser previous;
    // Left empty, it stands for a cancelled file dialog.
    std::string chosen;
    std::vector<bool> chooserCalls;
};

// Looking at the page must not create the customer folder. The missing folder reads as an empty
// list, with restoring disabled, and not as an error.
TEST_F(NativePanelSchemes, AMissingFolderListsNothing) {
    const std::filesystem::path folder = host.panel().store.folder;
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(host.text(117), orvane::panelui::listResult(folder, 0, 0));
    EXPECT_FALSE(host.control(114).widget->isEnabled());
    EXPECT_EQ(static_cast<QComboBox*>(host.control(113).widget)->count(), 0);
}

TEST_F(NativePanelSchemes, SavingWritesANewFileAndListsIt) {
    setIntensity(35);
    name("客户甲");
    host.click(112);
    // The box text is read only when the assertion fails, so front() is not called on an empty
    // list.
    ASSERT_TRUE(host.boxes().shown().empty()) << host.boxes().shown().front().box.text;
    const orvane::StoreList listed = host.panel().store.list();
    ASSERT_EQ(listed.entries.size(), 1u);
    EXPECT_EQ(listed.entries[0].path.filename().string().rfind("scheme-", 0), 0u);
    EXPECT_EQ(listed.entries[0].scheme.values.at("global_intensity"), 35);
    // The path comes from listing the folder again, so the message has to name the file that is
    // really there.
    EXPECT_EQ(host.text(117), "已写入并逐字段读回验证：\n" + listed.entries[0].path.string() + "\n关联来源：摄像头");
    EXPECT_EQ(host.text(37), "方案：客户甲 · 已载入／另存");
    EXPECT_TRUE(host.control(114).widget->isEnabled());
    const auto* list = static_cast<QComboBox*>(host.control(113).widget);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->itemText(0).toStdString().rfind("客户甲  ·  ", 0), 0u);

    setIntensity(36);
    // One changed parameter is enough to turn the line from saved to changed, though the scheme
    // keeps its name.
    EXPECT_EQ(host.text(37), "方案：客户甲 · 已改未另存");
    host.click(112);
    EXPECT_EQ(host.panel().store.list().entries.size(), 2u) << "a second save is a second file";
}

TEST_F(NativePanelSchemes, ExportingNeverReplacesAFile) {
    const std::filesystem::path existing = host.home() / "existing.json";
    std::ofstream(existing) << "keep";
    chosen = existing.string();
    host.click(116);
    ASSERT_EQ(host.boxes().shown().size(), 1u);
    EXPECT_EQ(host.boxes().shown()[0].box.caption, orvane::panelui::kErrorCaption);
    EXPECT_EQ(contentOf(existing), "keep");
    EXPECT_EQ(host.text(37), "方案：当前 OBS 参数 · 未另存") << "a failed export records nothing";

    chosen.clear();
    host.click(116);
    // The count is still the one box from the failed export; cancelling adds none.
    EXPECT_EQ(host.boxes().shown().size(), 1u) << "cancelling shows nothing";

    chosen = (host.home() / "新方案.json").string();
    host.click(116);
    EXPECT_EQ(host.boxes().shown().size(), 1u);
    EXPECT_EQ(orvane::readScheme(chosen).values.at("global_intensity"), host.setting("global_intensity"));
    EXPECT_EQ(host.text(117), "已导出并读回验证：\n" + chosen);
    // The chooser was asked for an export three times, also for the attempts that failed or were
    // cancelled.
    EXPECT_EQ(chooserCalls, (std::vector<bool>{true, true, true}));
}

TEST_F(NativePanelSchemes, ImportingAsksFirstAndIsOneUndoStep) {
    // Exports a scheme holding 30 and then moves the filter to 80, so that a restore shows up as a
    // change of value.
    setIntensity(30);
    name("客户乙");
    chosen = (host.home() / "b.json").string();
    host.click(116);
    setIntensity(80);

    // The answer is set before the click because the question is asked and answered while the
    // click is being handled.
    host.boxes().answer(orvane_dialog::kIdNo);
    host.click(115);
    ASSERT_EQ(host.boxes().shown().size(), 1u);
    const orvane_dialog::Box question = host.boxes().shown()[0].box;
    EXPECT_EQ(question.caption, "恢复客户方案");
    EXPECT_EQ(question.text.rfind("方案：客户乙\n记录来源：摄像头\n当前来源：摄像头\n", 0), 0u);
    // The test host has no frontend scene collection, so whether the saved association counts as
    // complete is the scheme files' decision; the question follows it.
    const bool matches =
        orvane::panelui::sameAssociation(orvane::readScheme(chosen).association, host.session->association());
    EXPECT_TRUE(
        endsWith(question.text, matches ? "\n\n确认恢复这份方案？" : "\n\n来源关联不同或不完整，确认应用到当前来源？"));
    EXPECT_EQ(host.setting("global_intensity"), 80) << "No changes nothing";

    host.boxes().answer(orvane_dialog::kIdYes);
    host.click(115);
    EXPECT_EQ(host.setting("global_intensity"), 30);
    EXPECT_EQ(host.text(117), "已恢复到当前来源：摄像头\n已恢复原生方案；布局与其他滤镜保持不变。");
    EXPECT_EQ(host.text(111), "客户乙");
    EXPECT_EQ(host.text(37), "方案：客户乙 · 已载入／另存");
    EXPECT_EQ(host.text(23), "方案已恢复；如需继续取色，请重新获取处理前静帧。");

    // A single undo has to bring back 80, so the restore may not be split into several history
    // steps.
    host.key(112, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.setting("global_intensity"), 80) << "undo returns to the parameters before the restore";
}

TEST_F(NativePanelSchemes, ASchemeOfAnotherSourceAsksDifferently) {
    setIntensity(45);
    name("别处");
    host.click(112);
    // Renames the source after saving, so the scheme still records the old name and no longer
    // matches the current source.
    obs_source_set_name(host.filtered().source, "另一个来源");
    host.boxes().answer(orvane_dialog::kIdYes);
    host.click(114);
    ASSERT_EQ(host.boxes().shown().size(), 1u);
    EXPECT_TRUE(endsWith(host.boxes().shown()[0].box.text, "\n\n来源关联不同或不完整，确认应用到当前来源？"));
    EXPECT_EQ(host.setting("global_intensity"), 45);
}

} // namespace
} // namespace orvane::test
