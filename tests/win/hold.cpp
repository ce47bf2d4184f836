// A second Windows process that holds a file open as the board would: with
// "shared" it reads and lets others read, with "exclusive" it reads and
// writes and lets nobody in. It writes one byte to standard output once the
// file is held and lets it go at the first byte or end of standard input.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    bool exclusive = std::wcscmp(argv[1], L"exclusive") == 0;
    HANDLE h = ::CreateFileW(argv[2], exclusive ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                             exclusive ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    DWORD n = 0;
    char c = '1';
    if (!::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), &c, 1, &n, nullptr) || n != 1) return 1;
    ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr);
    ::CloseHandle(h);
    return 0;
}
