// CLumoScript: the scripted backend, its journal and its result scripts.

#include "LumoPlayerScript.h"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace {

// The second half of the key in ScriptState::callbacks. There is one slot for each kind and port,
// so two setters that use the same kind replace each other's registration.
enum class CbKind { Draw, Decode, Demux, Ivs, FileEnd, FileTime, Capture };

// A registration with its function type erased, so that all kinds fit in one map. The pointer must
// be cast back to its exact type with As before it is called.
struct Callback {
    const void* pFn = nullptr;
    void* pUser = nullptr;
};

// The scripted results of one method, for one port or for any port. Queued values are used up one
// call at a time, front first; nValue stays in force for as many calls as come.
struct Script {
    std::deque<int64_t> queued;
    // Needed because 0 is a legitimate scripted result, so nValue alone can't show whether
    // SetResult was called.
    bool bHasValue = false;
    int64_t nValue = 0;
};

// The single state shared by the scripted backends and CLumoScript. It is read and written only
// with mutex held. The mutex is not recursive, so code that holds it must not call a CLumoScript
// function or a backend method.
struct ScriptState {
    std::mutex mutex;
    // Meaningful only while bInstalled is true: the factory that Uninstall puts back.
    LumoBackendFactory pfnPrevious = nullptr;
    bool bInstalled = false;
    // The number the next journal entry gets. It runs across all ports, so entries of different
    // players can be put in one sequence.
    uint64_t nOrder = 0;
    std::vector<LumoScriptCall> calls;
    // Keyed by port and method name; port -1 holds the results that apply to any port.
    std::map<std::pair<int32_t, std::string>, Script> scripts;
    std::map<std::pair<int32_t, CbKind>, Callback> callbacks;
    int32_t nLive = 0;
    // These starting values are repeated in ResetLocked, so a change to one must be made in both
    // places.
    int32_t nWidth = 704, nHeight = 576;
    double fPlayPos = 0.0, fBitRate = 0.0;
    int32_t color[4] = {64, 64, 64, 64};
    int32_t nChooseState = 1;
    uint32_t nChannels = 1;
    std::map<int32_t, std::vector<uint8_t>> queries;
    std::vector<uint8_t> picture = std::vector<uint8_t>(16, 0xAB);

    // The caller must hold mutex. It leaves bInstalled, pfnPrevious and nLive alone: players may
    // outlive a reset, and zeroing nLive with one alive would bring it to -1 when that player is
    // destroyed.
    void ResetLocked()
    {
        calls.clear();
        scripts.clear();
        // Players that are still alive lose their registrations too, so the Fire functions return
        // false for them until they register again.
        callbacks.clear();
        nOrder = 0;
        nWidth = 704;
        nHeight = 576;
        fPlayPos = 0.0;
        fBitRate = 0.0;
        for (int32_t& v : color) v = 64;
        nChooseState = 1;
        nChannels = 1;
        queries.clear();
        picture.assign(16, 0xAB);
    }
};

ScriptState& State()
{
    // A function-local static is built on first use and its initialization is thread-safe, so it
    // is ready even for a player constructed during static initialization elsewhere.
    static ScriptState s;
    return s;
}

// Takes the scripted result of a call: queued for the port, queued for any port, the port's value, the
// any-port value, else the default.
int64_t TakeResult(ScriptState& s, int32_t nPort, const std::string& strMethod, int64_t nDefault)
{
    // The caller must hold the lock. Example: SetResult("play", 0, -1), PushResult("play", 5, -1)
    // and SetResult("play", 7, 2). The first play on port 2 returns 5, because a queue beats a
    // value; the next returns 7. A play on port 3 after that returns 0, the any-port value.
    auto port = s.scripts.find({nPort, strMethod});
    auto any = s.scripts.find({-1, strMethod});
    for (auto it : {port, any}) {
        if (it != s.scripts.end() && !it->second.queued.empty()) {
            int64_t v = it->second.queued.front();
            it->second.queued.pop_front();
            return v;
        }
    }
    // A separate pass, so that a result queued for any port is used before the port's own lasting
    // value.
    for (auto it : {port, any}) {
        if (it != s.scripts.end() && it->second.bHasValue) return it->second.nValue;
    }
    return nDefault;
}

class CScriptBackend final : public ILumoPlayerBackend {
public:
    CScriptBackend(int32_t nPort, int32_t nProviderType) : m_nPort(nPort)
    {
        ScriptState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        ++s.nLive;
        // Construction and destruction are journaled under the names "ctor" and "dtor", so tests
        // can check them in order with the real calls. They take no scripted result.
        LumoScriptCall c = NewCall(s, "ctor");
        c.vArgs = {nPort, nProviderType};
        s.calls.push_back(std::move(c));
    }
    ~CScriptBackend() override
    {
        ScriptState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        --s.nLive;
        s.calls.push_back(NewCall(s, "dtor"));
        // Drops the port's registrations so that a later Fire call returns false and does not call
        // into an owner that may be gone. They are keyed by port, not by player.
        for (auto it = s.callbacks.begin(); it != s.callbacks.end();) {
            // erase invalidates the iterator it is given, so the loop continues from the one it
            // returns.
            it = it->first.first == m_nPort ? s.callbacks.erase(it) : std::next(it);
        }
    }

    int32_t setStreamOpenMode(int32_t nMode) override { return Int("setStreamOpenMode", {nMode}); }
    int32_t openStream(const void* pHeader, uint32_t nHeaderLen, uint32_t nBufSize) override
    {
        return Record("openStream", {nHeaderLen, nBufSize}, 1, [&](LumoScriptCall& c) {
            if (pHeader && nHeaderLen) {
                auto p = static_cast<const uint8_t*>(pHeader);
                c.vData.assign(p, p + nHeaderLen);
            }
        });
    }
    int32_t closeStream() override { return Int("closeStream", {}); }
    int32_t inputData(const void* pData, uint32_t nLen) override
    {
        return Record("inputData", {nLen}, 1, [&](LumoScriptCall& c) {
            if (pData && nLen) {
                auto p = static_cast<const uint8_t*>(pData);
                c.vData.assign(p, p + nLen);
            }
        });
    }
    uint32_t getSourceBufferRemain() override { return static_cast<uint32_t>(Record("getSourceBufferRemain", {}, 0)); }
    int32_t setWholeFrameInput(int32_t bWhole) override { return Int("setWholeFrameInput", {bWhole}); }
    int32_t inputEnd() override { return Int("inputEnd", {}); }
    int32_t openFile(const char* szPath) override
    {
        return Record("openFile", {}, 1, [&](LumoScriptCall& c) { c.strText = szPath ? szPath : ""; });
    }
    int32_t closeFile() override { return Int("closeFile", {}); }
    int32_t play(HWND hWnd) override
    {
        return Record("play", {}, 1, [&](LumoScriptCall& c) { c.hWnd = hWnd; });
    }
    int32_t stop() override { return Int("stop", {}); }

    int32_t SetVisibleDecCallBack(LumoDecCallBack pfn, void* pUser) override
    {
        return SetCb("SetVisibleDecCallBack", CbKind::Decode, reinterpret_cast<const void*>(pfn), pUser);
    }
    int32_t SetDecCallBackEx(LumoDecCallBack pfn, void* pUser) override
    {
        // Uses the same Decode slot as SetVisibleDecCallBack: FireDecode reaches whichever of the
        // two was registered last on the port. The journal still tells them apart by name.
        return SetCb("SetDecCallBackEx", CbKind::Decode, reinterpret_cast<const void*>(pfn), pUser);
    }
    int32_t registerDrawFun(LumoDrawCallBack pfn, void* pUser) override
    {
        return SetCb("registerDrawFun", CbKind::Draw, reinterpret_cast<const void*>(pfn), pUser);
    }
    int32_t setIVSCallBack(LumoIvsCallBack pfn, void* pUser) override
    {
        return SetCb("setIVSCallBack", CbKind::Ivs, reinterpret_cast<const void*>(pfn), pUser);
    }
    int32_t SetDemuxCallBack(LumoDemuxCallBack pfn, void* pUser) override
    {
        return SetCb("SetDemuxCallBack", CbKind::Demux, reinterpret_cast<const void*>(pfn), pUser);
    }
    int32_t setFileEndCallBack(LumoFileEndCallBack pfn, void* pUser) override
    {
        return SetCb("setFileEndCallBack", CbKind::FileEnd, reinterpret_cast<const void*>(pfn), pUser);
    }
    int32_t SetFileTimeDoneCallBack(LumoFileTimeCallBack pfn, void* pUser) override
    {
        return SetCb("SetFileTimeDoneCallBack", CbKind::FileTime, reinterpret_cast<const void*>(pfn), pUser);
    }

    int32_t OpenAudioRecord(LumoAudioCaptureCallBack pfn, int32_t nBits, int32_t nSampleRate, int32_t nFrameLen,
                            int32_t nFrameLen2, void* pUser) override
    {
        // Does by hand what SetCb does, because the audio parameters have to be journaled as well.
        // The callback is registered even if the scripted result is 0.
        return Record("OpenAudioRecord", {nBits, nSampleRate, nFrameLen, nFrameLen2}, 1, [&](LumoScriptCall& c) {
            c.pFn = reinterpret_cast<const void*>(pfn);
            c.pUser = pUser;
            State().callbacks[{m_nPort, CbKind::Capture}] = {c.pFn, pUser};
        });
    }
    // Only journals the call. The capture callback stays registered, so FireCapture still reaches
    // it until it is replaced, reset or the port's player is destroyed.
    int32_t CloseAudioRecord() override { return Int("CloseAudioRecord", {}); }
    int32_t openSound() override { return Int("openSound", {}); }
    int32_t closeSound() override { return Int("closeSound", {}); }
    int32_t openSoundShare() override { return Int("openSoundShare", {}); }
    int32_t closeSoundShare() override { return Int("closeSoundShare", {}); }
    // Unscripted, this gives 0xFFFF. Only the low 16 bits of a scripted value survive: 65541 comes
    // back as 5.
    uint16_t getVolume() override { return static_cast<uint16_t>(Record("getVolume", {}, 0xFFFF)); }
    int32_t setVolume(uint16_t nVolume) override { return Int("setVolume", {nVolume}); }
    int32_t ChooseAudio(int32_t nChannel, int32_t bEnable) override { return Int("ChooseAudio", {nChannel, bEnable}); }
    int32_t GetAudioChooseState(int32_t nChannel, int32_t* pState) override
    {
        // The output is written whatever the scripted result is, so a scripted 0 still changes
        // *pState. State() is used without locking because Record already holds the lock while it
        // runs the lambda.
        return Record("GetAudioChooseState", {nChannel}, 1, [&](LumoScriptCall&) {
            if (pState) *pState = State().nChooseState;
        });
    }
    int32_t GetAudioChannels(uint32_t* pChannels) override
    {
        return Record("GetAudioChannels", {}, 1, [&](LumoScriptCall&) {
            if (pChannels) *pChannels = State().nChannels;
        });
    }

    int32_t getColor(int32_t nRegion, int32_t* pBrightness, int32_t* pContrast, int32_t* pSaturation,
                     int32_t* pHue) override
    {
        return Record("getColor", {nRegion}, 1, [&](LumoScriptCall&) {
            // The same four values answer for every region; the region is only journaled. The
            // order is the one CLumoScript::SetColor stores.
            const int32_t* v = State().color;
            if (pBrightness) *pBrightness = v[0];
            if (pContrast) *pContrast = v[1];
            if (pSaturation) *pSaturation = v[2];
            if (pHue) *pHue = v[3];
        });
    }
    int32_t setColor(int32_t nRegion, int32_t nBrightness, int32_t nContrast, int32_t nSaturation,
                     int32_t nHue) override
    {
        // Journals the values without storing them: getColor goes on reporting what
        // CLumoScript::SetColor set.
        return Int("setColor", {nRegion, nBrightness, nContrast, nSaturation, nHue});
    }
    int32_t getPictureSize(int32_t* pWidth, int32_t* pHeight) override
    {
        return Record("getPictureSize", {}, 1, [&](LumoScriptCall&) {
            if (pWidth) *pWidth = State().nWidth;
            if (pHeight) *pHeight = State().nHeight;
        });
    }
    int32_t getPic(void* pBuf, uint32_t nBufSize, uint32_t* pPicLen, int32_t nFormat) override
    {
        // Record takes and releases the lock itself, so it must finish before the lock below is
        // taken. Unlike the other getters that go through Record, this one fills its outputs only
        // when the result is nonzero.
        int64_t r = Record("getPic", {nBufSize, nFormat}, 1);
        if (r) {
            ScriptState& s = State();
            std::lock_guard<std::mutex> lock(s.mutex);
            // A short buffer gets a truncated picture, not a failure. With the default 16 bytes
            // and nBufSize 10, 10 bytes are copied and *pPicLen becomes 10. With a null pBuf the
            // length is still reported.
            size_t n = std::min<size_t>(s.picture.size(), nBufSize);
            if (pBuf && n) std::memcpy(pBuf, s.picture.data(), n);
            if (pPicLen) *pPicLen = static_cast<uint32_t>(n);
        }
        return static_cast<int32_t>(r);
    }
    int32_t GetRealFrameBitRate(double* pBitRate) override
    {
        return Record("GetRealFrameBitRate", {}, 1, [&](LumoScriptCall&) {
            if (pBitRate) *pBitRate = State().fBitRate;
        });
    }
    int32_t setDisplayRegion(int32_t nRegion, const LUMORECT* pRect, HWND hWnd, int32_t bEnable) override
    {
        return Record("setDisplayRegion", {nRegion, bEnable}, 1, [&](LumoScriptCall& c) {
            if (pRect) c.rect = *pRect;
            c.hWnd = hWnd;
        });
    }
    int32_t queryPlayInfo(int32_t nType, void* pBuf, int32_t nBufLen, int32_t* pOutLen) override
    {
        // Does not go through Record, because the default result depends on the stored queries and
        // the answer must be copied under the same lock that found it.
        ScriptState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        LumoScriptCall c = NewCall(s, "queryPlayInfo");
        c.vArgs = {nType, nBufLen};
        s.calls.push_back(std::move(c));
        auto it = s.queries.find(nType);
        // Unscripted, the call succeeds exactly when SetQueryResult has stored a value for this
        // type.
        int64_t nDefault = it != s.queries.end() ? 1 : 0;
        int64_t r = TakeResult(s, m_nPort, "queryPlayInfo", nDefault);
        // A nonzero scripted result without a stored value is returned as it is, with pBuf and
        // *pOutLen untouched.
        if (!r || it == s.queries.end()) return static_cast<int32_t>(r);
        const std::vector<uint8_t>& v = it->second;
        // The value is copied whole or not at all: 8 stored bytes with nBufLen 4 give 0 and write
        // nothing. The sign is tested before the cast, since -1 would become a huge size_t and
        // pass. By this point a queued result has already been used up.
        if (!pBuf || nBufLen < 0 || static_cast<size_t>(nBufLen) < v.size()) return 0;
        std::memcpy(pBuf, v.data(), v.size());
        if (pOutLen) *pOutLen = static_cast<int32_t>(v.size());
        return static_cast<int32_t>(r);
    }
    int32_t EnableLargePicAdjustment(int32_t bEnable) override { return Int("EnableLargePicAdjustment", {bEnable}); }

    int32_t Pause(int32_t bPause) override { return Int("Pause", {bPause}); }
    int32_t fast() override { return Int("fast", {}); }
    int32_t slow() override { return Int("slow", {}); }
    int32_t SetPlayDirection(int32_t nDirection) override { return Int("SetPlayDirection", {nDirection}); }
    int32_t playOneByOne() override { return Int("playOneByOne", {}); }
    int32_t playOneByOneBack() override { return Int("playOneByOneBack", {}); }
    double getPlayPos() override
    {
        // Called for the journal entry only. The scripted result is an integer and is dropped; the
        // position comes from CLumoScript::SetPlayPos.
        Record("getPlayPos", {}, 0);
        ScriptState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.fPlayPos;
    }
    int32_t setPlayPos(double fPos) override
    {
        // The position goes into fArg because vArgs holds integers and would lose the fraction. It
        // does not change what getPlayPos returns.
        return Record("setPlayPos", {}, 1, [&](LumoScriptCall& c) { c.fArg = fPos; });
    }
    uint32_t getPlayedTime() override { return static_cast<uint32_t>(Record("getPlayedTime", {}, 0)); }
    uint32_t GetPlayedTimeEx() override { return static_cast<uint32_t>(Record("GetPlayedTimeEx", {}, 0)); }
    int32_t SetPlayedTimeEx(uint32_t nMilliseconds) override { return Int("SetPlayedTimeEx", {nMilliseconds}); }
    uint32_t GetFileTime() override { return static_cast<uint32_t>(Record("GetFileTime", {}, 0)); }

    int32_t startRecord(const char* szFile, int32_t nType) override
    {
        return Record("startRecord", {nType}, 1, [&](LumoScriptCall& c) { c.strText = szFile ? szFile : ""; });
    }
    int32_t stopRecord() override { return Int("stopRecord", {}); }

private:
    // Needs the lock, because it takes the next number from the shared counter. The caller has to
    // add the entry to the journal itself.
    LumoScriptCall NewCall(ScriptState& s, const char* szMethod)
    {
        LumoScriptCall c;
        c.nOrder = s.nOrder++;
        c.nPort = m_nPort;
        c.strMethod = szMethod;
        return c;
    }

    // Journals one call (fill adds what is particular to it, under the script lock) and returns its
    // scripted result.
    template <typename Fill>
    int64_t Record(const char* szMethod, std::vector<int64_t> vArgs, int64_t nDefault, Fill&& fill)
    {
        ScriptState& s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        LumoScriptCall c = NewCall(s, szMethod);
        c.vArgs = std::move(vArgs);
        // Runs with the lock held and before the entry is stored, so it can still complete it. It
        // may use State() directly but must not lock the mutex again.
        fill(c);
        s.calls.push_back(std::move(c));
        // Taken under the same lock as the journal entry, so that with several threads queued
        // results are handed out in journal order.
        return TakeResult(s, m_nPort, szMethod, nDefault);
    }
    int64_t Record(const char* szMethod, std::vector<int64_t> vArgs, int64_t nDefault)
    {
        return Record(szMethod, std::move(vArgs), nDefault, [](LumoScriptCall&) {});
    }
    // For calls whose unscripted answer is success, reported as 1. The 64-bit result is narrowed
    // to 32 bits.
    int32_t Int(const char* szMethod, std::vector<int64_t> vArgs)
    {
        return static_cast<int32_t>(Record(szMethod, std::move(vArgs), 1));
    }
    int32_t SetCb(const char* szMethod, CbKind kind, const void* pFn, void* pUser)
    {
        return static_cast<int32_t>(Record(szMethod, {}, 1, [&](LumoScriptCall& c) {
            c.pFn = pFn;
            c.pUser = pUser;
            // Stored whatever the scripted result is. A null function overwrites the previous one,
            // which works as unregistering because TakeCallback ignores null.
            State().callbacks[{m_nPort, kind}] = {pFn, pUser};
        }));
    }

    int32_t m_nPort;
};

// Matches LumoBackendFactory so that it can be installed as the factory. The CLumoPlayer that
// called it owns the object and deletes it.
ILumoPlayerBackend* CreateScripted(int32_t nPort, int32_t nProviderType)
{
    return new CScriptBackend(nPort, nProviderType);
}

// Copies the registration and leaves it in place, so it can be fired repeatedly. The lock is
// released on return, before the callback runs; the callback can therefore call player methods or
// CLumoScript without deadlock.
bool TakeCallback(int32_t nPort, CbKind kind, Callback& out)
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.callbacks.find({nPort, kind});
    if (it == s.callbacks.end() || !it->second.pFn) return false;
    out = it->second;
    return true;
}

template <typename Fn>
Fn As(const Callback& cb)
{
    // reinterpret_cast can't remove const, hence the inner const_cast. Fn must be the type the
    // function was registered with; the CbKind passed to TakeCallback has to match it.
    return reinterpret_cast<Fn>(const_cast<void*>(cb.pFn));
}

}  // namespace

void CLumoScript::Install()
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Each Install starts from a clean state, including a repeated one while the scripts are
    // already in place.
    s.ResetLocked();
    LumoBackendFactory prev = LumoPlayer_SetBackendFactory(&CreateScripted);
    // On a repeated Install, prev is CreateScripted itself. Saving it would make Uninstall put the
    // scripted backend back in place of the real predecessor.
    if (!s.bInstalled) s.pfnPrevious = prev;
    s.bInstalled = true;
}

// Does nothing unless installed. The journal and scripts are kept, and players already constructed
// keep their scripted backend; only new players get the previous factory.
void CLumoScript::Uninstall()
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.bInstalled) return;
    LumoPlayer_SetBackendFactory(s.pfnPrevious);
    s.bInstalled = false;
}

// Clears scripts, journal and registrations but leaves the factory installed, so new players are
// still scripted.
void CLumoScript::Reset()
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.ResetLocked();
}

// Replaces an earlier value for the same port and method. Results already queued are left alone
// and are still used first.
void CLumoScript::SetResult(const std::string& strMethod, int64_t nValue, int32_t nPort)
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    Script& sc = s.scripts[{nPort, strMethod}];
    sc.bHasValue = true;
    sc.nValue = nValue;
}

// Each pushed result serves one call. Once the queue is empty, the lasting value applies if there
// is one, otherwise the method's default.
void CLumoScript::PushResult(const std::string& strMethod, int64_t nValue, int32_t nPort)
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.scripts[{nPort, strMethod}].queued.push_back(nValue);
}

void CLumoScript::SetPictureSize(int32_t nWidth, int32_t nHeight)
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.nWidth = nWidth;
    s.nHeight = nHeight;
}

void CLumoScript::SetPlayPos(double fPos)
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fPlayPos = fPos;
}

void CLumoScript::SetBitRate(double fBitRate)
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fBitRate = fBitRate;
}

void CLumoScript::SetColor(int32_t nBrightness, int32_t nContrast, int32_t nSaturation, int32_t nHue)
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.color[0] = nBrightness;
    s.color[1] = nContrast;
    s.color[2] = nSaturation;
    s.color[3] = nHue;
}

void CLumoScript::SetAudioChooseState(int32_t nState)
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.nChooseState = nState;
}

void CLumoScript::SetAudioChannels(uint32_t nChannels)
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.nChannels = nChannels;
}

// Replaces the stored bytes for this type. From then on the query succeeds without a scripted
// result, until a reset removes the entry.
void CLumoScript::SetQueryResult(int32_t nType, const std::vector<uint8_t>& vValue)
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.queries[nType] = vValue;
}

void CLumoScript::SetPicture(const std::vector<uint8_t>& vBytes)
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.picture = vBytes;
}

// Returns a copy, so the caller can walk through it while players go on adding entries.
std::vector<LumoScriptCall> CLumoScript::Calls()
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls;
}

std::vector<LumoScriptCall> CLumoScript::Calls(int32_t nPort)
{
    std::vector<LumoScriptCall> out;
    // Calls() takes the lock itself, so none may be held here. It returns a private copy, which is
    // why moving entries out of it leaves the shared journal intact.
    for (LumoScriptCall& c : Calls()) {
        if (c.nPort == nPort) out.push_back(std::move(c));
    }
    return out;
}

std::vector<std::string> CLumoScript::Methods(int32_t nPort)
{
    std::vector<std::string> out;
    for (LumoScriptCall& c : Calls()) {
        // Port -1 selects all players here, whereas Calls(nPort) compares the port literally.
        if (nPort == -1 || c.nPort == nPort) out.push_back(std::move(c.strMethod));
    }
    return out;
}

size_t CLumoScript::Count(const std::string& strMethod, int32_t nPort)
{
    size_t n = 0;
    // The comparison adds 1 or 0: for ctor, play, play, stop the count of "play" is 2.
    for (const std::string& m : Methods(nPort)) n += m == strMethod;
    return n;
}

// Empties the journal only; scripts and registrations stay. Numbering goes on, so after three
// cleared entries numbered 0 to 2 the next one gets 3.
void CLumoScript::ClearCalls()
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.clear();
}

// Counts scripted backends constructed and not yet destroyed, whatever resets came in between, so
// a test can detect a leaked player.
int32_t CLumoScript::LivePlayers()
{
    ScriptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.nLive;
}

// The pattern for the Fire functions: false means that no callback is registered for the port.
// Otherwise the callback runs on the calling thread, and true is returned once it has finished.
bool CLumoScript::FireDraw(int32_t nPort, HDC hDc)
{
    Callback cb;
    if (!TakeCallback(nPort, CbKind::Draw, cb)) return false;
    As<LumoDrawCallBack>(cb)(nPort, hDc, cb.pUser);
    return true;
}

bool CLumoScript::FireDecode(int32_t nPort, const char* pBuf, int32_t nSize, const LUMO_FRAME_INFO* pInfo)
{
    Callback cb;
    if (!TakeCallback(nPort, CbKind::Decode, cb)) return false;
    As<LumoDecCallBack>(cb)(nPort, pBuf, nSize, pInfo, cb.pUser, 0);
    return true;
}

bool CLumoScript::FireDemux(int32_t nPort, const char* pBuf, int32_t nSize, int32_t nValue1, int32_t nValue2)
{
    Callback cb;
    if (!TakeCallback(nPort, CbKind::Demux, cb)) return false;
    As<LumoDemuxCallBack>(cb)(nPort, pBuf, nSize, nValue1, nValue2, cb.pUser);
    return true;
}

bool CLumoScript::FireIvs(int32_t nPort, const char* pBuf, int32_t nType, int32_t nLen, int32_t nCount)
{
    Callback cb;
    if (!TakeCallback(nPort, CbKind::Ivs, cb)) return false;
    // The port only selects the registration; this callback type doesn't receive it, so the
    // receiver must tell players apart by pUser. FireCapture works the same way.
    As<LumoIvsCallBack>(cb)(pBuf, nType, nLen, nCount, cb.pUser, 0);
    return true;
}

bool CLumoScript::FireFileEnd(int32_t nPort)
{
    Callback cb;
    if (!TakeCallback(nPort, CbKind::FileEnd, cb)) return false;
    As<LumoFileEndCallBack>(cb)(nPort, cb.pUser);
    return true;
}

bool CLumoScript::FireFileTime(int32_t nPort, int64_t nBegin, int64_t nEnd)
{
    Callback cb;
    if (!TakeCallback(nPort, CbKind::FileTime, cb)) return false;
    As<LumoFileTimeCallBack>(cb)(nPort, nBegin, nEnd, cb.pUser);
    return true;
}

bool CLumoScript::FireCapture(int32_t nPort, const char* pData, int32_t nLen)
{
    Callback cb;
    if (!TakeCallback(nPort, CbKind::Capture, cb)) return false;
    As<LumoAudioCaptureCallBack>(cb)(pData, nLen, cb.pUser);
    return true;
}
