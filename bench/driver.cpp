// tarnwell-bench: runs one real download or upload without a window, over
// the host systems of $KELDOR_SYSTEMS, answering every box as a user who
// goes ahead would. Prints the boxes and then its own wall time and peak
// resident memory on stderr; exits 1 unless the transfer ended with its
// success box and showed no failure.
//
//   tarnwell-bench download SYSTEM LIB.FILE [PCFILE]     no PC file: to the grid
//   tarnwell-bench upload SYSTEM LIB.FILE PCFILE [--replace]
#include "download.h"
#include "headlessdesktop.h"
#include "hostcomponent.h"
#include "upload.h"

#include <QCoreApplication>
#include <QStringList>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: tarnwell-bench download SYSTEM LIB.FILE [PCFILE]\n"
                         "       tarnwell-bench upload SYSTEM LIB.FILE PCFILE [--replace]\n");
    return 2;
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

}  // namespace

int main(int argc, char **argv)
{
    // As the command line runs a transfer: no window, no platform plugin.
    QCoreApplication app(argc, argv);

    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool download =
        args.value(0) == QLatin1String("download") && (args.size() == 3 || args.size() == 4);
    const bool upload = args.value(0) == QLatin1String("upload")
                        && (args.size() == 4 || (args.size() == 5 && args[4] == QLatin1String("--replace")));
    if (!download && !upload)
        return usage();

    HeadlessDesktop desktop;
    keldor::HostComponent component;
    SharedStorage storage;
    storage.ReplaceExisting = upload && args.size() == 5;
    MessageMembers messages;
    TransferContext context{desktop, component, storage, messages};
    Diagnostics diagnostics(context);

    const QString systemName = args[1];
    TransferInputs inputs;
    inputs.selectedIndex = 0;
    inputs.systemName = [systemName](int32_t) { return systemName; };
    inputs.hostFileText = args[2];
    inputs.pcFilePath = args.value(3);

    const auto start = std::chrono::steady_clock::now();
    if (download)
        Download(context, diagnostics).Download_Click(inputs);
    else
        Upload(context, diagnostics).Upload_Click(inputs);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    std::fprintf(stderr, "tarnwell-bench: seconds=%.3f peak_rss_mb=%.1f", elapsed.count(), peakRssMb());
    if (download && inputs.pcFilePath.isEmpty())
        std::fprintf(stderr, " grid_rows=%d", desktop.grid().Rows() - desktop.grid().FixedRows());
    std::fprintf(stderr, "\n");

    const bool succeeded =
        desktop.lastStyle() == MsgStyle::Information
        && (download ? desktop.lastPrompt().startsWith(QLatin1String("Successfully Downloaded "))
                     : desktop.lastPrompt() == QLatin1String("Upload completed Successfully!"));
    return succeeded && desktop.failures() == 0 ? 0 : 1;
}
