// The buffer of a password, wiped after use.
#include "secret.h"

#include <cstring>

namespace keldor {

void wipeBytes(void *data, std::size_t size)
{
    if (data && size > 0)
        ::explicit_bzero(data, size);
}

void Secret::assign(const char *text, std::size_t size)
{
    wipe();
    data_ = new char[size + 1];
    std::memcpy(data_, text, size);
    data_[size] = '\0';
    size_ = size;
}

void Secret::wipe()
{
    if (!data_)
        return;
    wipeBytes(data_, size_);
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
}

}  // namespace keldor
