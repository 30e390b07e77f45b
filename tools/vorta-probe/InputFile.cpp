/*
 * Opens a file and hands it out in blocks, reporting failures as text through pError; the handle
 * stays open until the destructor, even after a directory was refused.
 */
#include "InputFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

CInputFile::~CInputFile()
{
    if (m_pFile) std::fclose(m_pFile);
}

bool CInputFile::Open(const std::string& strPath, std::string* pError)
{
    m_strPath = strPath;
    m_pFile = std::fopen(strPath.c_str(), "rb");
    if (!m_pFile) {
        *pError = "cannot read " + strPath + ": " + std::strerror(errno);
        return false;
    }
    // A directory opens, but reading it fails: say so before anything is parsed.
    struct stat st;
    if (fstat(fileno(m_pFile), &st) == 0 && S_ISDIR(st.st_mode)) {
        *pError = "cannot read " + strPath + ": it is a directory";
        return false;
    }
    return true;
}

size_t CInputFile::Read(uint8_t* pBuf, size_t n, std::string* pError)
{
    const size_t nRead = std::fread(pBuf, 1, n, m_pFile);
    // A short read is also how the end looks, so ferror decides. On an error the bytes already
    // read are dropped.
    if (nRead < n && std::ferror(m_pFile)) {
        m_bFailed = true;
        *pError = "reading " + m_strPath + " failed: " + std::strerror(errno);
        return 0;
    }
    return nRead;
}
