// Texts on Windows: DOS texts are bytes in the OEM code page (the one DOS
// programs see); the rehearsal keeps host paths whole in UTF-8.
#include "platform/win/internal.h"

namespace dos::win {

// The first call only measures and the second fills. The length is passed explicitly, so the view
// needs no NUL at its end and the result counts none.
std::wstring widen(std::string_view s) {
    // The host call fails on a length of 0, so an empty text is answered here.
    if (s.empty()) return {};
    int n = ::MultiByteToWideChar(CP_OEMCP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_OEMCP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// Lossy: a character outside the OEM code page becomes a near match or the default character, and
// the caller isn't told.
std::string narrow(std::wstring_view w) {
    if (w.empty()) return {};
    int n = ::WideCharToMultiByte(CP_OEMCP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                                  nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_OEMCP, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string utf8(std::wstring_view w) {
    if (w.empty()) return {};
    int n =
        ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Without MB_ERR_INVALID_CHARS, malformed bytes become U+FFFD instead of failing the call.
std::wstring from_utf8(std::string_view s) {
    if (s.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

}  // namespace dos::win
