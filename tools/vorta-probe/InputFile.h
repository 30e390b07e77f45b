// The file vorta-probe reads, block by block as the parser is fed: nothing of it is held beyond
// the block in hand, so a file of any size (or an endless device) costs one block of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class CInputFile {
public:
    CInputFile() = default;
    CInputFile(const CInputFile&) = delete;
    CInputFile& operator=(const CInputFile&) = delete;
    ~CInputFile();

    // False with a message in *pError when the path cannot be read as a stream of bytes (missing,
    // no permission, a directory).
    bool Open(const std::string& strPath, std::string* pError);
    // Fills up to n bytes (fewer only at the end of the input); 0 at the end. On a read error
    // returns 0 and Failed() says so, with the reason in *pError.
    size_t Read(uint8_t* pBuf, size_t n, std::string* pError);
    bool Failed() const { return m_bFailed; }

private:
    std::FILE* m_pFile = nullptr;
    std::string m_strPath;
    bool m_bFailed = false;
};
