// The ErrorList and SqlCa of the host component: where a call's outcome is read.
#include "hostcomponent.h"
#include "hoststate.h"

namespace keldor {

namespace {

// Collects messages until Setup clears them, hands them out in order through GetMessage, and lets
// the caller read the SqlCaState that reports write to.
constexpr int32_t kNoMoreMessages = 100;

}  // namespace

int32_t HostErrorList::Setup()
{
    messages_.clear();
    next_ = 0;
    return 0;
}

int32_t HostErrorList::Count()
{
    return int32_t(messages_.size());
}

// With two messages the third call returns 100 and leaves text alone; one added later is given
// next.
int32_t HostErrorList::GetMessage(int32_t &, QString &text)
{
    if (next_ >= messages_.size())
        return kNoMoreMessages;
    text = messages_[next_++];
    return 0;
}

void HostErrorList::add(const QString &message)
{
    messages_ << message;
}

HostSqlCa::HostSqlCa() : state_(std::make_shared<SqlCaState>()) {}

int32_t HostSqlCa::SqlCode()
{
    return state_->sqlCode;
}

int16_t HostSqlCa::SqlErrml()
{
    return state_->errml;
}

QString HostSqlCa::Module()
{
    return state_->module ? QString::fromLatin1(state_->module) : QString();
}

QString HostSqlCa::SqlState()
{
    return state_->sqlState;
}

// Counts from 1: SqlErrd(3) reads errd[2], the row count. Other indexes give 0.
int32_t HostSqlCa::SqlErrd(int index)
{
    return index >= 1 && index <= 6 ? state_->errd[index - 1] : 0;
}

}  // namespace keldor
