// A password while one connection attempt needs it: a single buffer, never
// copied, wiped when it is replaced or goes.
#pragma once

#include <cstddef>

namespace keldor {

// Overwrites size bytes at data in a way the compiler may not leave out.
void wipeBytes(void *data, std::size_t size);

class Secret {
public:
    Secret() = default;
    ~Secret() { wipe(); }
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;

    // The text's size bytes from now on; the old text is wiped first.
    void assign(const char *text, std::size_t size);
    // NUL-terminated; "" when empty.
    const char *c_str() const { return data_ ? data_ : ""; }
    std::size_t size() const { return size_; }
    void wipe();

private:
    char *data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace keldor
