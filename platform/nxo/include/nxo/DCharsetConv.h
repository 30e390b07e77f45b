#pragma once
#include <string>
#include <string_view>

#include <nxo/nxo_export.h>

namespace nxo {

// Conversion between UTF-8 and the GBK code page the system's texts use. Thread-safe.
class NXO_API DCharsetConv {
public:
    // Best effort: a byte sequence that is invalid or has no counterpart becomes '?'.
    static std::string Utf8ToGbk(std::string_view in);
    static std::string GbkToUtf8(std::string_view in);
    // Strict form between any two iconv charset names: false (out cleared) on the first invalid
    // or unconvertible sequence, or an unknown charset.
    static bool Convert(const char* fromCode, const char* toCode, std::string_view in, std::string& out);
};

}  // namespace nxo
