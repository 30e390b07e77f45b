#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nxo/nxo_export.h>

namespace nxo::str {

// printf into a std::string of any length.
NXO_API std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
NXO_API std::string FormatV(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Copies src into the fixed field dst of cap bytes: cut to cap - 1 bytes and always terminated.
// Returns the bytes copied (without the terminator); 0 and no write when dst is null or cap is 0.
NXO_API size_t SafeCopy(char* dst, size_t cap, std::string_view src);
// As SafeCopy, from a C string that may be null (treated as empty).
NXO_API size_t SafeCopy(char* dst, size_t cap, const char* src);

// Removes ASCII white space (space, \t, \r, \n, \v, \f) at both ends.
NXO_API std::string_view Trim(std::string_view s);
// Splits at every sep; keeps empty fields ("a,,b" -> "a", "", "b"; "" -> one empty field).
NXO_API std::vector<std::string> Split(std::string_view s, char sep);
// ASCII case-insensitive comparison; other bytes compare exactly.
NXO_API bool IEquals(std::string_view a, std::string_view b);
NXO_API std::string ToLower(std::string_view s);
NXO_API std::string ToUpper(std::string_view s);

}  // namespace nxo::str
