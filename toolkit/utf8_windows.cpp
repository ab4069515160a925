/*
 * Converts between UTF-8 and UTF-16 with two calls each way: the first only measures, the second
 * fills a string of that size. Empty input and a failed measurement both give an empty string.
 */
#include "toolkit/utf8_windows.h"

#include <windows.h>

std::string utf8FromWide(const std::wstring& wide) {
    if (wide.empty()) {
        return "";
    }
    // Passing the size instead of -1 keeps a terminating NUL out of the count and converts NULs
    // inside the text.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return "";
    }
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length,
                        nullptr, nullptr);
    return text;
}

std::wstring wideFromUtf8(const std::string& text) {
    if (text.empty()) {
        return L"";
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        return L"";
    }
    // Counted in UTF-16 units, so a character beyond U+FFFF takes two.
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}
