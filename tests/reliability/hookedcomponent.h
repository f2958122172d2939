// The real host component with a hook after the request calls that move
// rows: the fault tests stop a server or kill the program there, in the
// middle of a transfer.
#pragma once

#include "hostcomponent.h"

#include <QStringList>

#include <functional>
#include <memory>

class HookedComponent : public keldor::AutomationComponent {
public:
    enum class Call { Fetch, GetData, SetParameterData, Execute };
    // Called when the call has returned; times counts that call from 1.
    using Hook = std::function<void(Call call, int times)>;

    // The host's error list that keeps each message it hands out whole,
    // where a box shows its first 100 characters.
    class KeptErrorList : public keldor::HostErrorList {
    public:
        int32_t GetMessage(int32_t &slot, QString &text) override
        {
            const int32_t code = HostErrorList::GetMessage(slot, text);
            if (code == 0)
                given << text;
            return code;
        }

        QStringList given;
    };

    Hook hook;
    std::shared_ptr<KeptErrorList> errors;  // the last one handed out

    std::shared_ptr<keldor::ErrorList> newErrorList() override
    {
        return errors = std::make_shared<KeptErrorList>();
    }
    std::shared_ptr<keldor::Connection> newConnection() override { return host_.newConnection(); }
    std::shared_ptr<keldor::Request> newRequest() override;
    std::shared_ptr<keldor::DataFormat> newDataFormat() override { return host_.newDataFormat(); }
    std::shared_ptr<keldor::Catalog> newCatalog() override { return host_.newCatalog(); }
    std::shared_ptr<keldor::SqlCa> newSqlCa() override { return host_.newSqlCa(); }
    std::shared_ptr<keldor::ParameterFormat> newParameterFormat() override
    {
        return host_.newParameterFormat();
    }
    std::shared_ptr<keldor::FileMaintenance> newFileMaintenance() override
    {
        return host_.newFileMaintenance();
    }

private:
    keldor::HostComponent host_;
};
