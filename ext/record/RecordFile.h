// The output file of a download or a record-by-camera stream: one file under the name the
// application gave, or numbered partitions of a size limit once the application asked for them.
// It is opened with the first block that has to be written and closed when its record lets it go.
#pragma once

#include <cstdint>
#include <cstdio>

#include "record/FileNameField.h"

constexpr uint32_t kPartitionExtLen = 64;

class CRecordFile {
public:
    CRecordFile() = default;
    CRecordFile(const CRecordFile&) = delete;
    CRecordFile& operator=(const CRecordFile&) = delete;
    ~CRecordFile() { Close(); }

    // The name the application gave (cut to the field; the starts refuse names that do not fit).
    void SetName(const char* szName);
    const char* Name() const { return m_szName; }

    // From the next file on, the data go into "<base>_(<n>)<ext>" with n counting from 1, each file
    // taking blocks until it holds nLimitBytes (a file may exceed it by the block that reached it).
    void SetPartitions(const char* szBase, const char* szExt, uint32_t nLimitBytes);
    bool Partitioned() const { return m_bPartition; }
    // The number of the current partition (0 before the first).
    uint32_t PartitionNo() const { return m_nPartitionNo; }

    // Makes sure a file takes the next block: the open one, or the next partition once the current
    // one reached its limit. False (logged) when none could be opened.
    bool Choose();
    // Opens the file under its name unless one is open (no partitions); false when it cannot be.
    bool OpenWhole();
    FILE* Handle() const { return m_pFile; }
    // Counts bytes written into the current file (for its partition limit).
    void CountWritten(uint32_t nLen) { m_nPartitionBytes += nLen; }
    // Writes what the file still buffers; false when it was refused (a full disk). True with no file.
    bool Flush();
    void Close();

private:
    char m_szName[kPathLen] = {0};
    FILE* m_pFile = nullptr;
    bool m_bPartition = false;
    uint32_t m_nPartitionNo = 0;
    uint32_t m_nPartitionBytes = 0;
    uint32_t m_nPartitionLimit = 0;
    char m_szPartitionBase[kPathLen] = {0};
    char m_szPartitionExt[kPartitionExtLen] = {0};
};

// The name of partition file nNo, "<base>_(<nNo>)<ext>", into szName; false when it would be
// kPathLen bytes or more (szName then holds it cut, for the log only).
bool MakePartitionName(char (&szName)[kPathLen], const char* szBase, uint32_t nNo, const char* szExt);
