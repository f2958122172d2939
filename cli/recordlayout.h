// The record layout of a download's PC lines: where each field of the host
// file stands in a line, as the download writes it, so that another program
// can read the PC file without guessing.
#pragma once

#include "diagnostics.h"
#include "sharedstorage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct LayoutField {
    QString name;
    int16_t type = 0;    // the host client's type code
    QString hostType;    // as the client describes the field, such as "PACKED(9,2)"
    int32_t start = 0;   // first column, from 1; 0 for a field the lines leave out
    int32_t length = 0;  // characters in the line
    int16_t scale = 0;
};

struct RecordLayout {
    QString hostFile;
    std::vector<LayoutField> fields;
    // Characters of a line before its CR LF.
    int32_t lineLength() const;

    QByteArray toText() const;
    QByteArray toJson() const;
};

class RecordLayoutQuery {
public:
    RecordLayoutQuery(TransferContext &context, Diagnostics &diagnostics)
        : context_(context), diagnostics_(diagnostics)
    {}

    // Describes the download's statement on the host file; false after its
    // failure boxes.
    bool Describe(const QString &systemName, const QString &hostFileText, RecordLayout &layout);

private:
    TransferContext &context_;
    Diagnostics &diagnostics_;
};
