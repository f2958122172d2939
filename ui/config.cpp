// The configuration dialog "Config/Setup Options".
#include "config.h"

#include "designframe.h"
#include "twips.h"

#include <QCheckBox>
#include <QPushButton>

// Lays out one check box and an OK button, and on OK copies the box's state into the shared
// storage_, where Upload_Click reads it to decide whether to clear the member. Closing the window
// from its title bar leaves the stored flag as it was.
Config::Config(SharedStorage &storage, QWidget *parent)
    : NoCancelDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                 | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                                 | Qt::WindowCloseButtonHint),
      storage_(storage), Frame1(new DesignFrame(tr("Append / Replace "), this)),
      chkReplace(new QCheckBox(tr("Replace existing file on the Ombrix"), Frame1)),
      OK(new QPushButton(tr("OK"), this))
{
    setWindowTitle(tr("Config/Setup Options"));
    resize(twips(6690), twips(3150));

    Frame1->setObjectName("Frame1");
    Frame1->setGeometry(twips(240), twips(240), twips(5535), twips(1095));
    chkReplace->setObjectName("chkReplace");
    chkReplace->setGeometry(twips(480), twips(480), twips(3615), twips(255));
    OK->setObjectName("OK");
    OK->setGeometry(twips(1920), twips(2160), twips(1935), twips(495));
    // Push buttons in a dialog start as auto-default, which would let Qt make OK the default
    // button.
    OK->setAutoDefault(false);
    OK->setDefault(false);

    setTabOrder(OK, chkReplace);
    OK->setFocus();

    connect(OK, &QPushButton::clicked, this, &Config::OK_Click);
}

void Config::OK_Click()
{
    // Stored before accept(), so the new value is in place when the dialog ends.
    storage_.ReplaceExisting = chkReplace->checkState() == Qt::Checked;
    accept();
}
