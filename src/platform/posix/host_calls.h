// Every call that the POSIX host layer makes into the host goes through one
// table. A test may swap any entry (a kernel that refuses OFD locks or
// renameat2, a clock that does not sleep, reads that come a few bytes at a
// time), and any entry can be made to fail at its Nth call with a chosen
// errno by one generic wrapper, which the failure seams of dos.h use.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>

namespace dos::host {

// The table the rooms call through: one member per entry of the list.
struct Calls {
#define DOS_HOST_CALL(result, name, params, args, failed, host_fn) result(*name) params;
#include "platform/posix/host_calls.def"
};

// One name per counted entry, for the fault wrapper; `alloc` is the layer's
// own allocation check (no host call), counted the same way.
enum class Call {
#define DOS_HOST_CALL(result, name, params, args, failed, host_fn) name,
#define DOS_HOST_CALL_AS(result, name, params, args, failed, host_fn, as)
#define DOS_HOST_STEP(name) name,
#include "platform/posix/host_calls.def"
    count_
};

// The table the layer calls through, and the host's own entries.
Calls& calls();
const Calls& host_calls();
// Every entry back to the host's own, every count and failure cleared.
void reset();

// The generic wrapper: the `nth` call of `c` (counted since the last reset,
// 0 for never) fails with `err` without reaching the entry.
void fail_nth(Call c, long nth, int err);
long count(Call c);
// Counts one call of `c`; true (errno set) when it is the one to fail.
bool hit(Call c);
// The calls counted so far, every entry together and never cleared: two
// equal readings have no call between them.
long sequence();
// The entry's name, as the fault switches of the test build spell it.
const char* name(Call c);

}  // namespace dos::host

// The calls as the rooms make them: counted, failed when asked, then the
// table's entry.
namespace dos::sys {

#define DOS_HOST_DEFAULT(value) = value
#define DOS_HOST_CALL_AS(result, name, params, args, failed, host_fn, as) \
    inline result name params {                                           \
        if (::dos::host::hit(::dos::host::Call::as)) return failed;       \
        return ::dos::host::calls().name args;                            \
    }
#define DOS_HOST_CALL(result, name, params, args, failed, host_fn) \
    DOS_HOST_CALL_AS(result, name, params, args, failed, host_fn, name)
#include "platform/posix/host_calls.def"

}  // namespace dos::sys
