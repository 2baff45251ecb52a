// "Browse" with the real file dialog: the name it starts on and the name it
// gives back keep their extension, whichever filter is chosen, and the text
// filter shows text files in any letter case.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "tests/support/files.h"
#include "tests/ui/program_fixture.h"
#include "ui/save_file_dialog.h"
#include "ui/setup_dialog.h"

namespace thermo::testing {
namespace {

// The file dialog open at the moment, once its directory has been read.
struct OpenDialog {
    // The other three pointers lead to widgets found inside this dialog, so none of them may be
    // used once it is gone; withDialog fills all four before a body sees them.
    QFileDialog* dialog = nullptr;
    QLineEdit* name = nullptr;
    QComboBox* types = nullptr;
    QAbstractItemView* list = nullptr;

    // The names the list shows now.
    QSet<QString> listed() const {
        // A set, so comparisons do not depend on how the view sorts its rows.
        QSet<QString> names;
        QAbstractItemModel* model = list->model();
        // The view shows the children of its root index, so rows are counted and read under that
        // index; column 0 holds the file name.
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row)
            names << model->index(row, 0, root).data().toString();
        return names;
    }

    // A filter chosen by the user, as the combo box delivers it.
    void chooseFilter(int index) {
        // Changing the index from code does not emit activated or textActivated, which Qt keeps
        // for a choice by the user, so both are emitted by hand, after the index has changed.
        types->setCurrentIndex(index);
        emit types->activated(index);
        emit types->textActivated(types->itemText(index));
    }
};

// Runs `body` on the dialog `run` opens, then leaves it by `accept`
// (Save) or not (Cancel); returns what `run` gave back.
std::optional<QString> withDialog(const std::function<std::optional<QString>()>& run,
                                  const std::function<void(OpenDialog&)>& body, bool accept,
                                  const QString& directory) {
    // Stays false when no dialog is active or one of its widgets is not found, and the expectation
    // after run() then fails the test.
    bool ran = false;
    // Queued before run() is called, because run() blocks in the dialog's modal event loop; the
    // timer fires inside that loop, when the dialog is already the active modal widget.
    QTimer::singleShot(0, [&] {
        OpenDialog open;
        open.dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!open.dialog) return;
        open.name = open.dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        open.types = open.dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        open.list = open.dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
        // These object names belong to Qt's own widget dialog. Without all three there is nothing
        // to test, and rejecting ends the modal loop so that run() returns instead of waiting
        // forever.
        if (!open.name || !open.types || !open.list) {
            open.dialog->reject();
            return;
        }
        // The directory is read in the background.
        auto* model = open.dialog->findChild<QFileSystemModel*>();
        if (model) {
            // Polls for up to 5 seconds while events keep running. The model must have rows for
            // the directory and the list must show some of them, so the directory needs at least
            // one file that the starting filter lets through.
            QTRY_VERIFY_WITH_TIMEOUT(
                model->rowCount(model->index(directory)) > 0 && !open.listed().isEmpty(), 5000);
        }
        ran = true;
        body(open);
        // Either branch is meant to end the modal loop, which lets the blocked run() below return
        // its answer.
        if (accept)
            QTest::keyClick(open.name, Qt::Key_Return);  // Save
        else
            open.dialog->reject();
    });
    std::optional<QString> answer = run();
    EXPECT_TRUE(ran) << "no file dialog came up";
    return answer;
}

// Five files in a folder of their own, removed with the object: three match *.txt when letter case
// is ignored, two do not. The base names differ too, so they stay separate files where the file
// system ignores case.
struct Scratch {
    QTemporaryDir dir;
    Scratch() {
        for (const char* name : {"lower.txt", "UPPER.TXT", "Mixed.Txt", "other.dat", "noext"})
            writeFile(dir.filePath(QLatin1String(name)).toStdString(), "x");
    }
    // Only builds the path and creates nothing; wx.txt, for example, is never on disk.
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

SaveFileRequest browseRequest(const QString& fileName) {
    SaveFileRequest request;
    request.caption = QStringLiteral("Save As");
    request.fileName = fileName;
    request.filter = TForm2::fileFilters();
    // The filters are one string separated by ";;", so section 0 of "Text files (*.txt);;All files
    // (*)" is "Text files (*.txt)", the entry the dialog has to start on.
    request.selectedFilter = request.filter.section(QStringLiteral(";;"), 0, 0);
    // The lower.txt case saves over a file Scratch has created; a question about overwriting would
    // be a second box that withDialog does not answer.
    request.options = QFileDialog::DontConfirmOverwrite;
    return request;
}

TEST(BrowseDialog, TheTextFilterShowsTextFilesInAnyLetterCaseAndAllFilesShowsAll) {
    Scratch scratch;
    withDialog([&] { return runSaveFileDialog(browseRequest(scratch.path("wx.txt"))); },
               [&](OpenDialog& open) {
                   EXPECT_EQ(open.types->currentText(), QStringLiteral("Text files (*.txt)"));
                   EXPECT_EQ(open.listed(), (QSet<QString>{"lower.txt", "UPPER.TXT", "Mixed.Txt"}));
                   open.chooseFilter(1);
                   EXPECT_EQ(open.types->currentText(), QStringLiteral("All files (*)"));
                   // The list is filtered again in the background, so the test waits for all five
                   // names before it looks for a particular one.
                   QTRY_COMPARE_WITH_TIMEOUT(open.listed().size(), 5, 5000);
                   EXPECT_TRUE(open.listed().contains(QStringLiteral("noext")));
               },
               false, scratch.dir.path());
}

struct KeptName {
    const char* name;
};
// GoogleTest finds this overload through the argument's type and prints the name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const KeptName& c, std::ostream* os) { *os << c.name; }

class BrowseKeepsTheName : public ::testing::TestWithParam<KeptName> {};

// Goes from the text filter to all files and back, checking the name field each time. A name such
// as "report" must not pick up ".txt" on the way, nor when Return saves it.
TEST_P(BrowseKeepsTheName, AsItWasThroughEveryFilterAndBackOnSave) {
    Scratch scratch;
    const QString name = QLatin1String(GetParam().name);
    const std::optional<QString> chosen =
        withDialog([&] { return runSaveFileDialog(browseRequest(scratch.path(GetParam().name))); },
                   [&](OpenDialog& open) {
                       EXPECT_EQ(open.name->text(), name);
                       open.chooseFilter(1);
                       EXPECT_EQ(open.name->text(), name);
                       open.chooseFilter(0);
                       EXPECT_EQ(open.name->text(), name);
                   },
                   true, scratch.dir.path());
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, scratch.path(GetParam().name));
}

// The names cover upper case, another extension, none at all, two dots and a file that already
// exists.
INSTANTIATE_TEST_SUITE_P(Names, BrowseKeepsTheName,
                         ::testing::Values(KeptName{"demo-wx.txt"}, KeptName{"WX.TXT"},
                                           KeptName{"weather.dat"}, KeptName{"report"},
                                           KeptName{"wx.2024.txt"}, KeptName{"lower.txt"}),
                         [](const auto& param) {
                             std::string id;
                             // Test names may hold only letters, digits and underscores, so
                             // "wx.2024.txt" becomes "wx_2024_txt". The results must also differ
                             // from each other. The cast is needed because isalnum is undefined
                             // for negative char values.
                             for (const char c : std::string(param.param.name))
                                 id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return id;
                         });

TEST(BrowseDialog, ANameTypedWithoutExtensionGetsNoneAndCancelGivesNothing) {
    Scratch scratch;
    const std::optional<QString> typed =
        withDialog([&] { return runSaveFileDialog(browseRequest(scratch.path("wx.txt"))); },
                   [&](OpenDialog& open) {
                       // The field opens holding wx.txt, so it is emptied first; otherwise the
                       // typed text would not stand alone.
                       open.name->clear();
                       QTest::keyClicks(open.name, QStringLiteral("station"));
                   },
                   true, scratch.dir.path());
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(*typed, scratch.path("station"));

    const std::optional<QString> cancelled =
        withDialog([&] { return runSaveFileDialog(browseRequest(scratch.path("wx.txt"))); },
                   [](OpenDialog&) {}, false, scratch.dir.path());
    EXPECT_FALSE(cancelled.has_value());
}

TEST(BrowseDialog, FromSetupTheChosenNameBecomesTheOutputPathUnchanged) {
    Scratch scratch;
    ProgramFixture f;
    f.writeSettings({"UI-View Path=" + scratch.path("demo-wx.txt").toStdString(), "COM port=0"});
    f.create();
    // Puts the real dialog behind Setup's button, so the path runs from the settings through the
    // dialog to the window state.
    f.form2().setSaveFileDialog(runSaveFileDialog);
    f.program->FormShow();
    withDialog(
        [&] {
            // The click hands back no name, so the empty answer here means nothing; the result is
            // read from outputPath() afterwards.
            f.form2().Button1Click();
            return std::optional<QString>();
        },
        [](OpenDialog& open) { EXPECT_EQ(open.name->text(), QStringLiteral("demo-wx.txt")); }, true,
        scratch.dir.path());
    EXPECT_EQ(f.window().outputPath(), scratch.path("demo-wx.txt"));
}

}  // namespace
}  // namespace thermo::testing
