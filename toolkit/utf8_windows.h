// Windows speaks UTF-16; the API and this program speak UTF-8.
#pragma once

#include <string>

/// The UTF-8 form of a UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string utf8FromWide(const std::wstring& wide);

/// The UTF-16 form of a UTF-8 text.
std::wstring wideFromUtf8(const std::string& text);
