// The About dialog "Tarnwell Object Test".
#include "about.h"

#include "twips.h"

#include <QPlainTextEdit>
#include <QPushButton>

// Builds a fixed-size dialog that shows a block of text above an OK button, placed by twips()
// coordinates instead of a layout. The constructor fills the box from AboutText() and connects the
// button to Command1_Click(), which ends the dialog. Both widgets are children of the dialog,
// which deletes them with itself.
About::About(QWidget *parent)
    : NoCancelDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                 | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      aboutBox(new QPlainTextEdit(this)), Command1(new QPushButton(tr("OK"), this))
{
    setWindowTitle(tr("Tarnwell Object Test"));
    setFixedSize(twips(5700), twips(3420));

    aboutBox->setObjectName("About");
    aboutBox->setGeometry(twips(240), twips(240), twips(5175), twips(2535));
    aboutBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    aboutBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    aboutBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    aboutBox->setWordWrapMode(QTextOption::WordWrap);
    // Without this, Tab pressed in the box would go into its text instead of moving the focus to
    // the button.
    aboutBox->setTabChangesFocus(true);
    QPalette colours = aboutBox->palette();
    colours.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    colours.setColor(QPalette::Text, Qt::black);
    aboutBox->setPalette(colours);
    aboutBox->setPlainText(AboutText());

    Command1->setObjectName("Command1");
    Command1->setGeometry(twips(2280), twips(2880), twips(855), twips(375));
    // A push button in a QDialog is auto-default unless told otherwise, which lets Enter press it.
    Command1->setAutoDefault(false);
    Command1->setDefault(false);

    setTabOrder(Command1, aboutBox);
    Command1->setFocus();

    connect(Command1, &QPushButton::clicked, this, &About::Command1_Click);
}

QString About::AboutText()
{
    // Each line fits the box at the design's font: it has no scroll bars.
    return QStringLiteral("This program demonstrates sample usages of the Keldor \r\n"
                          "client's automation objects for Ombrix under Windows 95.\r\n"
                          "   \r\n"
                          "Provided \"as is\", without warranty of any kind, \r\n"
                          "express or implied, including the warranties of \r\n"
                          "merchantability and fitness for a particular purpose.\r\n"
                          "  \r\n"
                          "  \r\n"
                          "Tarnwell is the property of its makers. \r\n"
                          "All rights reserved.\r\n");
}

void About::Command1_Click()
{
    // Hides the dialog with the result Accepted; it does not delete it by itself.
    accept();
}
