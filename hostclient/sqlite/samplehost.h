// The library SAMPLE of the embedded default host: a few files with
// character, date and packed fields, made on first use.
#pragma once

#include <QString>

namespace keldor {

// Makes dir/SAMPLE.db (and dir) unless it is there. It is written whole
// into a temporary file and then renamed, so it is never seen half made.
// false with error set when it cannot be made.
bool ensureSampleHost(const QString &dir, QString &error);

}  // namespace keldor
