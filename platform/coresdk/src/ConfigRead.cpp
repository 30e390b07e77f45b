/*
 * Turns JSON fields into checked C++ values and builds a camera's record list from them. The
 * readers share no state: each takes the object, a key and a text saying where it sits, and leaves
 * through Fail at the first bad value, so ParseRecords gives back a complete list or none.
 */
#include "ConfigRead.h"

#include <set>

namespace vcore {

// ConfigError has no std::exception base, so a handler must catch it by its own type.
[[noreturn]] void Fail(const std::string& text)
{
    throw ConfigError{text};
}

// The range is checked on 64 bits before narrowing, so 4294967297 is refused instead of becoming
// 1. An absent key gives def without a range check.
int IntIn(const nlohmann::json& j, const char* key, int def, int lo, int hi, const std::string& where)
{
    if (!j.contains(key)) return def;
    if (!j[key].is_number_integer()) Fail(where + ": \"" + key + "\" must be an integer");
    const int64_t v = j[key].get<int64_t>();
    if (v < lo || v > hi)
        Fail(where + ": \"" + key + "\" must be within " + std::to_string(lo) + ".." + std::to_string(hi));
    return static_cast<int>(v);
}

std::string Str(const nlohmann::json& j, const char* key, const std::string& def, const std::string& where)
{
    if (!j.contains(key)) return def;
    if (!j[key].is_string()) Fail(where + ": \"" + key + "\" must be a text");
    return j[key].get<std::string>();
}

bool Bool(const nlohmann::json& j, const char* key, bool def, const std::string& where)
{
    if (!j.contains(key)) return def;
    if (!j[key].is_boolean()) Fail(where + ": \"" + key + "\" must be true or false");
    return j[key].get<bool>();
}

// The key must be present, since it is indexed directly; ParseRecords asks contains() first.
uint64_t Seconds(const nlohmann::json& r, const char* key, const std::string& where)
{
    if (!r[key].is_number_integer() || r[key].get<int64_t>() < 0)
        Fail(where + ": \"" + key + "\" must be a count of seconds");
    return r[key].get<uint64_t>();
}

std::vector<RecordFileCfg> ParseRecords(const nlohmann::json& c, int64_t now, const std::string& where)
{
    std::vector<RecordFileCfg> records;
    std::set<int> indexes;
    for (const nlohmann::json& r : c.value("records", nlohmann::json::array())) {
        RecordFileCfg rec;
        // The default is the record's position from 1 and can collide: after a first record with
        // index 2, a second one without an index also gets 2 and fails.
        rec.nIndex = IntIn(r, "index", static_cast<int>(records.size()) + 1, 0, INT32_MAX, where + " record");
        if (!indexes.insert(rec.nIndex).second) Fail(where + ": record index " + std::to_string(rec.nIndex) + " twice");
        rec.nSourceType = IntIn(r, "source", 1, 1, 2, where + " record");
        rec.nRecordType = IntIn(r, "type", 1, 1, 3, where + " record");
        // "begin" wins when both are given. With now at 1000000, a "beginAgo" of 3600 gives
        // 996400.
        if (r.contains("begin"))
            rec.nBegin = Seconds(r, "begin", where);
        else if (r.contains("beginAgo"))
            rec.nBegin = static_cast<uint64_t>(now) - Seconds(r, "beginAgo", where);
        else
            Fail(where + ": a record needs \"begin\" or \"beginAgo\"");
        const uint64_t secs = r.contains("seconds") ? Seconds(r, "seconds", where) : 60;
        if (secs == 0 || secs > 86400) Fail(where + ": record \"seconds\" must be 1..86400");
        rec.nEnd = rec.nBegin + secs;
        rec.nSizeKB = static_cast<uint32_t>(IntIn(r, "sizeKB", 0, 0, INT32_MAX, where + " record"));
        rec.strUri = Str(r, "uri", "", where + " record");
        records.push_back(rec);
    }
    return records;
}

}  // namespace vcore
