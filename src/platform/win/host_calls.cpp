// The table of host calls of the Windows layer and its fault wrapper.
#include "platform/win/host_calls.h"

#include <winternl.h>

#include <algorithm>
#include <vector>

#include "platform/call_faults.h"
#include "platform/win/internal.h"

namespace dos::host {

namespace {

// Sets the last error from an NTSTATUS, so that note_win_error() works after a native call too;
// the FALSE lets a BOOL function return the result directly.
BOOL nt_failed(NTSTATUS st) {
    ::SetLastError(::RtlNtStatusToDosError(st));
    return FALSE;
}

// Borrows the string's buffer, so `s` must outlive the result. Lengths are in bytes, without a
// terminator: 8 characters give 16.
UNICODE_STRING counted(const std::wstring& s) {
    UNICODE_STRING u;
    u.Buffer = const_cast<wchar_t*>(s.data());
    u.Length = u.MaximumLength = static_cast<USHORT>(s.size() * sizeof(wchar_t));
    return u;
}

// The calls that are no one Windows function.
HANDLE nt_create_in(HANDLE dir, const std::wstring& name, DWORD access) {
    UNICODE_STRING u = counted(name);
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &u, OBJ_CASE_INSENSITIVE, dir, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE h = nullptr;
    // FILE_CREATE fails on a name that exists, which open() answers by opening that file instead.
    // FILE_OPEN_REPARSE_POINT keeps a link from being followed, and the synchronous option needs
    // SYNCHRONIZE.
    NTSTATUS st = ::NtCreateFile(
        &h, access | SYNCHRONIZE, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL, 0, FILE_CREATE,
        FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (st < 0) {
        nt_failed(st);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

BOOL nt_rename_in(HANDLE h, HANDLE dir, const std::wstring& name) {
    std::vector<char> buf(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buf.data());
    // A name already taken in `dir` makes the rename fail rather than lose that file.
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = dir;
    info->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    IO_STATUS_BLOCK io;
    NTSTATUS st = ::NtSetInformationFile(h, &io, info, static_cast<ULONG>(buf.size()), FileRenameInformation);
    return st < 0 ? nt_failed(st) : TRUE;
}

BOOL basic_info_set(HANDLE h, DWORD attributes) {
    // The times stay zero, which tells Windows to leave them unchanged.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes;
    return ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
}

// The host's own entries: each the host's function with the same arguments.
#define DOS_HOST_CALL(result, name, params, args, failed, host_fn) \
    result host_##name params { return host_fn args; }
#include "platform/win/host_calls.def"

const Calls kHost = {
#define DOS_HOST_CALL(result, name, params, args, failed, host_fn) .name = host_##name,
#include "platform/win/host_calls.def"
};

// A copy, so that entries swapped through calls() leave kHost intact for reset() to restore.
Calls g_calls = kHost;

CallFaults<Call, DWORD> g_faults;

}  // namespace

Calls& calls() { return g_calls; }
const Calls& host_calls() { return kHost; }

void reset() {
    g_calls = kHost;
    g_faults.reset();
}

void fail_nth(Call c, long nth, DWORD err) { g_faults.fail_nth(c, nth, err); }
long count(Call c) { return g_faults.count(c); }

bool hit(Call c) {
    DWORD err = 0;
    // The last error is touched only when the call is to fail; the sys wrapper then returns its
    // failure value without reaching the entry.
    if (!g_faults.hit(c, err)) return false;
    ::SetLastError(err);
    return true;
}

// Indexed by the enum's value: both expand the same list, so their order agrees. `count_` has no
// name here and must not be passed.
const char* name(Call c) {
    static const char* const names[] = {
#define DOS_HOST_CALL(result, name, params, args, failed, host_fn) #name,
#include "platform/win/host_calls.def"
    };
    static_assert(sizeof names / sizeof names[0] == static_cast<std::size_t>(Call::count_),
                  "one name per entry");
    return names[static_cast<std::size_t>(c)];
}

}  // namespace dos::host
