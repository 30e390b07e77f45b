// Fonts found through fontconfig, glyphs rendered by FreeType and cached, lines laid out.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace vwin {

struct FontSpec {
    int height = 0;  // as CreateFontA takes it: < 0 character height, > 0 cell height, 0 default
    int weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::string faceUtf8;
};

// An 8-bit coverage mask, rows of `width` bytes; (left, top) place it relative to the pen on the
// baseline (top counts upwards, as FreeType gives it).
struct Glyph {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int advance = 0;
    std::vector<uint8_t> alpha;
};

struct PlacedGlyph {
    std::shared_ptr<const Glyph> glyph;
    int penX;  // from the line's start
};

struct TextLine {
    std::vector<PlacedGlyph> glyphs;
    int width = 0;
    int ascent = 0;      // cell part above the baseline
    int descent = 0;     // cell part below it
    int underlineY = 0;  // below the baseline
    int strikeY = 0;     // above the baseline
    int lineThickness = 1;
    int Height() const { return ascent + descent; }
};

class TextEngine {
public:
    static TextEngine& Get();

    // Lays out one line of text (control characters take no room). False when no font loads.
    bool Layout(const FontSpec& font, std::u32string_view text, TextLine* line);

private:
    TextEngine() = default;
    bool Init();
    // The face fontconfig picks for the family (empty: the CJK default), or null.
    FT_Face FaceFor(const std::string& family);
    FT_Face LoadFace(const std::string& file, int index);
    std::shared_ptr<const Glyph> GlyphFor(FT_Face face, unsigned index, int em, bool bold, bool italic);

    // Guards FreeType (neither the library nor a face may be used by two threads) and the caches.
    std::mutex m_mutex;
    FT_Library m_library = nullptr;
    bool m_initFailed = false;
    std::map<std::pair<std::string, int>, FT_Face> m_faces;  // by file and face index
    std::map<std::string, FT_Face> m_families;               // by the name asked for
    std::map<std::tuple<FT_Face, unsigned, int, bool, bool>, std::shared_ptr<const Glyph>> m_glyphs;
};

}  // namespace vwin
