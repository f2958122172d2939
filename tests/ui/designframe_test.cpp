// The frames of the main window and the Config dialog as the design draws
// them: the line through the middle of the caption, the controls placed
// under the frame's top edge inside it.
#include "config.h"
#include "designframe.h"
#include "tarnwellmain.h"

#include "recordingdesktop.h"
#include "scriptedcomponent.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// The first row, in the frame's pixels, where something is drawn at
// column x of the frame as it shows on screen, -1 for none.
int firstDrawnRow(DesignFrame &frame, int x)
{
    const QImage image = frame.grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const int column = int(x * ratio);
    const QRgb background = image.pixel(column, 0);
    for (int row = 0; row < image.height(); ++row) {
        if (image.pixel(column, row) != background)
            return int(row / ratio);
    }
    return -1;
}

void expectLineThroughCaption(DesignFrame &frame)
{
    const int line = firstDrawnRow(frame, frame.width() - 10);
    const int captionHeight = frame.fontMetrics().height();
    EXPECT_NEAR(line, frame.lineY(), 1) << frame.objectName().toStdString();
    EXPECT_NEAR(line, captionHeight / 2, 1) << "the line runs through the caption's middle";
}

TEST(DesignFrames, MainWindowsTextBoxesLieInsideFrame2)
{
    auto script = std::make_shared<Script>();
    ScriptedComponent component(script);
    RecordingDesktop desktop(script->log);
    TarnwellMain window(component, desktop);
    window.show();
    auto *frame = window.findChild<DesignFrame *>("Frame2");
    ASSERT_NE(frame, nullptr);
    expectLineThroughCaption(*frame);
    for (const char *name : {"FileName", "PCfile"}) {
        const QRect box = window.findChild<QLineEdit *>(name)->geometry();
        EXPECT_GT(box.top(), frame->geometry().top() + frame->lineY()) << name << " under the line";
        EXPECT_TRUE(frame->geometry().contains(box)) << name;
    }
}

TEST(DesignFrames, ConfigsCheckBoxLiesInsideFrame1)
{
    SharedStorage storage;
    Config dialog(storage);
    dialog.show();
    auto *frame = dialog.findChild<DesignFrame *>("Frame1");
    ASSERT_NE(frame, nullptr);
    expectLineThroughCaption(*frame);
    EXPECT_GT(dialog.findChild<QCheckBox *>("chkReplace")->geometry().top(), frame->lineY());
}

}  // namespace
