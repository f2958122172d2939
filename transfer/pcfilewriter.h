// The PC file of a download: bytes written as they are through a large
// buffer, every failure of the system kept with its reason.
#pragma once

#include <QString>

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

class PcFileWriter {
public:
    PcFileWriter() = default;
    ~PcFileWriter();
    PcFileWriter(const PcFileWriter &) = delete;
    PcFileWriter &operator=(const PcFileWriter &) = delete;

    // Creates the file, replacing one of that path; false when it cannot or
    // it is neither a regular file nor a character device.
    bool create(const QString &path);
    // Writes to fd, which it then owns, named name in messages.
    void adopt(int fd, const QString &name);
    // After a failure further writes are dropped: failed() tells.
    void write(std::string_view bytes)
    {
        // An empty slice may have no data pointer, which memcpy must not get.
        if (bytes.empty())
            return;
        if (bytes.size() > buffer_.size() - used_ && !flush())
            return;
        if (bytes.size() > buffer_.size()) {
            writeThrough(bytes);
            return;
        }
        std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    // Writes what is buffered and closes; false when anything was lost.
    bool close();

    bool failed() const { return error_ != 0; }
    // "Cannot write PC file PATH: REASON"
    QString errorText() const;

private:
    bool flush();
    void writeThrough(std::string_view bytes);

    QString path_;
    int fd_ = -1;
    int error_ = 0;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};
