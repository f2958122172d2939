// HostComponent: makes the host client's automation objects.
#include "hostcomponent.h"

namespace keldor {

// Makes each automation object as a new instance behind its interface; the objects are tied
// together later, when one is passed to another, as a connection and a format are to
// Request.Create.
std::shared_ptr<ErrorList> HostComponent::newErrorList()
{
    return std::make_shared<HostErrorList>();
}

std::shared_ptr<Connection> HostComponent::newConnection()
{
    // Shares the prompt, which therefore lives as long as the last connection holding it.
    return std::make_shared<HostConnection>(prompt_);
}

std::shared_ptr<Request> HostComponent::newRequest()
{
    return std::make_shared<HostRequest>();
}

std::shared_ptr<DataFormat> HostComponent::newDataFormat()
{
    return std::make_shared<HostDataFormat>();
}

std::shared_ptr<Catalog> HostComponent::newCatalog()
{
    return std::make_shared<HostCatalog>();
}

std::shared_ptr<SqlCa> HostComponent::newSqlCa()
{
    return std::make_shared<HostSqlCa>();
}

std::shared_ptr<ParameterFormat> HostComponent::newParameterFormat()
{
    return std::make_shared<HostParameterFormat>();
}

std::shared_ptr<FileMaintenance> HostComponent::newFileMaintenance()
{
    return std::make_shared<HostFileMaintenance>();
}

}  // namespace keldor
