// What the input stream and its openers do on every host: lines and bytes
// out of the buffer that each host's fill() refills.
#include <algorithm>
#include <cstring>

#include "platform/dos.h"

namespace dos {

int InStream::getc() {
    if (pos_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_++]);
}

// As getc() byte by byte, but a buffer's worth at a time: the readers take
// every line of files of many megabytes through here. The stream reads on
// (and may see its end) only when the line needs more bytes.
std::size_t InStream::gets(char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got + 1 < n) {
        if (pos_ == len_ && !fill()) break;
        const char* start = buf_ + pos_;
        std::size_t want = std::min(len_ - pos_, n - 1 - got);
        const void* lf = std::memchr(start, '\n', want);
        std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : want;
        std::memcpy(buf + got, start, take);
        got += take;
        pos_ += take;
        if (lf) break;
    }
    if (n) buf[got] = '\0';
    return got;
}

std::unique_ptr<InStream> fdopen_read(int handle) {
    if (!alloc_ok(sizeof(InStream))) return nullptr;
    return std::make_unique<InStream>(handle);
}

std::unique_ptr<InStream> fopen_read(std::string_view dos_path) {
    int fd = dos::open(dos_path, OPEN_READ);
    if (fd < 0) return nullptr;
    auto s = fdopen_read(fd);
    if (!s) dos::close(fd);
    return s;
}

}  // namespace dos
