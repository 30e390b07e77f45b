// Conversion of the application's alarm data into the IVS drawing library's alarm rule structure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VortaIvs.h"

// Room for the application's alarm data; longer data is cut to it.
constexpr size_t kAlarmDataSize = 134312;

// The alarm record: the alarm type and the data as the application gave it (nLen bytes of data,
// at most kAlarmDataSize).
struct AlarmRecord {
    uint32_t nAlarmType = 0;
    size_t nLen = 0;
    uint8_t data[kAlarmDataSize];
};

// Fills out (zeroed first): count 1 and, for the alarm types with a known layout, the rule name from
// offset 4, the alarm type, and the value byte and regions at the offsets of the type. Only the record's nLen bytes are
// read: a field beyond them counts as absent (value 0, no region).
void ConvertAlarm(const AlarmRecord& rec, VIVS_ALARM_RULE& out);
