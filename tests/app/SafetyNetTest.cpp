// The main window's safety net: the undo file of every update, "Preview..."
// and "Undo Update...", and the changes window they open.
#include "app/FrmMain.h"
#include "app/UndoFiles.h"
#include "changes/ChangesWindow.h"
#include "tests/support/MergeFiles.h"
#include "tests/support/StoredTables.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace testing_support {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The main database: a record the update overwrites, one it leaves alone
// (not older), a null key part; the update adds in other letter case too.
const std::string mainSql = "INSERT INTO Lodges (F1, F2, F12) VALUES ('L1', 'one', '2000-01-01'), "
                            "('L2', 'kept', '2030-01-01'), (NULL, 'null key', '2000-01-01');"
                            "INSERT INTO MValues VALUES ('V1', 'A', 'fine', '2000-01-01', 12.5);";
// The update database, traced against mainSql. 'l1' is newer than L1 and overwrites it. 'L2' is
// older than the kept row and is left alone. The NULL-keyed row is newer and overwrites. V1 is
// overwritten by 'v1' and V3 is added to MValues, and I2 is added to Issues. The preview counts
// seven changes: four overwrites and three additions.
const std::string updateSql =
    "INSERT INTO Lodges (F1, F2, F12) VALUES ('l1', 'one later', '2000-02-01'), "
    "('L2', 'older', '2001-01-01'), (NULL, 'null later', '2001-01-01'), "
    "('N1', 'new', '2000-01-01'), ('n1', 'newer', '2000-05-01');"
    "INSERT INTO Issues (F1, F2, F3, F9) VALUES ('I2', 'B', 'new', NULL);"
    "INSERT INTO MValues VALUES ('v1', 'a', 'better', '2000-02-02', 7), "
    "('V3', 'B', 'new', '2000-01-01', NULL);";

// Reads the whole file in binary mode, so the comparisons that use it are byte for byte, not line
// by line.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Sorted because directory_iterator gives no fixed order, and two listings of the same folder must
// compare equal.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Goes through the window's own CSV export and reads back what reached the disk, so tests compare
// the saved file rather than the model.
std::string csvOf(changes::ChangesWindow& window, const std::string& path) {
    EXPECT_TRUE(window.saveCsv(path));
    return bytesOf(path);
}

// Each test starts with both databases filled, `before` holding the main one as first written, and
// the form's two boxes pointing at them. A test passes when the main database again equals
// `before`.
class SafetyNetTest : public MergeFilesTest {
protected:
    void SetUp() override {
        MergeFilesTest::SetUp();
        execOn(mainPath, mainSql);
        execOn(updatePath, updateSql);
        // Taken after both inserts, so an undo that leaves any difference, in values, types or row
        // ids, fails the equality checks.
        before = storedTables(mainPath);
        form.VarnholtDatabase().setText(QString::fromStdString(mainPath));
        form.VarnholtUpdate().setText(QString::fromStdString(updatePath));
    }
    // Uses the error_code overload so a missing undo folder does not throw. Clearing it keeps one
    // test's undo files from enabling "Undo Update..." in the next.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(app::undoFolder().folder(), ec);
    }

    // Runs `act` on the changes window once it is up (it is modal); `act`
    // closes it, by a button or by the test's own hand.
    static void onChangesWindow(std::function<void(changes::ChangesWindow&)> act) {
        // The window is modal, so the click that opens it does not return until it closes. The
        // timer must therefore be started before that click and poll from the nested event loop
        // every 5 ms. It is parented to qApp so it outlives this call.
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* window = dynamic_cast<changes::ChangesWindow*>(widget);
                // A ChangesWindow closed earlier may still be a top-level widget, so only a
                // visible one counts.
                if (window && window->isVisible()) {
                    // Stopped before `act` runs, since `act` may spin event loops of its own and a
                    // second tick would run it again. deleteLater is used because the timer is
                    // still inside its own slot.
                    timer->stop();
                    timer->deleteLater();
                    act(*window);
                    // Closing a window that `act` left open lets the modal call return, so a
                    // failed expectation inside `act` cannot hang the test.
                    if (window->isVisible())
                        window->reject();
                    return;
                }
            }
        });
        timer->start(5);
    }

    // Finds the button by object name among all descendants. The name goes into the failure
    // message so a missing button is identified.
    static QPushButton& button(QWidget& window, const char* name) {
        auto* found = window.findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    // The undo files kept for the main database; an empty list means no update can be taken back.
    std::vector<fs::path> undoFiles() const { return app::undoFolder().filesFor(mainPath); }

    // Records each message the form shows and hands out the answers queued with answer(), in queue
    // order.
    ui::ScriptedDialogs dialogs;
    progress::FrmVHUpdate progress;
    // Declared after `progress` because members are built in declaration order and the form takes
    // the progress window at construction.
    app::FrmMain form{progress};
    StoredTables before;
};

TEST_F(SafetyNetTest, APreviewChangesNeitherFileAndListsWhatTheUpdateThenDoes) {
    const std::string mainBytes = bytesOf(mainPath);
    const std::string updateBytes = bytesOf(updatePath);
    const auto folder = listing(dir.path().string());
    // Written one folder up so the CSV itself cannot change the listing compared below. The random
    // number keeps parallel runs from sharing a file.
    const std::string saved =
        dir.file("../preview-" + std::to_string(std::random_device{}()) + ".csv");

    std::string previewCsv;
    std::string title;
    onChangesWindow([&](changes::ChangesWindow& window) {
        title = window.windowTitle().toStdString();
        // Seven changes, four overwrites plus three additions, the same numbers the undo question
        // states in a later test.
        EXPECT_EQ(window.model().total(), 7);
        previewCsv = csvOf(window, saved);
        // The filters: one table, one kind, a search over values.
        auto* table = window.findChild<QComboBox*>(QStringLiteral("tableFilter"));
        // MValues holds two changes, v1 over V1 and the added V3. The search "BETTER" then keeps
        // only the row holding 'better', so the search ignores letter case.
        table->setCurrentIndex(table->findData(QStringLiteral("MValues")));
        EXPECT_EQ(window.model().rowCount(), 2);
        window.findChild<QLineEdit*>(QStringLiteral("search"))->setText(QStringLiteral("BETTER"));
        EXPECT_EQ(window.model().rowCount(), 1);
        window.reject();
    });
    form.cmdPreview_Click();
    fs::remove(saved);
    EXPECT_EQ(title, "Update Preview");
    // The message is built only when the check fails, and then the list is not empty, so front()
    // is valid.
    EXPECT_TRUE(dialogs.asked().empty()) << dialogs.asked().front().text;
    EXPECT_EQ(bytesOf(mainPath), mainBytes);
    EXPECT_EQ(bytesOf(updatePath), updateBytes);
    EXPECT_EQ(listing(dir.path().string()), folder);
    EXPECT_TRUE(undoFiles().empty());
    // The NULL key leaves the key columns empty. Then come the field, the old value and the new
    // one.
    EXPECT_THAT(previewCsv, HasSubstr("Lodges,overwritten,,,,F2,null key,null later"));
    EXPECT_THAT(previewCsv, HasSubstr("Lodges,added,N1,"));

    // The real update, then its changes read back from its undo file: the
    // same CSV, byte for byte.
    form.Command1_Click();
    // The real update leaves exactly one undo file, which is what enables the button.
    ASSERT_EQ(undoFiles().size(), 1u);
    EXPECT_TRUE(form.cmdUndoUpdate().isEnabled());
    std::string lastCsv;
    onChangesWindow([&](changes::ChangesWindow& window) {
        title = window.windowTitle().toStdString();
        lastCsv = csvOf(window, saved);
        window.reject();
    });
    form.cmdUndoUpdate_Click();
    fs::remove(saved);
    EXPECT_EQ(title, "Last Update");
    // The changes read back from the undo file must match the preview byte for byte, so both paths
    // describe the same update.
    EXPECT_EQ(lastCsv, previewCsv);
}

TEST_F(SafetyNetTest, UpdateNowRunsThePreviewedUpdateOnlyWhileNeitherFileChanged) {
    // Changed after the preview, keeping its size and its time of change (as
    // a file system that keeps that time in seconds shows it): refused,
    // nothing written, a new preview offered (No here).
    const auto size = fs::file_size(updatePath);
    const auto time = fs::last_write_time(updatePath);
    onChangesWindow([&](changes::ChangesWindow& window) {
        // Runs while the preview is open, after its changes were computed. Keeping the size and
        // restoring the time means only a check of the content can see the change.
        execOn(updatePath, "INSERT INTO Lodges (F1, F12) VALUES ('X9', '2000-01-01')");
        EXPECT_EQ(fs::file_size(updatePath), size);
        fs::last_write_time(updatePath, time);
        button(window, "action").click();
        // The refusal leaves the window open; the question asked is recorded by `dialogs`.
        EXPECT_TRUE(window.isVisible());
        window.reject();
    });
    form.cmdPreview_Click();
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_THAT(dialogs.asked()[0].text, HasSubstr("changed since this preview"));
    EXPECT_EQ(storedTables(mainPath), before);
    EXPECT_TRUE(undoFiles().empty());

    // Unchanged: the update runs, with its undo file, and ends in its summary.
    onChangesWindow([&](changes::ChangesWindow& window) { button(window, "action").click(); });
    form.cmdPreview_Click();
    ASSERT_EQ(dialogs.asked().size(), 2u);
    EXPECT_THAT(dialogs.asked()[1].text, HasSubstr("Varnholt 2000 Update Complete!"));
    EXPECT_NE(storedTables(mainPath), before);
    EXPECT_EQ(undoFiles().size(), 1u);
}

TEST_F(SafetyNetTest, UndoThisUpdateAsksThenPutsBackEveryValueTypeAndRowId) {
    EXPECT_FALSE(form.cmdUndoUpdate().isEnabled());
    form.Command1_Click();
    ASSERT_NE(storedTables(mainPath), before);
    EXPECT_TRUE(form.cmdUndoUpdate().isEnabled());
    // Another database in the first box has no update to undo.
    form.VarnholtDatabase().setText(QString::fromStdString(updatePath));
    EXPECT_FALSE(form.cmdUndoUpdate().isEnabled());
    form.VarnholtDatabase().setText(QString::fromStdString(mainPath));
    EXPECT_TRUE(form.cmdUndoUpdate().isEnabled());

    // No, the default, changes nothing and keeps the window.
    dialogs.answer(ui::No);
    dialogs.answer(ui::Yes);
    bool stayed = false;
    onChangesWindow([&](changes::ChangesWindow& window) {
        button(window, "action").click();
        stayed = window.isVisible();
        button(window, "action").click();
    });
    const std::size_t asked = dialogs.asked().size();
    form.cmdUndoUpdate_Click();
    EXPECT_TRUE(stayed);
    // Three messages: the question answered No, the same question answered Yes, and the result.
    ASSERT_EQ(dialogs.asked().size(), asked + 3);
    const ui::MessageRequest& question = dialogs.asked()[asked];
    // DefaultButton2 makes No the default, so Enter on the question undoes nothing.
    EXPECT_EQ(question.style, ui::YesNo | ui::QuestionIcon | ui::DefaultButton2);
    // Four overwrites restored and three additions removed, the seven changes of the preview.
    EXPECT_THAT(question.text, HasSubstr("4 records will get back what they held before it, "
                                         "and 3 records it added will be removed."));
    EXPECT_THAT(dialogs.asked()[asked + 2].text, HasSubstr("The update was undone."));
    EXPECT_THAT(dialogs.asked()[asked + 2].text,
                HasSubstr("Lodges: 3 records restored, 1 record removed"));
    EXPECT_EQ(storedTables(mainPath), before);
    // Taken back: no longer offered.
    EXPECT_TRUE(undoFiles().empty());
    EXPECT_FALSE(form.cmdUndoUpdate().isEnabled());
}

TEST_F(SafetyNetTest, RecordsChangedSinceAreListedAndKeptWhileTheOthersAreUndone) {
    form.Command1_Click();
    // Edits V3, a record the update added, after the update wrote it.
    execOn(mainPath, "UPDATE MValues SET CONDITION = 'mine' WHERE IDNUM = 'V3'");
    // The second answer is for the message listing the changed records, which asks whether to undo
    // the rest. Here No leaves everything as it is.
    dialogs.answer(ui::Yes); // undo?
    dialogs.answer(ui::No);  // the others?
    onChangesWindow([&](changes::ChangesWindow& window) { button(window, "action").click(); });
    const std::size_t asked = dialogs.asked().size();
    form.cmdUndoUpdate_Click();
    ASSERT_EQ(dialogs.asked().size(), asked + 2);
    const std::string& refusal = dialogs.asked()[asked + 1].text;
    EXPECT_THAT(refusal, HasSubstr("1 record of \"" + mainPath +
                                   "\" changed since the update wrote it, so nothing was undone"));
    // V3 is the second MValues row, after V1, and is named with both key fields.
    EXPECT_THAT(refusal, HasSubstr("MValues record 2 (IDNUM \"V3\", ISSUE \"B\")"));
    // Four line breaks come with a single listed record; a second record would add lines.
    EXPECT_EQ(std::count(refusal.begin(), refusal.end(), '\n'), 4) << refusal; // one record listed
    const StoredTables edited = storedTables(mainPath);
    EXPECT_NE(edited, before);
    // Nothing was undone, so the undo file is kept for another try.
    EXPECT_EQ(undoFiles().size(), 1u);

    dialogs.answer(ui::Yes);
    dialogs.answer(ui::Yes);
    onChangesWindow([&](changes::ChangesWindow& window) { button(window, "action").click(); });
    form.cmdUndoUpdate_Click();
    StoredTables now = storedTables(mainPath);
    // Everything back but the record edited by hand.
    ASSERT_EQ(now["MValues"].size(), 2u);
    // The third column, set to 'mine' by hand, is kept, while V1 got its old values back.
    EXPECT_EQ(now["MValues"][1].values[2], db::StoredValue::text("mine"));
    // Dropping the kept row leaves exactly the database as first written.
    now["MValues"].pop_back();
    EXPECT_EQ(now, before);
}

TEST_F(SafetyNetTest, ACancelledUpdateIsUndoneToo) {
    // Cancelled after the third Lodges record: those saved, the rest not.
    progress.Load();
    bool cancelled = false;
    // Fires on the third step of the bar while the label names Lodges. The flag makes the cancel
    // happen once, since later tables pass 3 again.
    QObject::connect(&progress.ProgressBar1(), &QProgressBar::valueChanged, [&](int value) {
        if (!cancelled && value == 3 &&
            progress.lblLabel1().text().contains(QStringLiteral("Lodges"))) {
            cancelled = true;
            progress.AbortRequested = true;
        }
    });
    form.Command1_Click();
    ASSERT_TRUE(cancelled);
    EXPECT_THAT(dialogs.asked().back().text, HasSubstr("Cancelled!"));
    // A cancelled update still leaves an undo file for the records it saved.
    ASSERT_EQ(undoFiles().size(), 1u);

    dialogs.answer(ui::Yes);
    std::string about;
    onChangesWindow([&](changes::ChangesWindow& window) {
        about = window.findChild<QLabel*>(QStringLiteral("about"))->text().toStdString();
        button(window, "action").click();
    });
    form.cmdUndoUpdate_Click();
    EXPECT_THAT(about, HasSubstr("It was cancelled"));
    EXPECT_EQ(storedTables(mainPath), before);
}

TEST_F(SafetyNetTest, WithoutAnUndoFileTheUpdateDoesNotStartAndSaysWhereAndWhy) {
    // A file where the folder belongs (on Windows the tests share one data
    // folder, which an earlier test may have made).
    const fs::path folder = app::undoFolder().folder();
    // A regular file where the undo folder belongs makes creating that folder fail. Its parent is
    // made first so the file can be written.
    fs::remove_all(folder);
    fs::create_directories(folder.parent_path());
    std::ofstream(folder) << "in the way";
    ASSERT_TRUE(fs::is_regular_file(folder));
    form.Command1_Click();
    // Removed before any ASSERT below, so a failure does not leave the blocking file behind.
    fs::remove(folder);
    ASSERT_EQ(dialogs.asked().size(), 1u);
    EXPECT_THAT(dialogs.asked()[0].text,
                HasSubstr("The update did not start: the undo file that lets you take it back "
                          "could not be made in the folder \"" +
                          folder.string() + "\"."));
    EXPECT_THAT(dialogs.asked()[0].text, HasSubstr("Nothing was written to the database."));
    EXPECT_EQ(storedTables(mainPath), before);
}

// Both new buttons share Exit's top edge, sit left of it in the order Preview then Undo, and
// follow the last Command3 in the focus chain.
TEST_F(SafetyNetTest, TheNewButtonsSitLeftOfExitAfterTheOtherControlsInTabOrder) {
    QPushButton& preview = form.cmdPreview();
    QPushButton& undo = form.cmdUndoUpdate();
    EXPECT_EQ(preview.text(), "Preview...");
    EXPECT_EQ(undo.text(), "Undo Update...");
    EXPECT_EQ(preview.accessibleName(), "Preview...");
    EXPECT_EQ(undo.accessibleName(), "Undo Update...");
    EXPECT_FALSE(preview.toolTip().isEmpty());
    EXPECT_FALSE(undo.toolTip().isEmpty());
    const QRect exit = form.Command2().geometry();
    EXPECT_EQ(preview.geometry().top(), exit.top());
    EXPECT_LT(undo.geometry().right(), exit.left());
    EXPECT_LT(preview.geometry().right(), undo.geometry().left());
    EXPECT_EQ(form.Command3(1).nextInFocusChain(), &preview);
    EXPECT_EQ(preview.nextInFocusChain(), &undo);
}

TEST_F(SafetyNetTest, TabLeavesTheListsOfTheChangesWindowForItsButtonsAndSpaceUndoes) {
    form.Command1_Click();
    ASSERT_NE(storedTables(mainPath), before);
    dialogs.answer(ui::Yes); // undo?
    std::vector<std::string> reached;
    onChangesWindow([&](changes::ChangesWindow& window) {
        window.activateWindow();
        // Key clicks reach only the active window; the ASSERT returns from the lambda and
        // onChangesWindow then closes the window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Tab from the list, where the window opens, until the window's own
        // action has the focus: the arrow keys move within a list, Tab on.
        for (int press = 0; press < 8; ++press) {
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            reached.push_back(focused->accessibleName().toStdString());
            if (reached.back() == "Undo This Update")
                break;
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        if (!reached.empty() && reached.back() == "Undo This Update")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    });
    form.cmdUndoUpdate_Click();
    EXPECT_EQ(reached, (std::vector<std::string>{"Changes", "Fields of the selected record",
                                                 "Save as CSV...", "Undo This Update"}));
    EXPECT_EQ(storedTables(mainPath), before);
}

// 100,000 changes: every fourth is Lodges, every even one added, and keys run down from K99999 to
// K0.
TEST(ChangesModelTest, HundredThousandRowsAreFilteredAndSortedWithoutAWidgetPerRow) {
    auto list = std::make_shared<merge::ChangeList>();
    for (int i = 0; i < 100000; ++i) {
        merge::Change change;
        change.table = i % 4 == 0 ? "Lodges" : "MValues";
        change.added = i % 2 == 0;
        change.key[0] = "K" + std::to_string(99999 - i);
        if (!change.added)
            change.fields.push_back({"F2", "old " + std::to_string(i), "new " + std::to_string(i)});
        list->add(change);
    }
    changes::ChangesWindow window(QStringLiteral("Update Preview"), list, QStringLiteral("test"));
    window.show();
    // Fewer than 200 child widgets shows the rows live in the model, not in a widget each.
    EXPECT_LT(window.findChildren<QWidget*>().size(), 200);
    changes::ChangesModel& model = window.model();
    EXPECT_EQ(model.rowCount(), 100000);
    // The first change, i = 0, is Lodges, so it is tables[0]. Its 25,000 rows all have i divisible
    // by 4 and are all added.
    EXPECT_EQ(list->tables[0].added, 25000);

    model.setFilter(QStringLiteral("Lodges"), changes::ChangesModel::KindFilter::All, {});
    EXPECT_EQ(model.rowCount(), 25000);
    model.setFilter({}, changes::ChangesModel::KindFilter::Overwritten, QStringLiteral("NEW 4999"));
    // The search is case-insensitive: "NEW 4999" matches "new 4999" and "new 49990" to "new
    // 49999", and Overwritten keeps the odd i.
    EXPECT_EQ(model.rowCount(), 6); // 4999, 49991 ... 49999 odd ones
    model.setFilter({}, changes::ChangesModel::KindFilter::All, {});
    model.sort(changes::ChangesModel::Key, Qt::AscendingOrder);
    // K0 is the last change added, i = 99999, and its Number column shows 100000, its 1-based
    // place in the list.
    EXPECT_EQ(model.changeAt(0)->key[0], "K0");
    EXPECT_EQ(model.data(model.index(0, changes::ChangesModel::Number), Qt::DisplayRole).toInt(),
              100000);
    model.sort(changes::ChangesModel::Number, Qt::DescendingOrder);
    // Descending by number puts i = 99999 first again. Row 1 is i = 99998, which is even, so it is
    // added.
    EXPECT_EQ(model.changeAt(0)->key[0], "K0");
    EXPECT_EQ(model.data(model.index(1, changes::ChangesModel::Kind), Qt::DisplayRole).toString(),
              "added");
}

} // namespace
} // namespace testing_support
