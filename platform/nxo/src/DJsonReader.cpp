/*
 * Turns library parse exceptions into a false result with a message; the file form loads the whole
 * text, then uses the same parser.
 */
#include <nxo/DJsonReader.h>

#include <fstream>
#include <sstream>

namespace nxo {

bool DJsonReader::Parse(std::string_view text, nlohmann::json& out, std::string* err)
{
    try {
        // The assignment happens only after a complete parse, so a throw leaves out as it was.
        out = nlohmann::json::parse(text.begin(), text.end(), /*cb=*/nullptr, /*allow_exceptions=*/true,
                                    /*ignore_comments=*/true);
        return true;
    } catch (const nlohmann::json::exception& e) {
        if (err) *err = e.what();
        return false;
    }
}

bool DJsonReader::ParseFile(const std::string& path, nlohmann::json& out, std::string* err)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (err) *err = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        if (err) *err = "cannot read " + path;
        return false;
    }
    // An empty file arrives here as empty text and fails as a syntax error.
    if (!Parse(text.str(), out, err)) {
        if (err) *err = path + ": " + *err;
        return false;
    }
    return true;
}

}  // namespace nxo
