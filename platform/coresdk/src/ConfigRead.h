// Checked readers of the configuration document's fields: a wrong type or a value out of range
// fails the whole load with a text that names the field and where it sits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SimConfig.h"

namespace vcore {

struct ConfigError {
    std::string text;
};

[[noreturn]] void Fail(const std::string& text);

int IntIn(const nlohmann::json& j, const char* key, int def, int lo, int hi, const std::string& where);
std::string Str(const nlohmann::json& j, const char* key, const std::string& def, const std::string& where);
bool Bool(const nlohmann::json& j, const char* key, bool def, const std::string& where);
uint64_t Seconds(const nlohmann::json& r, const char* key, const std::string& where);

// The "records" array of a camera; nowSeconds resolves "beginAgo".
std::vector<RecordFileCfg> ParseRecords(const nlohmann::json& camera, int64_t nowSeconds, const std::string& where);

}  // namespace vcore
