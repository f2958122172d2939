// The desktop as the transfers and the diagnostics reach it: modal message
// boxes, the beep, the mouse pointer and the results window. The program
// uses QtDesktop; tests use a recording double.
#pragma once

#include <QString>

#include <cstdint>

class Grid;

// Message box styles and answers, numbered as the Windows ones.
namespace MsgStyle {
constexpr int OkOnly = 0;
constexpr int Critical = 16;
constexpr int Information = 64;
constexpr int CriticalYesNoDefaultNo = 276;
}  // namespace MsgStyle
namespace MsgAnswer {
constexpr int Ok = 1;
constexpr int Yes = 6;
constexpr int No = 7;
}  // namespace MsgAnswer

// The title of a box that names none of its own.
inline const QString kApplicationTitle = QStringLiteral("Tarnwell 2.0");

// What an upload's Yes will do, for a desktop whose question says it plainly.
struct UploadPlan {
    bool replace = false;  // the member is emptied first
    QString member;        // as the host's catalog names it
    QString hostFile;      // LIBRARY.FILE
    QString system;
    QString pcFilePath;
};

// How much of a running transfer's whole is done: done of total, in bytes
// of the PC file read (an upload) or rows (a download).
struct ProgressShare {
    qint64 done = 0;
    qint64 total = 0;        // 0 or less: not known
    bool estimated = false;  // total is the host's estimate of the rows
};

class Desktop {
public:
    enum class Pointer { Normal, Hourglass };

    virtual ~Desktop() = default;
    // Shows a modal box and returns the answer. An empty title shows
    // kApplicationTitle.
    virtual int MsgBox(const QString &prompt, int style, const QString &title = QString()) = 0;
    virtual void Beep() = 0;
    virtual void SetPointer(Pointer pointer) = 0;
    // The grid of the results window; loads the window, hidden, when it is
    // not loaded yet.
    virtual Grid &ResultsGrid() = 0;
    // Shows the results window, not modal, without owner.
    virtual void ShowResults() = 0;
    // How many rows a running transfer has moved so far, so that a long one
    // does not look frozen. A desktop may show it; the next normal pointer
    // ends it.
    virtual void ShowProgress(qint64 rows) { Q_UNUSED(rows); }
    // The same with the share of the whole that is done, where it is known;
    // a desktop that shows no share shows the rows.
    virtual void ShowProgressShare(qint64 rows, const ProgressShare &share)
    {
        Q_UNUSED(share);
        ShowProgress(rows);
    }
    // Told just before the upload's Yes/No box. The window's box has its
    // own text and shows nothing of it.
    virtual void PlanUpload(const UploadPlan &plan) { Q_UNUSED(plan); }
    // Whether the user asked a running transfer to stop; the transfers ask at
    // every block or row. The window never does.
    virtual bool StopRequested() { return false; }
    // Whether a box shows a message whole; the window's boxes show it in a
    // field of 100 characters, cut or padded.
    virtual bool ShowsWholeMessages() const { return false; }
};
