// Every call whose failure the Windows host layer answers goes through one
// table, as on POSIX. A test may swap any entry (a volume that cannot flush,
// a rename that the host refuses, a handle whose place cannot be told), and
// any entry can be made to fail at its Nth call with a chosen Windows error
// by one generic wrapper.
#pragma once

#include <windows.h>

#include <string>

namespace dos::host {

// The table the rooms call through: one member per entry of the list.
struct Calls {
#define DOS_HOST_CALL(result, name, params, args, failed, host_fn) result(*name) params;
#include "platform/win/host_calls.def"
};

// One name per entry, for the fault wrapper.
enum class Call {
#define DOS_HOST_CALL(result, name, params, args, failed, host_fn) name,
#include "platform/win/host_calls.def"
    count_
};

// The table the layer calls through, and the host's own entries.
Calls& calls();
const Calls& host_calls();
// Every entry back to the host's own, every count and failure cleared
// (reset_seams() does it too).
void reset();

// The generic wrapper: the `nth` call of `c` (counted since the last reset,
// 0 for never) fails with the Windows error `err` without reaching the entry.
void fail_nth(Call c, long nth, DWORD err);
long count(Call c);
// Counts one call of `c`; true (the last error set) when it is the one to fail.
bool hit(Call c);
// The entry's name, as the fault switches of the test build spell it.
const char* name(Call c);

}  // namespace dos::host

// The calls as the rooms make them: counted, failed when asked, then the
// table's entry.
namespace dos::sys {

#define DOS_HOST_CALL(result, name, params, args, failed, host_fn)    \
    inline result name params {                                       \
        if (::dos::host::hit(::dos::host::Call::name)) return failed; \
        return ::dos::host::calls().name args;                        \
    }
#include "platform/win/host_calls.def"

}  // namespace dos::sys
