// The Qt desktop: message box styles and answers, the pointer, the results
// window and the progress in the status bar.
#include "qtdesktop.h"

#include "datadisplay.h"
#include "grid.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// What the box showed, copied while it is up so that the test can check it after MsgBox has
// returned.
struct SeenBox {
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Shows one box, records it and closes it with answer (or its escape button).
int showAndAnswer(QtDesktop &desktop, int style, const QString &title, SeenBox &seen,
                  QMessageBox::StandardButton answer = QMessageBox::NoButton)
{
    // Capturing by reference works here because MsgBox below blocks until the box is closed, so
    // this function's arguments are still alive when the timer fires.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen.title = box->windowTitle();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        // A box need not have a default button; NoButton is recorded then.
        seen.defaultButton =
            box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        // An answer must be one of the buttons the style gives, as button() returns null for
        // others.
        if (answer == QMessageBox::NoButton)
            box->reject();  // the close box
        else
            box->button(answer)->click();
    });
    return desktop.MsgBox("prompt", style, title);
}

TEST(QtDesktopTest, BoxStylesMapToIconsButtonsAndAnswers)
{
    QtDesktop desktop;
    SeenBox seen;

    // Style 0 is a lone OK button without an icon, and an empty title falls back to the program's
    // own. OK answers 1.
    EXPECT_EQ(showAndAnswer(desktop, 0, QString(), seen, QMessageBox::Ok), 1);
    EXPECT_EQ(seen.title, "Tarnwell 2.0");
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);

    EXPECT_EQ(showAndAnswer(desktop, 16, "Keldor OLE Automation", seen, QMessageBox::Ok), 1);
    EXPECT_EQ(seen.title, "Keldor OLE Automation");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);

    EXPECT_EQ(showAndAnswer(desktop, 64, "t", seen, QMessageBox::Ok), 1);
    EXPECT_EQ(seen.icon, QMessageBox::Information);

    // 276 is 256 + 16 + 4: the second button as default, the critical icon, and Yes and No. Yes
    // answers 6 and No 7.
    EXPECT_EQ(showAndAnswer(desktop, 276, "t", seen, QMessageBox::Yes), 6);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen.defaultButton, QMessageBox::No);
    EXPECT_EQ(showAndAnswer(desktop, 276, "t", seen, QMessageBox::No), 7);
    EXPECT_EQ(showAndAnswer(desktop, 276, "t", seen), 7) << "the close box answers No";
}

TEST(QtDesktopTest, HourglassIsNeverStacked)
{
    QtDesktop desktop;
    desktop.SetPointer(Desktop::Pointer::Hourglass);
    // Qt keeps override cursors on a stack. If the second call pushed another, the single Normal
    // below would uncover the first hourglass instead of clearing it.
    desktop.SetPointer(Desktop::Pointer::Hourglass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    desktop.SetPointer(Desktop::Pointer::Normal);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A Normal with no hourglass set must change nothing.
    desktop.SetPointer(Desktop::Pointer::Normal);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtDesktopTest, ResultsWindowLoadsHiddenWithoutOwnerAndAfreshAfterClose)
{
    QtDesktop desktop;
    // Asking for the grid is what loads the window; it stays hidden until ShowResults.
    Grid &first = desktop.ResultsGrid();
    ASSERT_NE(desktop.results(), nullptr);
    EXPECT_FALSE(desktop.results()->isVisible());
    EXPECT_EQ(desktop.results()->parent(), nullptr);
    EXPECT_EQ(&desktop.ResultsGrid(), &first) << "a loaded window is used again";

    desktop.ShowResults();
    EXPECT_TRUE(desktop.results()->isVisible());
    EXPECT_FALSE(desktop.results()->isModal());
    desktop.results()->close();
    // Closing unloads the window, so this call builds a new one, again hidden. A reference to the
    // grid must therefore not be kept across a close.
    EXPECT_NE(&desktop.ResultsGrid(), &first);
    EXPECT_FALSE(desktop.results()->isVisible());
}

TEST(QtDesktopTest, ProgressShowsInTheStatusBarUntilThePointerIsNormal)
{
    QtDesktop desktop;
    desktop.ShowProgress(5);  // no status bar yet: nothing to show, no crash
    QStatusBar statusBar;
    desktop.SetStatusBar(&statusBar);

    desktop.SetPointer(Desktop::Pointer::Hourglass);
    desktop.ShowProgress(1280);
    // The count is grouped as the locale has it, 1,280 in English, so the expected text is made
    // with QLocale too.
    EXPECT_EQ(statusBar.currentMessage(), QLocale().toString(1280) + " rows so far");
    // This call follows the last one at once, so it falls within the pause between repaints and
    // the old count stays.
    desktop.ShowProgress(2560);
    EXPECT_EQ(statusBar.currentMessage(), QLocale().toString(1280) + " rows so far")
        << "repainted at most a few times a second";
    // Going back to Normal also clears the message, so no old count is left after the work ends.
    desktop.SetPointer(Desktop::Pointer::Normal);
    EXPECT_EQ(statusBar.currentMessage(), QString());
}

}  // namespace
