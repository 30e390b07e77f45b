// DJsonReader, DCharsetConv and the string helpers.
#include <nxo/DCharsetConv.h>
#include <nxo/DJsonReader.h>
#include <nxo/StrUtil.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

TEST(DJsonReader, AcceptsCommentsAndReportsErrors)
{
    nlohmann::json j;
    std::string err;
    ASSERT_TRUE(nxo::DJsonReader::Parse(R"(// platform
        { "cameras": [ /* first */ {"id": 1, "name": "gate"} ], // trailing note
          "dwell": 10 })",
                                        j, &err))
        << err;
    EXPECT_EQ(j["cameras"][0]["name"], "gate");
    EXPECT_EQ(j["dwell"], 10);

    // An independent copy of the good document, to compare with after each failed parse.
    const nlohmann::json before = j;
    // A missing value, an unclosed object, an unclosed comment and empty input. err is cleared
    // each round so that a message from the round before cannot satisfy the check.
    for (const char* bad : {"{\"a\": }", "{\"a\": 1", "/* never closed", ""}) {
        SCOPED_TRACE(bad);
        err.clear();
        EXPECT_FALSE(nxo::DJsonReader::Parse(bad, j, &err));
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(j, before);  // left unchanged
    }
    EXPECT_FALSE(nxo::DJsonReader::Parse("[1,", j));  // the message is optional
}

TEST(DJsonReader, ParseFileNamesTheFileOnErrors)
{
    const std::string path = ::testing::TempDir() + "nxo_json_test.json";
    nlohmann::json j;
    std::string err;
    // Removes a file left by an earlier run, so the first ParseFile meets a missing file.
    std::remove(path.c_str());
    EXPECT_FALSE(nxo::DJsonReader::ParseFile(path, j, &err));
    EXPECT_NE(err.find(path), std::string::npos);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ParseFile reads it.
    std::ofstream(path) << "/* cfg */ {\"k\": [1, 2]}";
    ASSERT_TRUE(nxo::DJsonReader::ParseFile(path, j, &err)) << err;
    EXPECT_EQ(j["k"][1], 2);
    std::ofstream(path) << "{\"k\": nope}";
    EXPECT_FALSE(nxo::DJsonReader::ParseFile(path, j, &err));
    // rfind with position 0 can match only at the start, so a syntax error's message must begin
    // with the path; for the missing file it may stand anywhere.
    EXPECT_EQ(err.rfind(path, 0), 0u);
    std::remove(path.c_str());
}

TEST(DCharsetConv, StatusTextsRoundTripThroughGbk)
{
    struct Case {
        const char* utf8;
        const char* gbk;
    } cases[] = {
        {"正在连接...", "\xD5\xFD\xD4\xDA\xC1\xAC\xBD\xD3..."},
        {"连接失败", "\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC"},
        {"设备不在线", "\xC9\xE8\xB1\xB8\xB2\xBB\xD4\xDA\xCF\xDF"},
        {"无视频", "\xCE\xDE\xCA\xD3\xC6\xB5"},
    };
    // Each direction is compared with fixed bytes, since a round trip alone would hide two errors
    // that cancel out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(nxo::DCharsetConv::Utf8ToGbk(c.utf8), c.gbk);
        EXPECT_EQ(nxo::DCharsetConv::GbkToUtf8(c.gbk), c.utf8);
    }
    EXPECT_EQ(nxo::DCharsetConv::Utf8ToGbk(""), "");
}

TEST(DCharsetConv, BadInputBecomesQuestionMarksOrFailsStrictly)
{
    // a character GBK lacks, a broken UTF-8 sequence, and a GBK lead byte cut at the end
    EXPECT_EQ(nxo::DCharsetConv::Utf8ToGbk("a\xF0\x9F\x98\x80"
                                           "b"),
              "a?b");
    // The lead byte E6 announces three bytes but only one valid one follows: the broken pair gives
    // a single mark and the b survives. The literal is split because b is a hex digit and would
    // otherwise be read as part of the escape.
    EXPECT_EQ(nxo::DCharsetConv::Utf8ToGbk("a\xE6\x97"
                                           "b"),
              "a?b");
    EXPECT_EQ(nxo::DCharsetConv::GbkToUtf8("\xCE\xDE\xCA"), "无?");
    // a long text crosses the converter's chunks
    std::string longText;
    // Three characters a round make 9000 bytes of UTF-8 and 6000 of GBK, so a character split
    // between two chunks must be carried over whole.
    for (int i = 0; i < 1000; ++i) longText += "无视频";
    EXPECT_EQ(nxo::DCharsetConv::GbkToUtf8(nxo::DCharsetConv::Utf8ToGbk(longText)), longText);

    // Starts non-empty to show that a failed strict conversion clears the output, leaving neither
    // the old text nor the converted "a".
    std::string out = "stale";
    EXPECT_FALSE(nxo::DCharsetConv::Convert("UTF-8", "GBK", "a\xF0\x9F\x98\x80", out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(nxo::DCharsetConv::Convert("NO-SUCH-CHARSET", "GBK", "a", out));
    EXPECT_FALSE(nxo::DCharsetConv::Convert(nullptr, "GBK", "a", out));
    EXPECT_TRUE(nxo::DCharsetConv::Convert("UTF-8", "GBK", "连接失败", out));
    EXPECT_EQ(out, "\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC");
}

TEST(Str, SafeCopyCutsAndAlwaysTerminates)
{
    struct Case {
        size_t cap;
        const char* src;
        size_t copied;
        const char* field;
    } cases[] = {
        {1, "abc", 0, ""}, {3, "abc", 2, "ab"}, {4, "abc", 3, "abc"}, {8, "abc", 3, "abc"}, {4, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        char buf[16];
        // The filler makes a stray write visible. With cap 3, "abc" becomes "ab" plus the
        // terminator in bytes 0 to 2, and buf[3] must still be '#'. The largest cap is 8, so that
        // index stays inside the 16 bytes.
        std::fill(std::begin(buf), std::end(buf), '#');
        EXPECT_EQ(nxo::str::SafeCopy(buf, c.cap, c.src), c.copied);
        EXPECT_STREQ(buf, c.field);
        EXPECT_EQ(buf[c.cap], '#');  // nothing written past the field
    }
    // With capacity 0 there is no room even for the terminator, so the byte must stay as it is.
    char one = '#';
    EXPECT_EQ(nxo::str::SafeCopy(&one, 0, "abc"), 0u);
    EXPECT_EQ(one, '#');
    EXPECT_EQ(nxo::str::SafeCopy(nullptr, 8, "abc"), 0u);
    char buf[4];
    EXPECT_EQ(nxo::str::SafeCopy(buf, sizeof buf, static_cast<const char*>(nullptr)), 0u);
    EXPECT_STREQ(buf, "");
}

TEST(Str, FormatSplitTrimAndCase)
{
    EXPECT_EQ(nxo::str::Format("%s=%d", "seq", 42), "seq=42");
    const std::string big(1000, 'z');
    // All 1002 characters must come back, so the result may not be cut to a fixed buffer size.
    EXPECT_EQ(nxo::str::Format("<%s>", big.c_str()), "<" + big + ">");
    EXPECT_EQ(nxo::str::Split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    // Fields number one more than separators: "a,,b" has two commas and gives three fields, and
    // empty input gives one empty field, not an empty list.
    EXPECT_EQ(nxo::str::Split("", ','), (std::vector<std::string>{""}));
    EXPECT_EQ(nxo::str::Split("a,", ','), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(nxo::str::Trim(" \t\r\nx y\n "), "x y");
    EXPECT_EQ(nxo::str::Trim("   "), "");
    EXPECT_TRUE(nxo::str::IEquals("Vendor-PS", "vendor-ps"));
    EXPECT_FALSE(nxo::str::IEquals("abc", "abd"));
    // A prefix is not equal, so the lengths count as well as the characters.
    EXPECT_FALSE(nxo::str::IEquals("abc", "ab"));
    EXPECT_EQ(nxo::str::ToLower("AbC-1\xCE"), "abc-1\xCE");  // non-ASCII bytes untouched
    EXPECT_EQ(nxo::str::ToUpper("abc-1"), "ABC-1");
}

}  // namespace
