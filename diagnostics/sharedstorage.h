// The program's shared storage: the eight transfer object references and
// the one-shot replace option, and the main window's message members.
#pragma once

#include "automation.h"

#include <QString>

#include <functional>
#include <memory>

class Desktop;

struct SharedStorage {
    // In storage order.
    std::shared_ptr<keldor::ErrorList> errors;
    std::shared_ptr<keldor::Connection> connection;
    std::shared_ptr<keldor::Request> request;
    std::shared_ptr<keldor::DataFormat> format;
    std::shared_ptr<keldor::Catalog> catalog;
    std::shared_ptr<keldor::SqlCa> sqlca;
    std::shared_ptr<keldor::ParameterFormat> paramFormat;
    std::shared_ptr<keldor::FileMaintenance> maintenance;

    bool ReplaceExisting = false;
};

// msgTitle and msgStyle of the main window: set by the routine about to
// show a box, kept between routines.
struct MessageMembers {
    QString msgTitle;
    int msgStyle = 0;
};

// What a transfer or a diagnostics routine works with.
struct TransferContext {
    Desktop &desktop;
    keldor::AutomationComponent &component;
    SharedStorage &storage;
    MessageMembers &messages;
};

// The four inputs of a transfer, read from the main window when it starts.
struct TransferInputs {
    int16_t selectedIndex = -1;
    std::function<QString(int32_t)> systemName;  // asked only when selectedIndex != -1
    QString hostFileText;
    QString pcFilePath;
};
