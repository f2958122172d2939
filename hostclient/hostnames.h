// The names a host system's catalog holds, for completing LIBRARY.FILE texts
// in the window: read on a session of their own, apart from any transfer.
#pragma once

#include <QString>
#include <QStringList>

namespace keldor {

// With library empty the libraries of the configured system systemName,
// else the files of that library; false when the system is not configured,
// cannot be reached or fails the look-up. Safe on any thread: it touches
// nothing a transfer holds, and makes nothing (a sample host not yet made
// lists nothing). It asks no password: a system that needs one beyond
// what the PC holds lists nothing.
bool listHostNames(const QString &systemName, const QString &library, QStringList &names);

// Makes what the configured system needs before its first session (the
// embedded sample host), as Connection.Open does; on the window's thread, so
// that it never runs beside a transfer. false when it cannot.
bool prepareHostSystem(const QString &systemName);

}  // namespace keldor
