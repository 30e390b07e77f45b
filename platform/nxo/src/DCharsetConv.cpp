#include <nxo/DCharsetConv.h>

#include <errno.h>
#include <iconv.h>

namespace nxo {

namespace {

enum class OnInvalid { kFail, kReplace };

// Converts in through iconv; an invalid or unconvertible sequence either fails or becomes '?'
// (both charsets used here keep ASCII as is). A UTF-8 input skips a whole bad sequence, so one bad
// character gives one '?'.
bool Run(const char* from, const char* to, std::string_view in, std::string& out, OnInvalid mode)
{
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    const bool utf8Input = std::string_view(from) == "UTF-8";
    char* src = const_cast<char*>(in.data());  // iconv does not write through its input
    size_t srcLeft = in.size();
    char chunk[1024];
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = chunk;
        size_t dstLeft = sizeof chunk;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(chunk, dst - chunk);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ (invalid or no counterpart) or EINVAL (cut at the end)
        if (mode == OnInvalid::kFail) {
            ok = false;
            break;
        }
        out.push_back('?');
        ++src;
        --srcLeft;
        while (utf8Input && srcLeft > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80) {
            ++src;
            --srcLeft;
        }
    }
    if (ok) {
        // Flush a final shift state (none for these charsets, but iconv asks for it).
        char* dst = chunk;
        size_t dstLeft = sizeof chunk;
        iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        out.append(chunk, dst - chunk);
    } else {
        out.clear();
    }
    iconv_close(cd);
    return ok;
}

}  // namespace

std::string DCharsetConv::Utf8ToGbk(std::string_view in)
{
    std::string out;
    Run("UTF-8", "GBK", in, out, OnInvalid::kReplace);
    return out;
}

std::string DCharsetConv::GbkToUtf8(std::string_view in)
{
    std::string out;
    Run("GBK", "UTF-8", in, out, OnInvalid::kReplace);
    return out;
}

bool DCharsetConv::Convert(const char* fromCode, const char* toCode, std::string_view in, std::string& out)
{
    if (!fromCode || !toCode) {
        out.clear();
        return false;
    }
    return Run(fromCode, toCode, in, out, OnInvalid::kFail);
}

}  // namespace nxo
