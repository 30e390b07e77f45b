// The handle table and the results of the C functions around it.
#include "ZStreamParser.h"
#include "core/HandleMgr.h"
#include "support/ParserHarness.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Zentro::StreamParser;
using namespace Zentro::StreamParser::Test;

namespace {

// Exercises handle numbering, the error codes of the C calls, and how long objects and waiting
// frames live. The tests share one process-wide table and several expect the first handle to be 1,
// so a test has to destroy each handle it creates or later ones fail. Most go through the C
// functions; two register a small object directly with CHandleMgr to watch when it is deleted.
// KeyFrame supplies a minimal valid frame of 36 bytes: 24 of header, 4 of payload and 8 of
// trailer.
Bytes KeyFrame(uint32_t nSeq)
{
    return WriteVovu({.nKind = 0xFD, .nSeq = nSeq, .payload = {1, 2, 3, 4}});
}

}  // namespace

TEST(HandleTable, FirstCreateIsOneAndAFreedSlotIsReused)
{
    const int h1 = ZSP_CreateParser(0x100000);
    const int h2 = ZSP_CreateParser(0x100000);
    EXPECT_EQ(h1, 1);
    EXPECT_EQ(h2, 2);
    EXPECT_EQ(ZSP_DestroyParser(h1), ZSP_OK);
    // Slot 1 is free while 2 is still taken, so the freed number comes back instead of 3.
    EXPECT_EQ(ZSP_CreateParser(0x100000), 1);
    EXPECT_EQ(ZSP_DestroyParser(1), ZSP_OK);
    EXPECT_EQ(ZSP_DestroyParser(h2), ZSP_OK);
}

TEST(HandleTable, FullTableGivesZeroUntilASlotIsFreed)
{
    std::vector<int> handles;
    for (int i = 0; i < ZSP_MAX_HANDLES; ++i) handles.push_back(ZSP_CreateParser(0x100000));
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 1023);
    EXPECT_EQ(ZSP_CreateParser(0x100000), 0);
    EXPECT_EQ(ZSP_DestroyParser(500), ZSP_OK);
    EXPECT_EQ(ZSP_CreateParser(0x100000), 500);
    // Slot 500 was issued again under the same number, so the list still names every live handle
    // and each destroy succeeds.
    for (int h : handles) EXPECT_EQ(ZSP_DestroyParser(h), ZSP_OK);
}

TEST(HandleTable, InvalidHandlesReturnOneWithoutSideEffects)
{
    const int h = ZSP_CreateParser(0x100000);
    ASSERT_EQ(h, 1);
    const Bytes frame = KeyFrame(1);
    ZSP_FRAME rec;
    // A marker value: it must still be 42 after the loop, which shows that a failed ZSP_GetParam
    // leaves the output alone.
    int64_t v = 42;
    const uint8_t key[16] = {};
    // With only handle 1 live, 2 and 1023 are inside the table but empty, while 0, -1, 1024 and
    // 5000 lie outside it. Both sorts must give the same error.
    for (int bad : {0, -1, 2, 1023, 1024, 5000}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ZSP_InputData(bad, frame.data(), uint32_t(frame.size())), ZSP_ERR_HANDLE);
        EXPECT_EQ(ZSP_GetFrame(bad, &rec), ZSP_ERR_HANDLE);
        EXPECT_EQ(ZSP_Flush(bad), ZSP_ERR_HANDLE);
        EXPECT_EQ(ZSP_DestroyParser(bad), ZSP_ERR_HANDLE);
        EXPECT_EQ(ZSP_GetLastError(bad), ZSP_ERR_HANDLE);
        EXPECT_EQ(ZSP_SetParam(bad, "x", 1), ZSP_ERR_HANDLE);
        EXPECT_EQ(ZSP_GetParam(bad, "stream_type", &v), ZSP_ERR_HANDLE);
        EXPECT_EQ(ZSP_SetDecryptKey(bad, ZSP_KEY_AES, key, 16), ZSP_ERR_HANDLE);
    }
    EXPECT_EQ(v, 42);
    // The live handle saw none of it.
    EXPECT_EQ(ZSP_GetFrame(h, &rec), ZSP_ERR_NO_FRAME);
    EXPECT_EQ(ZSP_DestroyParser(h), ZSP_OK);
    EXPECT_EQ(ZSP_DestroyParser(h), ZSP_ERR_HANDLE);
    EXPECT_EQ(ZSP_InputData(h, frame.data(), uint32_t(frame.size())), ZSP_ERR_HANDLE);
}

TEST(HandleTable, FramesComeOutOnceAndUntakenOnesAreGoneAfterTheNextInput)
{
    const int h = ZSP_CreateParser(0x100000);
    ZSP_FRAME rec;
    EXPECT_EQ(ZSP_GetFrame(h, &rec), ZSP_ERR_NO_FRAME);
    const Bytes one = KeyFrame(1);
    ASSERT_EQ(ZSP_InputData(h, one.data(), uint32_t(one.size())), ZSP_OK);
    EXPECT_EQ(ZSP_GetFrame(h, &rec), ZSP_OK);
    EXPECT_EQ(ZSP_GetFrame(h, &rec), ZSP_ERR_NO_FRAME);

    const Bytes two = Concat({KeyFrame(2), KeyFrame(3)});
    ASSERT_EQ(ZSP_InputData(h, two.data(), uint32_t(two.size())), ZSP_OK);
    ASSERT_EQ(ZSP_GetFrame(h, &rec), ZSP_OK);  // frame 2 taken, frame 3 left waiting
    const Bytes four = KeyFrame(4);
    ASSERT_EQ(ZSP_InputData(h, four.data(), uint32_t(four.size())), ZSP_OK);
    ASSERT_EQ(ZSP_GetFrame(h, &rec), ZSP_OK);
    // Sequence 4 and not 3: the new input discarded the frame that was left waiting, so a caller
    // has to drain all frames before feeding again.
    EXPECT_EQ(rec.nSequence, 4u);
    EXPECT_EQ(ZSP_GetFrame(h, &rec), ZSP_ERR_NO_FRAME);
    // With nothing waiting, the empty queue is reported even for a null pointer.
    // ZSP_ERR_NULL_POINTER appears only when there is a frame to hand out, as the next test shows.
    EXPECT_EQ(ZSP_GetFrame(h, nullptr), ZSP_ERR_NO_FRAME);
    EXPECT_EQ(ZSP_DestroyParser(h), ZSP_OK);
}

TEST(HandleTable, NullArgumentsAndLastError)
{
    // The stream type is fixed here on purpose. With type 0 the parser does not exist yet, and an
    // unknown setting would be stored and answered with ZSP_OK instead of ZSP_ERR_UNKNOWN_PARAM.
    const int h = ZSP_CreateParserEx(0x100000, ZSP_STREAM_VOVU);
    EXPECT_EQ(ZSP_InputData(h, nullptr, 10), ZSP_ERR_NO_DATA);
    EXPECT_EQ(ZSP_GetLastError(h), ZSP_ERR_NO_DATA);
    const Bytes one = KeyFrame(1);
    ASSERT_EQ(ZSP_InputData(h, one.data(), uint32_t(one.size())), ZSP_OK);
    // A successful input clears the error left by the null one.
    EXPECT_EQ(ZSP_GetLastError(h), ZSP_OK);
    ZSP_FRAME rec;
    EXPECT_EQ(ZSP_GetFrame(h, nullptr), ZSP_ERR_NULL_POINTER);
    EXPECT_EQ(ZSP_GetFrame(h, &rec), ZSP_OK);  // the null call took nothing
    int64_t v = 0;
    EXPECT_EQ(ZSP_SetParam(h, nullptr, 1), ZSP_ERR_NULL_POINTER);
    EXPECT_EQ(ZSP_GetParam(h, "stream_type", nullptr), ZSP_ERR_NULL_POINTER);
    EXPECT_EQ(ZSP_SetDecryptKey(h, ZSP_KEY_AES, nullptr, 16), ZSP_ERR_NULL_POINTER);
    EXPECT_EQ(ZSP_GetParam(h, "no_such_name", &v), ZSP_ERR_UNKNOWN_PARAM);
    EXPECT_EQ(ZSP_SetParam(h, "no_such_name", 1), ZSP_ERR_UNKNOWN_PARAM);
    ASSERT_EQ(ZSP_GetParam(h, "stream_type", &v), ZSP_OK);
    EXPECT_EQ(v, ZSP_STREAM_VOVU);
    EXPECT_EQ(ZSP_DestroyParser(h), ZSP_OK);
}

TEST(HandleTable, UnknownStreamTypeCreatesNothing)
{
    EXPECT_EQ(ZSP_CreateParserEx(0x100000, 99), 0);
    EXPECT_EQ(ZSP_CreateParser(0x100000), 1);  // nothing was left registered
    EXPECT_EQ(ZSP_DestroyParser(1), ZSP_OK);
}

namespace {
// Stands in for an object that is not a parser. Its destructor sets the caller's flag, so a test
// can see the exact moment of deletion; the flag must therefore outlive the object. The constant
// 77 shows that an answer came from this object.
struct CFixedError final : IGetError {
    explicit CFixedError(bool* pDeleted) : m_pDeleted(pDeleted) {}
    ~CFixedError() override { *m_pDeleted = true; }
    int GetLastError() const override { return 77; }
    bool* m_pDeleted;
};
}  // namespace

TEST(HandleTable, SecondKindAnswersOnlyTheErrorQuery)
{
    bool bDeleted = false;
    // The table takes ownership: the object is never deleted here, and destroying the handle is
    // what sets the flag.
    const int h = CHandleMgr::Instance().Register(new CFixedError(&bDeleted), CHandleMgr::kKindOther);
    ASSERT_GT(h, 0);
    EXPECT_EQ(ZSP_GetLastError(h), 77);
    const uint8_t b[4] = {};
    ZSP_FRAME rec;
    EXPECT_EQ(ZSP_InputData(h, b, 4), ZSP_ERR_HANDLE);
    EXPECT_EQ(ZSP_GetFrame(h, &rec), ZSP_ERR_HANDLE);
    // The refused calls must not have used up the table's own reference, or the object would
    // already be gone.
    EXPECT_FALSE(bDeleted);
    EXPECT_EQ(ZSP_DestroyParser(h), ZSP_OK);
    EXPECT_TRUE(bDeleted);
}

// Destroying drops the table's reference and closes the handle to new calls at once, but the
// object stays until the last user releases it. Here the acquired reference keeps it alive across
// the first destroy, and the matching Release deletes it. A further Release finds nothing to drop
// and returns false.
TEST(HandleTable, DestroyedHandleInUseLivesUntilReleasedAndTakesNoNewUsers)
{
    bool bDeleted = false;
    CHandleMgr& mgr = CHandleMgr::Instance();
    const int h = mgr.Register(new CFixedError(&bDeleted), CHandleMgr::kKindOther);
    ASSERT_NE(mgr.Acquire(h, 0), nullptr);  // another thread's call in progress
    EXPECT_EQ(ZSP_DestroyParser(h), ZSP_OK);
    EXPECT_FALSE(bDeleted);
    EXPECT_EQ(ZSP_DestroyParser(h), ZSP_ERR_HANDLE);  // no second drop of someone else's reference
    EXPECT_EQ(ZSP_GetLastError(h), ZSP_ERR_HANDLE);
    EXPECT_FALSE(bDeleted);
    EXPECT_TRUE(mgr.Release(h));
    EXPECT_TRUE(bDeleted);
    EXPECT_FALSE(mgr.Release(h));
}

TEST(HandleTable, FlushKeepsWaitingFramesAndTheirBytes)
{
    const int h = ZSP_CreateParserEx(0, ZSP_STREAM_VOVU);
    // The second frame ends in the second block: it comes out of the carry area.
    const Bytes stream = Concat({KeyFrame(1), KeyFrame(2), Bytes{'V', 'O', 'V', 'U', 1}});
    // The cut falls at 36 + 10 = 46: the first block holds frame 1 and 10 bytes of frame 2. The
    // second brings the other 26 bytes and a 5-byte start of a frame that never completes.
    const size_t nCut = KeyFrame(1).size() + 10;
    const Bytes first(stream.begin(), stream.begin() + long(nCut));
    const Bytes second(stream.begin() + long(nCut), stream.end());
    ASSERT_EQ(ZSP_InputData(h, first.data(), uint32_t(first.size())), ZSP_OK);
    EXPECT_EQ(TakeAll(h).size(), 1u);
    ASSERT_EQ(ZSP_InputData(h, second.data(), uint32_t(second.size())), ZSP_OK);
    EXPECT_EQ(ZSP_Flush(h), ZSP_OK);  // drops the cut-off candidate, keeps frame 2 waiting
    const auto frames = TakeAll(h);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].rec.nSequence, 2u);
    EXPECT_EQ(frames[0].streamData, KeyFrame(2));
    ZSP_DestroyParser(h);
}
