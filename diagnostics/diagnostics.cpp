// The report of a failed host step: the messages of the error list, the SQL
// communication area, and the release of the transfer objects.
#include "diagnostics.h"

#include "desktop.h"

#include <algorithm>
#include <vector>

namespace {
constexpr qsizetype kMessageWidth = 100;
constexpr qsizetype kDesignedSlots = 6;

QString messageField(const QString &text)
{
    // The last argument also cuts: 3 characters gain 97 blanks, 130 lose 30.
    return text.leftJustified(kMessageWidth, u' ', true);
}
}  // namespace

void Diagnostics::DisplayErrors()
{
    MessageMembers &messages = context_.messages;
    messages.msgTitle = QLatin1String(keldor::kAutomationTitle);
    if (keldor::ErrorList *errors = context_.storage.errors.get()) {
        const int32_t n = errors->Count();
        // Six slots serve five messages; a longer list gets a slot for every
        // message so that none goes unshown.
        std::vector<int32_t> slotTable(std::size_t(std::max<qsizetype>(kDesignedSlots, qsizetype(n) + 1)), 0);
        const bool whole = context_.desktop.ShowsWholeMessages();
        QString field = messageField(QString());
        // Messages count from 1, so slot 0 stays unused: 5 messages fit the six slots, 8 need 9.
        // Each text starts as the preceding field, which stays in the box wherever GetMessage
        // leaves it unchanged.
        for (int32_t i = 1; i <= n; ++i) {
            QString text = field;
            errors->GetMessage(slotTable[std::size_t(i)], text);
            field = whole ? text : messageField(text);
            context_.desktop.MsgBox(field, MsgStyle::Critical, messages.msgTitle);
        }
    }
    // Runs without an error list too, and only after the loop, whose plain pointer relies on
    // storage.errors. The SQLCA goes as well, so DisplaySQLCA shows nothing if called after this.
    ReleaseObjects();
}

void Diagnostics::DisplaySQLCA()
{
    MessageMembers &messages = context_.messages;
    // Title and style change even when no box follows. TerminalDesktop counts this Information box
    // as a failure by its title alone.
    messages.msgTitle = sqlcaTitle();
    messages.msgStyle = MsgStyle::Information;
    keldor::SqlCa *sqlca = context_.storage.sqlca.get();
    if (!sqlca)
        return;
    const int32_t sqlCode = sqlca->SqlCode();
    if (sqlCode == 0)
        return;
    QString prompt = QStringLiteral("SQLCode ") + QString::number(sqlCode);
    prompt += QStringLiteral(" Module ") + sqlca->Module();
    prompt += QStringLiteral(" SQLSTATE ") + sqlca->SqlState();
    prompt += QStringLiteral(" SQLerrml ") + QString::number(sqlca->SqlErrml());
    prompt += QStringLiteral(" Six digit SQLERRD ");
    for (int index = 1; index <= 6; ++index) {
        // Hyphens only separate the values, so a negative one shows two: 0--1-0-0-0-0.
        if (index > 1)
            prompt += u'-';
        prompt += QString::number(sqlca->SqlErrd(index));
    }
    context_.desktop.MsgBox(prompt, messages.msgStyle, messages.msgTitle);
}

void Diagnostics::ReleaseObjects()
{
    // Resetting an empty reference does nothing, so repeated calls are harmless; ReplaceExisting
    // keeps its value.
    SharedStorage &storage = context_.storage;
    storage.errors.reset();
    storage.connection.reset();
    storage.request.reset();
    storage.format.reset();
    storage.catalog.reset();
    storage.sqlca.reset();
    storage.paramFormat.reset();
    storage.maintenance.reset();
}
