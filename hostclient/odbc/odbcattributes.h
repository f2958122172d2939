// The KEY=VALUE;... attributes of an ODBC connection text, where a value in
// braces may hold ";" and "}}" stands for "}".
#pragma once

#include <QString>

#include <functional>

namespace keldor {

enum class OdbcAttributesEnd { All, Stopped, OpenBrace };

// Calls visit with each attribute's key and value (trimmed, braces undone),
// in order, until it returns false: Stopped. OpenBrace for a value in braces
// that does not end, the attributes before it visited.
OdbcAttributesEnd visitOdbcAttributes(
    const QString &text, const std::function<bool(const QString &key, const QString &value)> &visit);

}  // namespace keldor
