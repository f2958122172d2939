// Every window of the program reads in a light and in a dark theme: each
// control's text contrasts with the background it is drawn on. The system
// list keeps the design's colours only where they contrast. With
// TARNWELL_SCREENSHOTS naming a folder, each window is also saved there as
// drawn (run under any QT_STYLE_OVERRIDE and QT_SCALE_FACTOR).
#include "tarnwellmain.h"

#include "datadisplay.h"
#include "hlxsystemlistbox.h"
#include "readablecolours.h"
#include "systemsfile.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The lowest contrast accepted, on the scale the first test pins down: 1 for two equal colours, 21
// for black on white.
constexpr double kReadable = 4.5;

// A dark theme's colours, as a desktop's dark mode gives them.
QPalette darkPalette()
{
    // This constructor derives a whole palette from one button colour; the calls below then fix
    // the roles that matter here.
    QPalette dark(QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(role, QColor(0xee, 0xee, 0xec));
    dark.setColor(QPalette::Button, QColor(0x45, 0x45, 0x45));
    // setColor without a group writes all groups, so the grey for disabled text has to come after
    // the loop above, which would otherwise overwrite it.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(0x91, 0x91, 0x91));
    return dark;
}

// Checks systemListPalette from both sides: the light theme gets a white Base with the theme's
// ButtonText on it, while the dark theme's own Base and Text come back unchanged.
TEST(SystemListColours, TheDesignsWhereTheyContrastTheThemesWhereNot)
{
    // QStyleFactory::create hands ownership to the caller, hence the unique_ptr.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    const QPalette light = fusion->standardPalette();
    const QPalette kept = systemListPalette(light);
    EXPECT_EQ(kept.color(QPalette::Active, QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(kept.color(QPalette::Active, QPalette::Text), light.color(QPalette::ButtonText));

    const QPalette dark = darkPalette();
    const QPalette taken = systemListPalette(dark);
    EXPECT_EQ(taken.color(QPalette::Active, QPalette::Base), dark.color(QPalette::Active, QPalette::Base));
    EXPECT_EQ(taken.color(QPalette::Active, QPalette::Text), dark.color(QPalette::Active, QPalette::Text));

    // Whichever colours were chosen, two rules hold: active text reads on its base, and disabled
    // text differs from active text.
    for (const QPalette &theme : {light, dark}) {
        const QPalette list = systemListPalette(theme);
        EXPECT_GE(contrastRatio(list.color(QPalette::Active, QPalette::Text),
                                list.color(QPalette::Active, QPalette::Base)),
                  kReadable);
        EXPECT_NE(list.color(QPalette::Disabled, QPalette::Text),
                  list.color(QPalette::Active, QPalette::Text))
            << "faulty rows stay grey";
    }
    // Both ends of the scale: luminances 1 and 0 give (1 + 0.05) / (0 + 0.05) = 21, and equal
    // colours give 1. The tolerance only allows for floating-point rounding.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
}

// Debian's adwaita-qt6, the style the fault was seen with.
TEST(SystemListColours, ReadsInAdwaitaDark)
{
    // create returns null when no style of that name is installed.
    std::unique_ptr<QStyle> style(QStyleFactory::create("Adwaita-Dark"));
    if (!style) {
        // On CI a missing style fails the test, so that the check cannot drop out unnoticed;
        // elsewhere it is skipped.
        if (qgetenv("CI") == "true")
            FAIL() << "the Adwaita-Dark style (adwaita-qt6) is not installed";
        GTEST_SKIP() << "the Adwaita-Dark style (adwaita-qt6) is not installed";
    }
    const QPalette list = systemListPalette(style->standardPalette());
    EXPECT_GE(contrastRatio(list.color(QPalette::Active, QPalette::Text),
                            list.color(QPalette::Active, QPalette::Base)),
              kReadable);
}

// The text of each visible control against its background, with its name
// and ratio where it does not read.
QStringList unreadable(QWidget *window)
{
    QStringList faults;
    // findChildren goes down the whole tree but leaves out the window itself, so it is put in
    // front.
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : widgets) {
        // A child of a window that is not shown is not visible either, so the window must be shown
        // before this call; otherwise the result is empty and proves nothing.
        if (!widget->isVisible())
            continue;
        QPalette::ColorRole fore = widget->foregroundRole();
        QPalette::ColorRole back = widget->backgroundRole();
        QWidget *drawn = widget;
        // An item view paints its entries on its viewport as Text on Base, so the viewport's
        // palette and those two roles replace the widget's own.
        if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
            drawn = view->viewport();
            fore = QPalette::Text;
            back = QPalette::Base;
        } else if (!qobject_cast<QLabel *>(widget) && !qobject_cast<QAbstractButton *>(widget)
                   && !qobject_cast<QLineEdit *>(widget) && !qobject_cast<QPlainTextEdit *>(widget)
                   && !qobject_cast<QGroupBox *>(widget)) {
            // Containers and other kinds of widget are passed over.
            continue;
        }
        const QPalette colours = drawn->palette();
        // The Active group is named outright, so the ratio is the same whether or not the control
        // is enabled or its window has the focus. Disabled greys are therefore not measured.
        const double ratio =
            contrastRatio(colours.color(QPalette::Active, fore), colours.color(QPalette::Active, back));
        // A label named Label1 with a ratio of 3.2 is listed as "QLabel Label1 (3.20)".
        if (ratio < kReadable)
            faults << QString("%1 %2 (%3)")
                          .arg(widget->metaObject()->className(), widget->objectName())
                          .arg(ratio, 0, 'f', 2);
    }
    return faults;
}

// Does nothing while the variable is unset or empty. The folder must exist already, because saving
// a pixmap does not create it.
void save(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("TARNWELL_SCREENSHOTS");
    if (!folder.isEmpty())
        window->grab().save(folder + "/" + name + ".png");
}

// The theme as the style gives it, and a dark palette over it.
class EveryWindow : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The palette belongs to the whole application, so it is kept here and put back in
        // TearDown for the tests that follow.
        saved = QApplication::palette();
        if (GetParam())
            QApplication::setPalette(darkPalette());
        theme = GetParam() ? "dark" : "theme";
        ASSERT_TRUE(folder.isValid());
        // Set before the test makes its window, so that the LOCAL host's data goes to the
        // temporary folder and not to the user's.
        qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());
        // SALES takes row 0 of the system list, which puts LOCAL at row 1, where the test looks
        // for it.
        systems.write("[SALES]\ndriver = postgresql\nconninfo = password=s3cret\n");
    }
    void TearDown() override
    {
        // A results window is top-level and outlives the test's main window. One left over could
        // be taken for the next run's results.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (qobject_cast<dataDisplay *>(top))
                delete top;
        QApplication::setPalette(saved);
        qunsetenv("XDG_DATA_HOME");
    }
    // Checks and saves the modal window the next call shows, once it is up
    // (a transfer lets events through before its box), then acts on it.
    void onModal(const QString &name, std::function<void(QWidget &)> act)
    {
        // Must be armed before the call that shows the modal window, since that call does not
        // return until the window is closed. The timer then polls from the modal window's own
        // event loop.
        auto *wait = new QTimer;
        QObject::connect(wait, &QTimer::timeout, [this, wait, name, act] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // Stopped before act runs, because act may open another modal window whose event loop
            // would fire this timer again. deleteLater keeps the timer, and with it the captured
            // name and act, alive until this handler has returned.
            wait->stop();
            wait->deleteLater();
            EXPECT_EQ(unreadable(modal), QStringList()) << name.toStdString();
            save(modal, theme + "-" + name);
            act(*modal);
        });
        wait->start(10);
    }

    QPalette saved;
    QString theme;
    QTemporaryDir folder;
    // Built from folder, so it has to be declared after it.
    SystemsFile systems{folder.filePath("systems.conf")};
};

TEST_P(EveryWindow, ReadsInTheTheme)
{
    TarnwellMain window;
    window.show();
    auto *list = window.findChild<keldor::hlxSystemListBox *>("hlxSystemListBox1");
    ASSERT_EQ(list->SystemName(1), "LOCAL");
    list->setCurrentRow(1);
    window.findChild<QLineEdit *>("FileName")->setText("SAMPLE.ORDERS");
    EXPECT_EQ(unreadable(&window), QStringList());
    save(&window, theme + "-main-window");

    // The download's last box is up while its Stop button still shows.
    onModal("box", [&](QWidget &box) {
        EXPECT_TRUE(window.findChild<QPushButton *>("Stop")->isVisible());
        EXPECT_EQ(unreadable(&window), QStringList());
        save(&window, theme + "-main-window-transfer-running");
        static_cast<QMessageBox &>(box).button(QMessageBox::Ok)->click();
    });
    // Returns once the handler above has clicked OK, so the results window can be looked for
    // straight away.
    window.Download_Click();
    dataDisplay *results = nullptr;
    // The results window is looked for among all top-level widgets, not among the main window's
    // children.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<dataDisplay *>(top))
            results = found;
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(unreadable(results), QStringList());
    save(results, theme + "-results-window");

    // Ticking the box and accepting arms replacing, the state in which the main window is checked
    // again at the end.
    onModal("config", [](QWidget &dialog) {
        dialog.findChild<QCheckBox *>("chkReplace")->setCheckState(Qt::Checked);
        dialog.findChild<QPushButton *>("OK")->click();
    });
    window.mnuConfig_Click();
    onModal("about", [](QWidget &dialog) { dialog.findChild<QPushButton *>("Command1")->click(); });
    window.mnuabout_Click();
    // The handler for the inner form is armed inside the outer one, before "add" is clicked. That
    // click blocks until the form is cancelled, and only then is "close" clicked.
    onModal("systems", [this](QWidget &dialog) {
        onModal("systems-add", [](QWidget &form) {
            form.findChild<QDialogButtonBox *>("buttons")->button(QDialogButtonBox::Cancel)->click();
        });
        dialog.findChild<QPushButton *>("add")->click();
        dialog.findChild<QPushButton *>("close")->click();
    });
    window.mnuSystems_Click();

    EXPECT_EQ(unreadable(&window), QStringList());
    save(&window, theme + "-main-window-replace-armed");
}

// false runs with the style's own palette, true with the dark one. The names have no spaces
// because gtest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Themes, EveryWindow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Dark" : "AsTheStyleGivesIt");
                         });

}  // namespace
