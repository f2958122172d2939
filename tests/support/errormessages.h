// The messages of a host component's error list, in order.
#pragma once

#include "automation.h"

#include <QStringList>

inline QStringList messagesOf(keldor::ErrorList &errors)
{
    QStringList messages;
    int32_t slot = 0;
    QString text;
    while (errors.GetMessage(slot, text) == 0)
        messages << text;
    return messages;
}
