// Text of the system code page (GBK) to code points and to UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vwin {

// Bytes that are not valid GBK become U+FFFD, one per bad byte, so nothing else is lost.
std::u32string GbkToCodePoints(std::string_view gbk);
std::string GbkToUtf8(std::string_view gbk);

}  // namespace vwin
