// The transfer rig.
#include "transferrig.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

// Drives Download and Upload as a user's click would, with the inputs filled in beforehand and the
// system name fixed to TEST. Every box lands in the shared call log, from which prompts, succeeded
// and shown work out the outcome.
TransferRig::TransferRig(const QString &folder, const QByteArray &section)
    : systems_(QDir(folder).filePath(QStringLiteral("systems.conf")))
{
    systems_.writeTest(section);
    inputs_.selectedIndex = 0;
    inputs_.systemName = [](int32_t) { return QStringLiteral("TEST"); };
}

void TransferRig::begin(const QString &hostFile, const QString &pcFile)
{
    // Without this, succeeded() could answer for an earlier transfer.
    log_->calls.clear();
    inputs_.hostFileText = hostFile;
    inputs_.pcFilePath = pcFile;
}

void TransferRig::download(const QString &hostFile, const QString &pcFile)
{
    begin(hostFile, pcFile);
    Download(context_, diagnostics_).Download_Click(inputs_);
}

void TransferRig::upload(const QString &hostFile, const QString &pcFile, bool replace)
{
    begin(hostFile, pcFile);
    // storage_ outlives each transfer, so the choice is set anew for every upload.
    storage_.ReplaceExisting = replace;
    Upload(context_, diagnostics_).Upload_Click(inputs_);
}

QStringList TransferRig::prompts() const
{
    // As the recording desktop logs a box: MsgBox "prompt" style "title"
    static const QRegularExpression box(QStringLiteral("^MsgBox \"(.*)\" -?[0-9]+ \"[^\"]*\"$"),
                                        QRegularExpression::DotMatchesEverythingOption);
    QStringList prompts;
    for (const QString &call : log_->only({QStringLiteral("MsgBox ")})) {
        // The greedy match keeps quotes within a prompt: MsgBox "a "b" c" 64 "T" yields a "b" c.
        const QRegularExpressionMatch match = box.match(call);
        // A call of another shape is kept whole rather than lost.
        prompts << (match.hasMatch() ? match.captured(1) : call);
    }
    return prompts;
}

bool TransferRig::succeeded() const
{
    const QStringList shown = prompts();
    // Only the last box decides; a transfer that showed none has not succeeded.
    return !shown.isEmpty()
           && (shown.last().startsWith(QStringLiteral("Successfully Downloaded "))
               || shown.last() == QStringLiteral("Upload completed Successfully!"));
}

std::string TransferRig::shown() const
{
    return prompts().join(u'\n').toStdString();
}
