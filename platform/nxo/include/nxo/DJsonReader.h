#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <nxo/nxo_export.h>

namespace nxo {

// JSON reading that accepts // and /* */ comments. Never throws.
class NXO_API DJsonReader {
public:
    // On failure returns false, leaves out unchanged and puts a message into *err (if given).
    static bool Parse(std::string_view text, nlohmann::json& out, std::string* err = nullptr);
    static bool ParseFile(const std::string& path, nlohmann::json& out, std::string* err = nullptr);
};

}  // namespace nxo
