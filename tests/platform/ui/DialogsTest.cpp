/*
 * Tests the message box and open-file dialog wrappers in two ways. One way uses ScriptedDialogs,
 * which records each request and hands back queued answers. The other uses the real Qt dialogs,
 * which whenModal and whenReady drive by polling on a timer until the modal dialog is up, then
 * reading it and clicking or closing it. The wrappers block in a modal loop, so each real-dialog
 * test schedules its actions before the call and checks what they captured after it returns. The
 * file dialog tests make files in a temporary folder and wait for the dialog's background folder
 * read before reading the names it lists or selects.
 */
#include "platform/ui/Dialogs.h"

#include "tests/support/TempDir.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>

// Failure messages show a QString as its text.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Runs `act` on the modal dialog of type T as soon as it is up.
template <typename T> void whenModal(std::function<void(T&)> act) {
    // The timer has no parent, and deleteLater removes it once it finds the dialog. It is started
    // before the blocking call, so its ticks run inside that call's modal event loop.
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        // The timer checks every 5 ms. Any other modal widget, or none, is passed over and polling
        // goes on. Stopping before act keeps a later tick from running act a second time.
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            act(*dialog);
        }
    });
    poll->start();
}

void press(QMessageBox& box, QMessageBox::StandardButton which) {
    // Clicking the button closes the box with that button's result, as a user's press would.
    box.button(which)->click();
}

TEST(MsgBoxTest, WithoutATitleTheBoxShowsTheProgramsTitle) {
    // While dialogs lives, each MsgBox goes to it and is recorded instead of being shown.
    ui::ScriptedDialogs dialogs;
    ui::MsgBox("Done.");
    ui::MsgBox("Sure?", ui::YesNo | ui::QuestionIcon, "Question");
    ui::MsgBox("Empty title", ui::OkOnly, "");

    // An omitted title becomes the program's name, but a title given as empty stays empty. YesNo |
    // QuestionIcon is recorded as style 36, and the default style as 0.
    EXPECT_THAT(dialogs.asked(), ElementsAre(ui::MessageRequest{"Done.", 0, "Varnholt Updater"},
                                             ui::MessageRequest{"Sure?", 36, "Question"},
                                             ui::MessageRequest{"Empty title", 0, ""}));
}

TEST(MsgBoxTest, ScriptedAnswersComeInOrderThenTheSafeAnswer) {
    ui::ScriptedDialogs dialogs;
    // One Yes is queued. The first box takes it; after that, a Yes/No box falls back to No and a
    // style-48 box to Ok.
    dialogs.answer(ui::Yes);

    EXPECT_EQ(ui::MsgBox("first", 36), ui::Yes);
    EXPECT_EQ(ui::MsgBox("second", 36), ui::No);
    EXPECT_EQ(ui::MsgBox("third", 48), ui::Ok);
}

TEST(MsgBoxTest, ScriptedDialogsGiveWayToTheOnesBeforeThem) {
    ui::ScriptedDialogs outer;
    {
        // The inner ScriptedDialogs takes boxes while it lives. Once it is gone, boxes reach outer
        // again, so outer records only the second one.
        ui::ScriptedDialogs inner;
        ui::MsgBox("to inner");
    }
    ui::MsgBox("to outer");
    ASSERT_EQ(outer.asked().size(), 1u);
    EXPECT_EQ(outer.asked()[0].text, "to outer");
}

TEST(MsgBoxTest, TheRealBoxReturnsTheButtonPressed) {
    // Each whenModal serves only the next box, because its poll deletes itself after one use.
    whenModal<QMessageBox>([](QMessageBox& box) { press(box, QMessageBox::No); });
    EXPECT_EQ(ui::MsgBox("Cancel Operation?", 36, "Are you sure?"), ui::No);

    whenModal<QMessageBox>([](QMessageBox& box) { press(box, QMessageBox::Yes); });
    EXPECT_EQ(ui::MsgBox("Cancel Operation?", 36, "Are you sure?"), ui::Yes);

    QString shownText, shownTitle;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    whenModal<QMessageBox>([&](QMessageBox& box) {
        shownText = box.text();
        shownTitle = box.windowTitle();
        shownIcon = box.icon();
        press(box, QMessageBox::Ok);
    });
    // CR LF line breaks reach Qt as plain LF. With no title given, the window shows the program's
    // name, and style 48 shows the warning icon.
    EXPECT_EQ(ui::MsgBox("Line one\r\n\r\nLine two", 48), ui::Ok);
    EXPECT_EQ(shownText, "Line one\n\nLine two");
    EXPECT_EQ(shownTitle, "Varnholt Updater");
    EXPECT_EQ(shownIcon, QMessageBox::Warning);
}

// What a message box showed while it was up.
struct ShownBox {
    // Width in pixels of the box while it was on screen.
    int width = 0;
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Shows a real box and captures what it displayed. It then closes the box with Ok when that is the
// only button, otherwise with No, which the Yes/No style used here offers.
ShownBox showAndLook(const std::string& text, int style, const std::string& title) {
    ShownBox shown;
    whenModal<QMessageBox>([&shown](QMessageBox& box) {
        // The button list starts empty in the brace list, and the loop below fills it.
        shown = {box.width(), box.text(), box.windowTitle(), box.icon(), {}};
        for (QAbstractButton* button : box.buttons())
            shown.buttons << button->text();
        box.button(box.buttons().size() == 1 ? QMessageBox::Ok : QMessageBox::No)->click();
    });
    ui::MsgBox(text, style, title);
    return shown;
}

// The width a window manager's title bar needs for `title`: the title in a
// bold face of the application's font, and three square buttons beside it.
int titleBarNeeds(const QString& title) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // Each of the three title-bar buttons is taken to be as wide as one line of text is tall.
    return metrics.horizontalAdvance(title) + 3 * metrics.height();
}

TEST(MsgBoxTest, TheCancelQuestionIsAsWideAsItsTitleNeeds) {
    const QString title = "Are you sure you want to abort the update?";
    const ShownBox shown = showAndLook("Cancel Operation?", 36, title.toStdString());

    // Guards against a setup with no usable font, where every width would be zero and the next
    // check would pass without meaning anything.
    ASSERT_GT(QFontMetrics(QApplication::font()).horizontalAdvance(title), 0) << "no font";
    EXPECT_GE(shown.width, titleBarNeeds(title)) << "the box as shown is " << shown.width;
    // Only its size changed.
    EXPECT_EQ(shown.text, "Cancel Operation?");
    EXPECT_EQ(shown.title, title);
    EXPECT_EQ(shown.icon, QMessageBox::Question);
    // Qt's labels put & before the mnemonic letter, and the buttons may come in either order.
    EXPECT_THAT(shown.buttons, UnorderedElementsAre("&Yes", "&No"));
}

TEST(MsgBoxTest, ABoxStaysNarrowerThanTheScreen) {
    // A 400-character title is wider than the screen. The box must still grow past what the short
    // text needs, yet stay within the screen's available width.
    const std::string endless(400, 'W');
    const int screen = QApplication::primaryScreen()->availableGeometry().width();

    const ShownBox longTitle = showAndLook("Short text.", 48, endless);
    EXPECT_GT(longTitle.width, titleBarNeeds("Short text."));
    EXPECT_LE(longTitle.width, screen);
}

TEST(FileDialogTest, TheRealDialogShowsTheFilterAndReturnsTheChoice) {
    QStringList filters;
    whenModal<QFileDialog>([&](QFileDialog& dialog) {
        filters = dialog.nameFilters();
        dialog.reject();
    });
    // Rejecting the dialog makes showOpenDialog return no path. The filter is given as a
    // description and a pattern split by a bar, and only the description, with the blanks around
    // the bar dropped, shows as the name filter.
    EXPECT_EQ(ui::showOpenDialog({.startIn = "",
                                  .fileName = "varnholt.mdb",
                                  .filter = "Varnholt Database (*.mdb) | *.mdb",
                                  .title = "Open",
                                  .filterIndex = 1}),
              std::nullopt);
    EXPECT_THAT(filters, ElementsAre("Varnholt Database (*.mdb)"));
}

// The names the dialog lists once its folder has been read.
QStringList listedNames(QFileDialog& dialog) {
    // Finds the list view by its Qt object name. If the view or its model is missing, the result
    // is empty rather than an error, so a waiting loop just tries again.
    auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    QStringList names;
    if (!view || !view->model())
        return names;
    // Only the rows under the view's root, which is the folder on show, are read.
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names << view->model()->index(row, 0, root).data().toString();
    return names;
}

TEST(FileDialogTest, TheFilterFindsFilesWhateverTheLetterCaseOfTheirNames) {
    testing_support::TempDir dir;
    // Two of the names match *.mdb only if matching ignores letter case; notes.txt must stay
    // hidden.
    for (const char* name : {"VARNHOLT.MDB", "Update.Mdb", "notes.txt"})
        testing_support::writeFile(dir.file(name), "x");

    QStringList listed;
    whenModal<QFileDialog>([&](QFileDialog& dialog) {
        // The folder is read in the background: wait for it, then choose.
        auto* wait = new QTimer(&dialog);
        wait->setInterval(10);
        QObject::connect(wait, &QTimer::timeout, [&dialog, &listed, wait, ticks = 0]() mutable {
            listed = listedNames(dialog);
            // Fewer than two names means the folder has not been read yet, so this tick waits
            // again.
            if (listed.size() < 2) {
                if (++ticks == 500) // five seconds: give up, the checks below will tell
                    dialog.reject();
                return;
            }
            wait->stop();
            // As the user types it over the preset name.
            dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("VARNHOLT.MDB"));
            // accept is invoked by name on the dialog, so the typed name is taken as the choice.
            QMetaObject::invokeMethod(&dialog, "accept");
        });
        wait->start();
    });
    // startIn names a file rather than a folder. The listed names show that the dialog opens in
    // that file's folder.
    const auto chosen = ui::showOpenDialog({.startIn = dir.file("Varnholt.mdb"),
                                            .fileName = "Varnholt.mdb",
                                            .filter = "Varnholt Database (*.mdb)|*.mdb",
                                            .title = "Varnholt Database",
                                            .filterIndex = 1});

    listed.sort();
    EXPECT_EQ(listed, QStringList({"Update.Mdb", "VARNHOLT.MDB"}));
    // The chosen path comes back with the platform's native separators.
    EXPECT_EQ(
        chosen,
        QDir::toNativeSeparators(QString::fromStdString(dir.file("VARNHOLT.MDB"))).toStdString());
}

// Runs `act` on the dialog as soon as `ready` holds for it (its folder is
// read in the background); rejects the dialog if that takes five seconds.
void whenReady(std::function<bool(QFileDialog&)> ready, std::function<void(QFileDialog&)> act) {
    // ready and act are captured by value because whenReady returns before they run. The waiting
    // timer is a child of the dialog, so it goes away with the dialog even if it never stops.
    whenModal<QFileDialog>([ready, act](QFileDialog& dialog) {
        auto* wait = new QTimer(&dialog);
        wait->setInterval(10);
        QObject::connect(wait, &QTimer::timeout, [&dialog, ready, act, wait, ticks = 0]() mutable {
            if (!ready(dialog)) {
                if (++ticks == 500)
                    dialog.reject();
                return;
            }
            wait->stop();
            act(dialog);
        });
        wait->start();
    });
}

QStringList selectedNames(QFileDialog& dialog) {
    // Needs the dialog's list view and its selection model. selectedRows gives one index per
    // selected row, in column 0.
    auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    QStringList names;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        names << index.data().toString();
    return names;
}

QString typedName(QFileDialog& dialog) {
    // The text in the dialog's file name field, whether preset or typed.
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
}

TEST(FileDialogTest, ThePresetNameSelectsTheFileSpelledInOtherLetterCase) {
    testing_support::TempDir dir;
    for (const char* name : {"Varnholt.mdb", "VHUpdate.mdb"})
        testing_support::writeFile(dir.file(name), "x");

    QString typed;
    QStringList selected;
    bool openEnabled = false;
    // Waits until the preset name has selected a row in the list.
    whenReady([](QFileDialog& dialog) { return !selectedNames(dialog).isEmpty(); },
              [&](QFileDialog& dialog) {
                  typed = typedName(dialog);
                  selected = selectedNames(dialog);
                  openEnabled = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                                    ->button(QDialogButtonBox::Open)
                                    ->isEnabled();
                  QMetaObject::invokeMethod(&dialog, "accept");
              });
    // The preset is all lower case, while the file on disk starts with a capital. The dialog
    // should put the disk spelling in the field, select that file, and enable Open. Here the
    // filter is a plain name, not a wildcard.
    const auto chosen = ui::showOpenDialog({.startIn = dir.path().string(),
                                            .fileName = "varnholt.mdb",
                                            .filter = "Varnholt Database | varnholt.mdb",
                                            .title = "Varnholt Database",
                                            .filterIndex = 1});

    EXPECT_EQ(typed, "Varnholt.mdb");
    EXPECT_THAT(selected, ElementsAre("Varnholt.mdb"));
    EXPECT_TRUE(openEnabled);
    EXPECT_EQ(
        chosen,
        QDir::toNativeSeparators(QString::fromStdString(dir.file("Varnholt.mdb"))).toStdString());
}

TEST(FileDialogTest, AFileNamedExactlyAsThePresetComesFirst) {
#ifdef _WIN32
    GTEST_SKIP() << "three names that differ only in letter case are one file on Windows";
#endif
    testing_support::TempDir dir;
    for (const char* name : {"VARNHOLT.MDB", "varnholt.mdb", "Varnholt.mdb"})
        testing_support::writeFile(dir.file(name), "x");

    QString typed;
    QStringList selected;
    whenReady([](QFileDialog& dialog) { return !selectedNames(dialog).isEmpty(); },
              [&](QFileDialog& dialog) {
                  typed = typedName(dialog);
                  selected = selectedNames(dialog);
                  dialog.reject();
              });
    // With three case variants present, the one spelled exactly as the preset wins both the typed
    // name and the selection.
    ui::showOpenDialog({.startIn = dir.file("Varnholt.mdb"),
                        .fileName = "varnholt.mdb",
                        .filter = "Varnholt Database | varnholt.mdb",
                        .title = "Varnholt Database",
                        .filterIndex = 1});

    EXPECT_EQ(typed, "varnholt.mdb");
    EXPECT_THAT(selected, ElementsAre("varnholt.mdb"));
}

} // namespace

namespace {

TEST(ShortenedPathsTest, ALongPathKeepsItsStartAndFileNameAndShortOnesStayWhole) {
    // A 5000-character folder name makes the path far longer than LongestShownPath.
    const std::string folder = "/home/collector/" + std::string(5000, 'd');
    const std::string longPath = folder + "/Varnholt.mdb";
    const std::string text =
        "Unable to Locate the Varnholt 2000 Database at the following location: " + longPath;
    const std::string shown = ui::shortenedPaths(text);
    EXPECT_TRUE(shown.starts_with(
        "Unable to Locate the Varnholt 2000 Database at the following location: /home/collector/"))
        << shown;
    EXPECT_TRUE(shown.ends_with("\u2026/Varnholt.mdb")) << shown;
    // Lengths are counted in UTF-16 units, so the ellipsis counts as one. The result may be at
    // most the original length, minus the 5000 characters cut, plus LongestShownPath.
    EXPECT_LE(QString::fromStdString(shown).size(),
              QString::fromStdString(text).size() - 5000 + ui::LongestShownPath);

    // A quoted path ends at its quote; the words after it stay.
    const std::string quoted = "Cannot open \"" + longPath + "\": the password is wrong.";
    const std::string shownQuoted = ui::shortenedPaths(quoted);
    EXPECT_TRUE(shownQuoted.ends_with("\u2026/Varnholt.mdb\": the password is wrong."))
        << shownQuoted;

    // A short quoted path, a backslash path with spaces, and slashes inside ordinary words all
    // come back unchanged.
    for (const std::string& same :
         {std::string("Cannot open \"/data/Varnholt.mdb\"."),
          std::string("c:\\program files\\varnholt software\\varnholt 2000\\Varnholt.mdb"),
          std::string("and/or 1/2 are no paths")})
        EXPECT_EQ(ui::shortenedPaths(same), same);
}

TEST(MsgBoxTest, ABoxWithAVeryLongPathFitsTheScreen) {
    const std::string text = "Unable to Locate the Varnholt 2000 Database at the following "
                             "location: /tmp/" +
                             std::string(5000, 'x') + "/Varnholt.mdb";
    QRect shown;
    QRect screen;
    // After 200 ms this looks through the top-level widgets for the visible box. It records the
    // box's frame and the screen's free area, then accepts the box, which ends the blocking
    // MsgBox.
    QTimer::singleShot(200, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                shown = box->frameGeometry();
                screen = box->screen()->availableGeometry();
                box->accept();
            }
    });
    ui::MsgBox(text, ui::ExclamationIcon, "Update Available");
    // A null rectangle means no visible box was found when the timer fired.
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(screen.contains(shown)) << shown.width() << "x" << shown.height();
}

} // namespace
