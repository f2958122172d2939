// The main window "Tarnwell Object Sample" and its handlers.
#include "tarnwellmain.h"

#include "about.h"
#include "config.h"
#include "datadisplay.h"  // qtdesktop.h holds a QPointer to it
#include "designframe.h"
#include "focusedbutton.h"
#include "hlxsystemlistbox.h"
#include "hostcomponent.h"
#include "hostfilecompleter.h"
#include "passworddialog.h"
#include "pathdrop.h"
#include "pcfilecompleter.h"
#include "qtdesktop.h"
#include "readablecolours.h"
#include "systemsdialog.h"
#include "twips.h"
#include "webapis.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

namespace {

// Both macros have to expand to string literals, since QStringLiteral builds its data at compile
// time.
const QString HomePageURL = QStringLiteral(TARNWELL_HOME_PAGE_URL);
const QString ServiceSiteURL = QStringLiteral(TARNWELL_SERVICE_SITE_URL);

// MS Sans Serif of the design: the platform's sans-serif at the same size.
QFont designFont(qreal points)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    // The size is set as a real number because the design uses fractions such as 9.75, which an
    // integer point size would lose.
    font.setPointSizeF(points);
    return font;
}

// Label text stands at the top of its box, level with the control it names.
QLabel *label(const QString &name, const QString &caption, const QRect &place, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QPushButton *commandButton(const QString &name, const QString &caption, const QRect &place, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

// Two delegations run before this body: the private constructor, which takes ownership, and
// through it the one that builds the controls. StatusBar1 therefore exists and ownDesktop_ is
// filled here, and the cast holds because this constructor made the QtDesktop itself.
TarnwellMain::TarnwellMain()
    : TarnwellMain(std::make_unique<keldor::HostComponent>(std::make_shared<PasswordDialogPrompt>()),
                   std::make_unique<QtDesktop>())
{
    static_cast<QtDesktop &>(*ownDesktop_).SetStatusBar(StatusBar1);
}

// The references are taken before the pointers move into their members. Moving a unique_ptr leaves
// its object in place, so what windowDesktop_ and context_ were given stays valid.
TarnwellMain::TarnwellMain(std::unique_ptr<keldor::AutomationComponent> component,
                           std::unique_ptr<Desktop> desktop)
    : TarnwellMain(*component, *desktop)
{
    ownComponent_ = std::move(component);
    ownDesktop_ = std::move(desktop);
}

// Members are built in the order the header declares them, not the order written here: storage_,
// messages_ and stop_ come before windowDesktop_ and context_, which are made from them, and
// diagnostics_ precedes the two transfers that take it. Keep that order when adding a member.
TarnwellMain::TarnwellMain(keldor::AutomationComponent &component, Desktop &desktop)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                               | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      windowDesktop_(desktop, stop_), context_{windowDesktop_, component, storage_, messages_},
      diagnostics_(context_), download_(context_, diagnostics_), upload_(context_, diagnostics_)
{
    setWindowTitle(tr("Tarnwell Object Sample"));
    createControls();
    createMenus();

    // Client area 7170 x 6165 twips under the menu bar, status bar included.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    Exit->setFocus();
}

// Members go in reverse order of declaration, so the owned component and desktop outlive all that
// refers to them. The child widgets go later still, with the QObject base, so stop_ can still hide
// its button if it ends a transfer here.
TarnwellMain::~TarnwellMain() = default;

void TarnwellMain::createControls()
{
    auto *client = new QWidget(this);
    // The status bar's 405 twips come on top of these 5760, which gives the 6165 of the whole
    // client area.
    client->setFixedSize(twips(7170), twips(5760));
    setCentralWidget(client);

    Line1 = new QFrame(client);
    Line1->setObjectName("Line1");
    Line1->setGeometry(twips(0, 0, 7200, 15));
    // Without this the frame would not paint its Window colour, and the white line set up below
    // would not show.
    Line1->setAutoFillBackground(true);
    QPalette white = Line1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Line1->setPalette(white);

    Label1 = label("Label1", tr("System Name"), twips(120, 360, 1455, 255), client);
    Label1->setFont(designFont(9.75));

    hlxSystemListBox1 = new keldor::hlxSystemListBox(client);
    hlxSystemListBox1->setObjectName("hlxSystemListBox1");
    hlxSystemListBox1->setGeometry(twips(2040, 360, 4815, 2055));
    hlxSystemListBox1->setFont(designFont(9.75));
    hlxSystemListBox1->setFrameShape(QFrame::NoFrame);
    // The base is the application's palette for this widget, not the widget's own, so changeEvent
    // can repeat the step after a theme change without building on an earlier result.
    hlxSystemListBox1->setPalette(systemListPalette(QApplication::palette(hlxSystemListBox1)));

    Frame2 = new DesignFrame(tr("Data Transfer"), client);
    Frame2->setObjectName("Frame2");
    Frame2->setGeometry(twips(0, 2760, 6855, 1815));

    // Labels placed in Frame2 count from its top at 2760, while the text boxes count from the
    // client's. Label3 at 960 thus stands at 2760 + 960 = 3720, level with PCfile. Moving the
    // frame means moving both boxes as well.
    Label2 = label("Label2", tr("Ombrix library.file"), twips(120, 360, 1815, 255), Frame2);
    Label3 = label("Label3", tr("PC file"), twips(120, 960, 1335, 375), Frame2);

    // The two text boxes belong to the window, drawn over the frame.
    FileName = new QLineEdit(client);
    FileName->setObjectName("FileName");
    FileName->setGeometry(twips(2040, 3000, 3375, 360));
    FileName->setFont(designFont(9.75));
    FileName->raise();

    PCfile = new QLineEdit(client);
    PCfile->setObjectName("PCfile");
    PCfile->setGeometry(twips(2040, 3720, 3375, 375));
    PCfile->raise();
    // Has to follow the list and both text boxes, since it attaches to all three.
    addCompletion();

    Upload = commandButton("Upload", tr("Upload"), twips(840, 5160, 1455, 375), client);
    Exit = commandButton("Exit", tr("Exit"), twips(2880, 5160, 1455, 375), client);
    Download = commandButton("Download", tr("Download"), twips(4920, 5160, 1455, 375), client);
    connect(Upload, &QPushButton::clicked, this, &TarnwellMain::Upload_Click);
    connect(Exit, &QPushButton::clicked, this, &TarnwellMain::Exit_Click);
    connect(Download, &QPushButton::clicked, this, &TarnwellMain::Download_Click);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setFixedHeight(twips(405));
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);
    // A normal item: the progress of a transfer covers it while it shows.
    replaceHint_ = new QLabel(tr("The next upload empties its member first"), StatusBar1);
    replaceHint_->setObjectName("replaceHint");
    StatusBar1->addWidget(replaceHint_);
    // Hidden whatever the setting is at the start; showReplaceHint decides after the Configuration
    // dialog closes or a transfer ends.
    replaceHint_->hide();
    stop_.placeIn(StatusBar1);

    // Each call puts its second widget right after its first, so the calls follow the chain: Exit,
    // Upload, Download, list, FileName, PCfile.
    setTabOrder(Exit, Upload);
    setTabOrder(Upload, Download);
    setTabOrder(Download, hlxSystemListBox1);
    setTabOrder(hlxSystemListBox1, FileName);
    setTabOrder(FileName, PCfile);
}

void TarnwellMain::addCompletion()
{
    // The PC file's path completes as a file dialog's name box does.
    new PcFileCompleter(PCfile);
    auto *drop = new PathDrop(PCfile);
    drop->watch(this);

    // The completer gets a function instead of a name, so each call sees the selection of that
    // moment. A negative index means no system is chosen and gives an empty name.
    hostFiles_ = new HostFileCompleter(FileName, [list = hlxSystemListBox1] {
        const int16_t index = list->SelectedIndex();
        return index < 0 ? QString() : list->SystemName(index);
    });
    connect(hlxSystemListBox1, &QListWidget::itemSelectionChanged, hostFiles_,
            &HostFileCompleter::systemChanged);
}

void TarnwellMain::createMenus()
{
    QMenu *mnufile = menuBar()->addMenu(tr("&File"));
    mnufile->setObjectName("mnufile");
    QAction *mnuConfig = mnufile->addAction(tr("&Configuration"), this, &TarnwellMain::mnuConfig_Click);
    mnuConfig->setObjectName("mnuConfig");
    // In a focused text box Ctrl+C still copies, because Qt's line edits claim the key before a
    // shortcut can run. The same holds for Ctrl+A of About.
    mnuConfig->setShortcut(Qt::CTRL | Qt::Key_C);
    QAction *mnuSystems = mnufile->addAction(tr("Host &Systems..."), this, &TarnwellMain::mnuSystems_Click);
    mnuSystems->setObjectName("mnuSystems");
    QAction *mnuChoosePCFile =
        mnufile->addAction(tr("Choose PC &File..."), this, &TarnwellMain::mnuChoosePCFile_Click);
    mnuChoosePCFile->setObjectName("mnuChoosePCFile");
    mnuChoosePCFile->setShortcut(Qt::CTRL | Qt::Key_O);
    mnufile->addSeparator();
    QAction *mnuClose = mnufile->addAction(tr("&Exit"), this, &TarnwellMain::mnuClose_Click);
    mnuClose->setObjectName("mnuClose");
    mnuClose->setShortcut(Qt::CTRL | Qt::Key_E);

    QMenu *mnuHelp = menuBar()->addMenu(tr("&Help"));
    mnuHelp->setObjectName("mnuHelp");
    QMenu *mnuWeb = mnuHelp->addMenu(tr("Web"));
    mnuWeb->setObjectName("mnuWeb");
    // The lambda supplies the index the slot's signature asks for; both web handlers ignore its
    // value.
    QAction *mnuKeldorhome =
        mnuWeb->addAction(tr("Keldor &Home Page"), this, [this] { mnuKeldorhome_Click(0); });
    mnuKeldorhome->setObjectName("mnuKeldorhome");
    mnuKeldorhome->setShortcut(Qt::CTRL | Qt::Key_H);
    QAction *mnuFTP = mnuWeb->addAction(tr("Keldor &Service"), this, [this] { mnuFTP_Click(1); });
    mnuFTP->setObjectName("mnuFTP");
    mnuFTP->setShortcut(Qt::CTRL | Qt::Key_S);
    mnuHelp->addSeparator();
    QAction *mnuabout = mnuHelp->addAction(tr("&About"), this, &TarnwellMain::mnuabout_Click);
    mnuabout->setObjectName("mnuabout");
    mnuabout->setShortcut(Qt::CTRL | Qt::Key_A);
}

// Called after beginTransfer, when list reloads are already held, so the index read here and the
// names looked up later through systemName belong to the same list. The two texts are copies taken
// at this moment.
TransferInputs TarnwellMain::transferInputs() const
{
    TransferInputs inputs;
    inputs.selectedIndex = hlxSystemListBox1->SelectedIndex();
    inputs.systemName = [list = hlxSystemListBox1](int32_t index) { return list->SystemName(index); };
    inputs.hostFileText = FileName->text();
    inputs.pcFilePath = PcFilePath(PCfile->text());
    return inputs;
}

QString TarnwellMain::PcFilePath(const QString &typed)
{
    // A window has no working folder of the user's: the home folder stands in.
    return typed.isEmpty() ? typed : QDir(keldor::homeFolder()).absoluteFilePath(keldor::expandHome(typed));
}

// The list stays as it is while a transfer runs: its boxes and its checks
// for a stop let events through.
void TarnwellMain::beginTransfer()
{
    hlxSystemListBox1->holdReloads();
    replaceHint_->hide();
    stop_.begin();
}

void TarnwellMain::endTransfer()
{
    // Ends the event filter first, so the window takes normal input again before the hint returns
    // and the list may reload.
    stop_.end();
    showReplaceHint();
    hlxSystemListBox1->releaseReloads();
}

void TarnwellMain::showReplaceHint()
{
    replaceHint_->setVisible(storage_.ReplaceExisting);
}

// The transfer runs to its end inside this call, on the window's thread. Its stop checks process
// events, but the filter of stop_ swallows clicks and shortcuts outside the Stop button, so no
// second transfer can start within the first.
void TarnwellMain::Download_Click()
{
    beginTransfer();
    download_.Download_Click(transferInputs());
    endTransfer();
}

void TarnwellMain::Upload_Click()
{
    beginTransfer();
    upload_.Upload_Click(transferInputs());
    endTransfer();
}

void TarnwellMain::Exit_Click()
{
    ReleaseObjects();
    close();
}

void TarnwellMain::mnuClose_Click()
{
    ReleaseObjects();
    close();
}

void TarnwellMain::mnuConfig_Click()
{
    Config dialog(storage_);
    dialog.exec();
    showReplaceHint();
}

// The list follows the file the dialog writes through its own watch.
void TarnwellMain::mnuSystems_Click()
{
    // The dialog gets a prompt of its own, so it works the same when the window was given its
    // component from outside.
    SystemsDialog dialog(std::make_shared<PasswordDialogPrompt>(), this);
    dialog.setObjectName("systemsDialog");
    dialog.exec();
}

void TarnwellMain::mnuChoosePCFile_Click()
{
    // The platform's own dialog (the desktop portal's where there is one),
    // in the folder of the path typed, else the home folder.
    const QFileInfo typed(PcFilePath(PCfile->text()));
    // The test for empty text is needed because an empty path would stand for the program's
    // working folder, which exists. For "~/new/x.txt" without a folder "new", the dialog opens in
    // the home folder with no name filled in.
    const bool inFolder = !PCfile->text().isEmpty() && typed.dir().exists();
    QFileDialog dialog(this, tr("Choose PC File"), inFolder ? typed.absolutePath() : QDir::homePath());
    dialog.setObjectName("PCfileChooser");
    // A download may name a file that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (inFolder && !typed.isDir())
        dialog.selectFile(typed.fileName());
    // Cancelling leaves the typed text as it was. The list is tested because constFirst must not
    // be called on an empty one.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        PCfile->setText(dialog.selectedFiles().constFirst());
}

void TarnwellMain::mnuabout_Click()
{
    About dialog;
    dialog.exec();
}

void TarnwellMain::mnuKeldorhome_Click(int16_t /*Index*/)
{
    const QString url = HomePageURL;
    DisplayURL(url);
}

void TarnwellMain::mnuFTP_Click(int16_t /*Index*/)
{
    const QString url = ServiceSiteURL;
    DisplayURL(url);
}

void TarnwellMain::DisplayURL(const QString &url)
{
    // Waits up to about a second for xdg-open on the window's thread; an empty message means it
    // started.
    const QString message = DisplayURLMessage(WebApis::ShellExecuteOpen(url));
    if (!message.isEmpty())
        context_.desktop.MsgBox(message, MsgStyle::OkOnly);
}

// Codes 0, 2 and 31 have texts of their own. Of the rest, 42 is above 32 and gives an empty
// string, while 5 ends in "Return Code:  5" with two blanks and -1 in "Return Code: -1".
QString TarnwellMain::DisplayURLMessage(int32_t rc)
{
    switch (rc) {
    case WebApis::kOutOfMemory:
        return tr("Not enough memory to load web browser");
    case WebApis::kFileNotFound:
        return tr("Unable to locate URL shortcut");
    case WebApis::kNoAssociation:
        return tr("Unable to locate web browser.");
    }
    // Strictly greater, since 32 itself is still a failure.
    if (rc > WebApis::kGeneralFailure)
        return QString();
    // The code in sign position: a blank stands where a minus would.
    return tr("Error attempting to start web browser.  Return Code: ") + (rc < 0 ? "" : " ")
           + QString::number(rc);
}

void TarnwellMain::SizeCells(Grid &ThisGrid, int16_t &colCount)
{
    ::Download::SizeCells(ThisGrid, colCount);
}

// Not static like its two neighbours, because it works through download_. Both arguments are
// passed on by reference, so changes made to them reach the caller.
QString TarnwellMain::ConvertPackedToASCII(QByteArray &source, int32_t &decimalPosition)
{
    return download_.ConvertPackedToASCII(source, decimalPosition);
}

void TarnwellMain::StringToBytes(const QString &data, const int16_t &byteLen, QByteArray &return_Buffer)
{
    ::Upload::StringToBytes(data, byteLen, return_Buffer);
}

void TarnwellMain::ReleaseObjects()
{
    diagnostics_.ReleaseObjects();
}

void TarnwellMain::DisplayErrors()
{
    diagnostics_.DisplayErrors();
}

void TarnwellMain::DisplaySQLCA()
{
    diagnostics_.DisplaySQLCA();
}

// Qt already calls this during construction, for instance when the title is set and the list is
// still null; the test of the event type keeps the list untouched then.
void TarnwellMain::changeEvent(QEvent *event)
{
    // A theme changed while the program runs.
    if (event->type() == QEvent::ApplicationPaletteChange)
        hlxSystemListBox1->setPalette(systemListPalette(QApplication::palette(hlxSystemListBox1)));
    // The base class gets every event, the palette change included.
    QMainWindow::changeEvent(event);
}

void TarnwellMain::keyPressEvent(QKeyEvent *event)
{
    // A key arrives here only when the focused widget left it unused. The base class sees it only
    // if pressFocusedButton returns false.
    if (!pressFocusedButton(this, event))
        QMainWindow::keyPressEvent(event);
}
