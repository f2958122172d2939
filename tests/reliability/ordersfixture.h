// Base of the fault test fixtures: a host system TEST whose library SHOP
// holds the file ORDERS (ID CHAR(6), AMOUNT DECIMAL(7,2), DAY DATE), the
// transfers run on it, and what the host and the PC files hold.
#pragma once

#include "transferrig.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class OrdersFixture : public ::testing::Test {
public:
    static constexpr int kLineLength = 25;  // ID 6, AMOUNT 9, DAY 10

protected:
    // Once ORDERS is made: the rig on TEST, given the lines of its section,
    // and what the member holds in before.
    void startTransfers(const QByteArray &section);

    // What the member holds: the lines a download of SHOP.ORDERS writes.
    QByteArray hostRows();
    // PC file lines of count rows the host does not hold yet.
    static QByteArray newRows(int count);

    QString path(const QString &name) const { return tmp.filePath(name); }
    QString pcFile(const QString &name, const QByteArray &bytes);
    static QByteArray contents(const QString &path);

    QTemporaryDir tmp;
    std::unique_ptr<TransferRig> rig;
    QByteArray before;

private:
    QByteArray section_;
};
