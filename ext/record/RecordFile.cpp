// The output file of a download or a record-by-camera stream, with its partitions.
#include "record/RecordFile.h"

#include "core/ExtLog.h"

// Picks the file that takes a stream's next block, either one whole file or a run of numbered
// partitions. Choose has to come before each write and CountWritten after it, because the byte
// count they share decides when the next partition starts. SetPartitions opens and closes nothing,
// so a file already open stays in use until the limit.
bool MakePartitionName(char (&szName)[kPathLen], const char* szBase, uint32_t nNo, const char* szExt)
{
    const int n = std::snprintf(szName, kPathLen, "%s_(%u)%s", szBase, nNo, szExt);
    // snprintf returns the full length without the terminator, so a result equal to kPathLen
    // already means a cut name.
    return n >= 0 && static_cast<uint32_t>(n) < kPathLen;
}

void CRecordFile::SetName(const char* szName)
{
    std::snprintf(m_szName, sizeof m_szName, "%s", szName != nullptr ? szName : "");
}

void CRecordFile::SetPartitions(const char* szBase, const char* szExt, uint32_t nLimitBytes)
{
    m_bPartition = true;
    std::snprintf(m_szPartitionBase, sizeof m_szPartitionBase, "%s", szBase);
    std::snprintf(m_szPartitionExt, sizeof m_szPartitionExt, "%s", szExt);
    m_nPartitionNo = 0;
    m_nPartitionBytes = 0;
    m_nPartitionLimit = nLimitBytes;
}

bool CRecordFile::OpenWhole()
{
    if (m_pFile == nullptr) m_pFile = std::fopen(m_szName, "wb");
    return m_pFile != nullptr;
}

bool CRecordFile::Choose()
{
    // The count is checked before the write: with limit 1000 and 990 bytes held, a 50-byte block
    // still goes here, and the next call moves on at 1040.
    if (m_pFile != nullptr && (!m_bPartition || m_nPartitionBytes < m_nPartitionLimit)) return true;
    if (!m_bPartition) {
        if (OpenWhole()) return true;
        OBJ_LOG("fnMediaDataCallback", kLogFailure, "[VORTA_EXT]download file %s cannot be opened", m_szName);
        return false;
    }
    Close();
    ++m_nPartitionNo;
    char name[kPathLen];
    const bool bFits = MakePartitionName(name, m_szPartitionBase, m_nPartitionNo, m_szPartitionExt);
    if (bFits) m_pFile = std::fopen(name, "wb");
    // Taking the number back keeps PartitionNo at the last partition opened and makes the next
    // call retry the same one.
    if (m_pFile == nullptr) --m_nPartitionNo;
    m_nPartitionBytes = 0;
    if (m_pFile == nullptr && bFits) {
        OBJ_LOG("fnMediaDataCallback", kLogFailure, "[VORTA_EXT]download partition %s cannot be opened", name);
    } else if (!bFits) {
        OBJ_LOG("fnMediaDataCallback", kLogFailure,
                "[VORTA_EXT]download partition %u of %s: its name would be %u bytes or more", m_nPartitionNo + 1,
                m_szPartitionBase, kPathLen);
    }
    return m_pFile != nullptr;
}

bool CRecordFile::Flush()
{
    return m_pFile == nullptr || std::fflush(m_pFile) == 0;
}

void CRecordFile::Close()
{
    if (m_pFile != nullptr) std::fclose(m_pFile);
    m_pFile = nullptr;
}
