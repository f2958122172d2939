// The hooked request: every call goes to the host's request unchanged.
#include "hookedcomponent.h"

#include <map>

using namespace keldor;

namespace {

// Wraps a request of the host, passing arguments and return codes through untouched. Fetch,
// GetData, SetParameterData and Execute also go through after(), which counts the call and then
// runs the component's hook. Counts belong to one request object, so a new request starts again at
// 1. The hook is held by reference, so setting or clearing it on the component also affects
// requests already made, and the component must outlive them.
class HookedRequest : public Request {
public:
    HookedRequest(std::shared_ptr<Request> inner, const HookedComponent::Hook &hook)
        : inner_(std::move(inner)), hook_(hook)
    {}

    int32_t Create(Connection &connection, DataFormat &format, ErrorList &errors) override
    {
        return inner_->Create(connection, format, errors);
    }
    int32_t SetSqlca(SqlCa &sqlca, ErrorList &errors) override { return inner_->SetSqlca(sqlca, errors); }
    int32_t SetParameterFormat(ParameterFormat &format, ErrorList &errors) override
    {
        return inner_->SetParameterFormat(format, errors);
    }
    int32_t PrepareQuery(const QString &statement, QString &sql, ErrorList &errors) override
    {
        return inner_->PrepareQuery(statement, sql, errors);
    }
    int32_t PrepareStatement(const QString &statement, QString &sql, ErrorList &errors) override
    {
        return inner_->PrepareStatement(statement, sql, errors);
    }
    int32_t OpenCursor(const QString &statement, const QString &cursor, int16_t blockRows,
                       ErrorList &errors) override
    {
        return inner_->OpenCursor(statement, cursor, blockRows, errors);
    }
    int32_t Describe(ErrorList &errors) override { return inner_->Describe(errors); }
    int32_t Fetch(const QString &cursor, ErrorList &errors) override
    {
        return after(HookedComponent::Call::Fetch, inner_->Fetch(cursor, errors));
    }
    int32_t DataLength() override { return inner_->DataLength(); }
    int32_t GetData(QByteArray &buffer, int32_t &length, std::vector<int16_t> &table, int32_t &count,
                    ErrorList &errors) override
    {
        return after(HookedComponent::Call::GetData, inner_->GetData(buffer, length, table, count, errors));
    }
    int32_t DescribeParameters(const QString &statement, ErrorList &errors) override
    {
        return inner_->DescribeParameters(statement, errors);
    }
    int32_t SetParameterData(QByteArray &row, std::vector<int16_t> &table, ErrorList &errors) override
    {
        return after(HookedComponent::Call::SetParameterData, inner_->SetParameterData(row, table, errors));
    }
    int32_t Execute(const QString &statement, ErrorList &errors) override
    {
        // The inner call is an argument, so it has finished before after() starts: a hook that
        // kills at times == 500 acts once the 500th Execute has returned, but before the caller
        // sees its code.
        return after(HookedComponent::Call::Execute, inner_->Execute(statement, errors));
    }
    int32_t CloseRequest(ErrorList &errors) override { return inner_->CloseRequest(errors); }

private:
    int32_t after(HookedComponent::Call call, int32_t code)
    {
        // A missing map entry starts at 0, so the first call counts as 1; calls made while no hook
        // is set count too.
        const int times = ++times_[call];
        // Calling an empty std::function throws, and tests reset the hook to nullptr.
        if (hook_)
            hook_(call, times);
        return code;
    }

    std::shared_ptr<Request> inner_;
    const HookedComponent::Hook &hook_;
    std::map<HookedComponent::Call, int> times_;
};

}  // namespace

std::shared_ptr<Request> HookedComponent::newRequest()
{
    // Passes the member itself, not a copy, so the reference kept by the request stays bound to
    // it.
    return std::make_shared<HookedRequest>(host_.newRequest(), hook);
}
