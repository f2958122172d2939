// The real Download and Upload against one host system, TEST, configured for
// the test in its own systems.conf, with a recording desktop.
#pragma once

#include "download.h"
#include "hookedcomponent.h"
#include "recordingdesktop.h"
#include "systemsfile.h"
#include "upload.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class TransferRig {
public:
    // section: the lines of TEST's section, such as "driver = sqlite\npath = DIR\n".
    TransferRig(const QString &folder, const QByteArray &section);
    TransferRig(const TransferRig &) = delete;
    TransferRig &operator=(const TransferRig &) = delete;

    void download(const QString &hostFile, const QString &pcFile);
    void upload(const QString &hostFile, const QString &pcFile, bool replace);

    // The prompts of the boxes of the last transfer, in order.
    QStringList prompts() const;
    bool succeeded() const;
    // Every box of the last transfer, one a line, for failure messages.
    std::string shown() const;

    HookedComponent component;

private:
    void begin(const QString &hostFile, const QString &pcFile);

    SystemsFile systems_;
    std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
    RecordingDesktop desktop_{log_};
    SharedStorage storage_;
    MessageMembers messages_;
    TransferContext context_{desktop_, component, storage_, messages_};
    Diagnostics diagnostics_{context_};
    TransferInputs inputs_;
};
