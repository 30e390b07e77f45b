/*
 * Turns GBK bytes into code points, and those into UTF-8. GbkToCodePoints passes the bytes to a
 * converter kept per thread, whose output is reassembled into 32-bit values. GbkToUtf8 takes that
 * result and encodes it one code point at a time, so both functions treat damaged input alike.
 * Without a usable converter, ASCII still comes through and each other byte becomes the
 * replacement character.
 */
#include "CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace vwin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// iconv descriptors keep state, so each thread has its own, opened once.
class Decoder {
public:
    Decoder() : m_cd(iconv_open("UTF-32LE", "GBK")) {}
    ~Decoder()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    std::u32string Decode(std::string_view in)
    {
        std::u32string out;
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            // Without a converter only ASCII is certain.
            for (unsigned char ch : in) out.push_back(ch < 0x80 ? ch : kReplacement);
            return out;
        }
        // The descriptor also served earlier calls on this thread, so it is put back into its
        // initial state before new input.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // One GBK byte never gives more than one code point.
        std::vector<char> buf((in.size() + 1) * 4);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        while (srcLeft > 0) {
            char* dst = buf.data();
            size_t dstLeft = buf.size();
            size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            // iconv stores what it converted before it stopped, so the output is kept before the
            // error is looked at. For 41 FF 42 that saves the 'A', then FF becomes U+FFFD and 'B'
            // follows in the next round.
            Append(buf.data(), dst, &out);
            if (rc == static_cast<size_t>(-1)) {
                // A full buffer is no bad input: src already stands after the converted bytes, and
                // the next round starts with an empty buffer.
                if (errno == E2BIG) continue;
                // EILSEQ or a sequence cut at the end: replace one byte and go on after it.
                out.push_back(kReplacement);
                ++src;
                --srcLeft;
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    static void Append(const char* begin, const char* end, std::u32string* out)
    {
        // Joins the bytes lowest first, whatever the host's byte order: 2D 4E 00 00 gives 0x4E2D.
        for (const char* p = begin; p + 4 <= end; p += 4) {
            const auto* b = reinterpret_cast<const unsigned char*>(p);
            out->push_back(
                static_cast<char32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24)));
        }
    }

    iconv_t m_cd;
};

// Expects a valid code point and picks the shortest form for it: U+4E2D takes the three-byte
// branch and gives E4 B8 AD.
void AppendUtf8(char32_t cp, std::string* out)
{
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::u32string GbkToCodePoints(std::string_view gbk)
{
    thread_local Decoder decoder;
    return decoder.Decode(gbk);
}

std::string GbkToUtf8(std::string_view gbk)
{
    std::string out;
    for (char32_t cp : GbkToCodePoints(gbk)) AppendUtf8(cp, &out);
    return out;
}

}  // namespace vwin
