// The report of a failed host step and the release of the transfer objects.
#pragma once

#include "sharedstorage.h"

// The title of the box DisplaySQLCA shows.
inline QString sqlcaTitle()
{
    return QLatin1String(keldor::kAutomationTitle) + QStringLiteral(" - SQLCA information");
}

class Diagnostics {
public:
    explicit Diagnostics(TransferContext &context) : context_(context) {}

    // One box per message of errors, then ReleaseObjects.
    void DisplayErrors();
    // One box with the SQL communication area, only when SqlCode is not 0.
    void DisplaySQLCA();
    // Empties the eight transfer object references in storage order.
    void ReleaseObjects();

private:
    TransferContext &context_;
};
