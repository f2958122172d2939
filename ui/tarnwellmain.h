// The main window: the inputs of a transfer, the Upload, Exit and Download
// buttons, and the File and Help menus.
#pragma once

#include "diagnostics.h"
#include "download.h"
#include "sharedstorage.h"
#include "transferstop.h"
#include "upload.h"

#include <QMainWindow>

#include <cstdint>
#include <memory>

class DesignFrame;
class HostFileCompleter;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace keldor {
class hlxSystemListBox;
}

class TarnwellMain : public QMainWindow {
    Q_OBJECT

public:
    // Talks to the configured host systems through the Qt desktop.
    TarnwellMain();
    // Runs on the given component and desktop; both must outlive the window.
    TarnwellMain(keldor::AutomationComponent &component, Desktop &desktop);
    ~TarnwellMain() override;

    static void SizeCells(Grid &ThisGrid, int16_t &colCount);
    QString ConvertPackedToASCII(QByteArray &source, int32_t &decimalPosition);
    static void StringToBytes(const QString &data, const int16_t &byteLen, QByteArray &return_Buffer);
    // Opens url in the browser; a failed start is reported in a box.
    void DisplayURL(const QString &url);
    // What DisplayURL reports for a shell result; empty when it started.
    static QString DisplayURLMessage(int32_t rc);
    // The PC file a transfer uses for the text of the box: a leading ~ and a
    // relative path are taken from the home folder; empty stays empty.
    static QString PcFilePath(const QString &typed);

    const SharedStorage &storage() const { return storage_; }
    const MessageMembers &messages() const { return messages_; }

public slots:
    void Download_Click();
    void Upload_Click();
    void Exit_Click();
    void mnuClose_Click();
    void mnuConfig_Click();
    void mnuSystems_Click();
    void mnuChoosePCFile_Click();
    void mnuabout_Click();
    void mnuKeldorhome_Click(int16_t Index);
    void mnuFTP_Click(int16_t Index);

protected:
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TarnwellMain(std::unique_ptr<keldor::AutomationComponent> component, std::unique_ptr<Desktop> desktop);

    void createControls();
    void createMenus();
    void addCompletion();
    TransferInputs transferInputs() const;
    void beginTransfer();
    void endTransfer();
    void showReplaceHint();

    void ReleaseObjects();
    void DisplayErrors();
    void DisplaySQLCA();

    std::unique_ptr<keldor::AutomationComponent> ownComponent_;
    std::unique_ptr<Desktop> ownDesktop_;
    SharedStorage storage_;
    MessageMembers messages_;
    TransferStop stop_;
    StoppableDesktop windowDesktop_;
    TransferContext context_;
    Diagnostics diagnostics_;
    // Qualified: the buttons below carry the same names.
    ::Download download_;
    ::Upload upload_;

    QFrame *Line1 = nullptr;
    QLabel *Label1 = nullptr;
    keldor::hlxSystemListBox *hlxSystemListBox1 = nullptr;
    DesignFrame *Frame2 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *FileName = nullptr;
    QLineEdit *PCfile = nullptr;
    QPushButton *Upload = nullptr;
    QPushButton *Exit = nullptr;
    QPushButton *Download = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *replaceHint_ = nullptr;
    HostFileCompleter *hostFiles_ = nullptr;
};
