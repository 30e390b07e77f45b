/*
 * String helpers for printf-style formatting, bounded copying, trimming, splitting and ASCII case
 * handling. Case and whitespace checks ignore the locale, so bytes outside ASCII pass through
 * unchanged.
 */
#include <nxo/StrUtil.h>

#include <cstdio>
#include <cstring>

namespace nxo::str {

namespace {
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
}  // namespace

std::string FormatV(const char* fmt, va_list args)
{
    if (!fmt) return {};
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, args);
    std::string out;
    if (n < 0) {
        va_end(again);
        return out;
    }
    // n leaves out the terminator: 255 characters fit in small, 256 take the second pass.
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, n);
    } else {
        out.resize(n);
        // The extra byte lets vsnprintf put its terminator where the string already keeps one.
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}

std::string Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string out = FormatV(fmt, args);
    va_end(args);
    return out;
}

size_t SafeCopy(char* dst, size_t cap, std::string_view src)
{
    if (!dst || cap == 0) return 0;
    // One byte is kept for the terminator: cap 4 and "hello" store "hel" and return 3, so a result
    // below the source length means the text was cut.
    size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
    if (n)  // an empty view may carry a null pointer, which memcpy must not get
        std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
    return n;
}

size_t SafeCopy(char* dst, size_t cap, const char* src)
{
    return SafeCopy(dst, cap, src ? std::string_view(src) : std::string_view());
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<std::string> Split(std::string_view s, char sep)
{
    std::vector<std::string> parts;
    for (;;) {
        size_t at = s.find(sep);
        // Empty parts are kept: "a,,b" gives "a", "" and "b", and a trailing separator adds an
        // empty last part. Without a separator, at is npos and substr takes the rest.
        parts.emplace_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

bool IEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string ToLower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

std::string ToUpper(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = Upper(c);
    return out;
}

}  // namespace nxo::str
