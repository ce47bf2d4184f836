// The fault wrapper's bookkeeping for a host's table of calls, the same on
// every host: each entry's calls counted since the last reset, and the one
// call of an entry that is to fail with a chosen error. Internal to the
// host layers (posix/host_calls.cpp, win/host_calls.cpp).
#pragma once

#include <array>
#include <cstddef>

namespace dos::host {

// `Call` is the host's enum of entries (ending in count_), `Error` its
// kind of error (errno, a Windows error code).
template <class Call, class Error>
class CallFaults {
public:
    void reset() {
        count_.fill(0);
        fail_at_.fill(0);
        error_.fill(Error{});
    }
    // The `nth` call of `c` (0: none) fails with `error`.
    void fail_nth(Call c, long nth, Error error) {
        fail_at_[at(c)] = nth;
        error_[at(c)] = error;
    }
    long count(Call c) const { return count_[at(c)]; }
    // Every call counted so far, never cleared.
    long sequence() const { return sequence_; }
    // Counts one call of `c`; true, with its error, when it is the one to fail.
    bool hit(Call c, Error& error) {
        std::size_t i = at(c);
        ++sequence_;
        ++count_[i];
        if (fail_at_[i] == 0 || count_[i] != fail_at_[i]) return false;
        error = error_[i];
        return true;
    }

private:
    static constexpr std::size_t kCalls = static_cast<std::size_t>(Call::count_);
    static std::size_t at(Call c) { return static_cast<std::size_t>(c); }
    std::array<long, kCalls> count_{};
    std::array<long, kCalls> fail_at_{};
    std::array<Error, kCalls> error_{};
    long sequence_ = 0;
};

}  // namespace dos::host
