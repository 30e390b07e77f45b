#include "TextEngine.h"

#include <fontconfig/fontconfig.h>
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>

#include "Raster.h"
#include "vwin/Windows.h"

namespace vwin {
namespace {

// The system's texts are Chinese: a face that lacks a character borrows it from a CJK face.
constexpr const char* kFallbackLang = "zh-cn";
constexpr int kDefaultCellHeight = 16;
// Glyphs beyond this size would only cost memory; no window is taller than 8192 pixels anyway.
constexpr int kMaxEm = 2048;
// Sizes and characters in use stay few; the cache starts over when they grow past this.
constexpr size_t kMaxCachedGlyphs = 8192;
constexpr size_t kMaxFamilies = 256;

int CeilDiv(long a, long b)
{
    return static_cast<int>((a + b - 1) / b);
}

}  // namespace

TextEngine& TextEngine::Get()
{
    // Never destroyed: drawing threads may still run while the process exits.
    static TextEngine* engine = new TextEngine;
    return *engine;
}

bool TextEngine::Init()
{
    if (m_library != nullptr) return true;
    if (m_initFailed) return false;
    if (!FcInit() || FT_Init_FreeType(&m_library) != 0) {
        m_library = nullptr;
        m_initFailed = true;
        return false;
    }
    return true;
}

FT_Face TextEngine::LoadFace(const std::string& file, int index)
{
    auto key = std::make_pair(file, index);
    auto it = m_faces.find(key);
    if (it != m_faces.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(m_library, file.c_str(), index, &face) != 0 || !FT_IS_SCALABLE(face)) {
        if (face != nullptr) FT_Done_Face(face);
        face = nullptr;
    }
    // A file that fails to load is remembered as such and not read again.
    m_faces.emplace(std::move(key), face);
    return face;
}

FT_Face TextEngine::FaceFor(const std::string& family)
{
    auto it = m_families.find(family);
    if (it != m_families.end()) return it->second;
    FT_Face face = nullptr;
    FcPattern* pattern = FcPatternCreate();
    if (pattern != nullptr) {
        if (!family.empty()) {
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        }
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(kFallbackLang));
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        if (match != nullptr) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                face = LoadFace(reinterpret_cast<const char*>(file), index);
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    // Names come from applications; past the cap they are still resolved, just not remembered.
    if (m_families.size() < kMaxFamilies) m_families.emplace(family, face);
    return face;
}

std::shared_ptr<const Glyph> TextEngine::GlyphFor(FT_Face face, unsigned index, int em, bool bold, bool italic)
{
    auto key = std::make_tuple(face, index, em, bold, italic);
    auto it = m_glyphs.find(key);
    if (it != m_glyphs.end()) return it->second;

    auto glyph = std::make_shared<Glyph>();
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) == 0 &&
        FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) == 0) {
        FT_GlyphSlot slot = face->glyph;
        if (bold) FT_GlyphSlot_Embolden(slot);
        if (italic) FT_GlyphSlot_Oblique(slot);
        glyph->advance = static_cast<int>((slot->advance.x + 32) >> 6);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            const FT_Bitmap& bm = slot->bitmap;
            glyph->width = static_cast<int>(bm.width);
            glyph->height = static_cast<int>(bm.rows);
            glyph->left = slot->bitmap_left;
            glyph->top = slot->bitmap_top;
            glyph->alpha.resize(static_cast<size_t>(glyph->width) * glyph->height);
            for (int y = 0; y < glyph->height; ++y) {
                // A negative pitch means the rows are stored bottom-up.
                const unsigned char* row = bm.pitch >= 0
                                               ? bm.buffer + static_cast<long>(y) * bm.pitch
                                               : bm.buffer + static_cast<long>(glyph->height - 1 - y) * -bm.pitch;
                std::copy_n(row, glyph->width, &glyph->alpha[static_cast<size_t>(y) * glyph->width]);
            }
        }
    }
    if (m_glyphs.size() >= kMaxCachedGlyphs) m_glyphs.clear();
    m_glyphs.emplace(std::move(key), glyph);
    return glyph;
}

bool TextEngine::Layout(const FontSpec& font, std::u32string_view text, TextLine* line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Init()) return false;
    FT_Face primary = FaceFor(font.faceUtf8);
    FT_Face fallback = FaceFor(std::string());
    if (primary == nullptr) primary = fallback;
    if (primary == nullptr) return false;

    const long upem = primary->units_per_EM > 0 ? primary->units_per_EM : 1000;
    const long cellUnits = std::max<long>(primary->ascender - primary->descender, 1);
    const int height = font.height == 0 ? kDefaultCellHeight : font.height;
    long em = 0;
    if (height < 0) {
        em = -static_cast<long>(height);
    } else {
        em = std::lround(static_cast<double>(height) * upem / cellUnits);
    }
    em = std::clamp<long>(em, 1, kMaxEm);
    const bool bold = font.weight >= FW_SEMIBOLD && !(primary->style_flags & FT_STYLE_FLAG_BOLD);
    const bool italic = font.italic && !(primary->style_flags & FT_STYLE_FLAG_ITALIC);

    *line = TextLine();
    if (height > 0 && height <= kMaxEm) {
        // A cell height is kept exactly, split between ascent and descent as the face does.
        line->ascent = static_cast<int>(std::lround(static_cast<double>(height) * primary->ascender / cellUnits));
        line->descent = height - line->ascent;
    } else {
        line->ascent = CeilDiv(primary->ascender * em, upem);
        line->descent = CeilDiv(-primary->descender * em, upem);
    }
    line->lineThickness =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(primary->underline_thickness) * em / upem)));
    line->underlineY =
        std::clamp(static_cast<int>(std::lround(-static_cast<double>(primary->underline_position) * em / upem)), 1,
                   std::max(1, line->descent - line->lineThickness));
    line->strikeY = line->ascent / 3;

    int pen = 0;
    for (char32_t cp : text) {
        if (cp < 0x20 || cp == 0x7F) continue;
        FT_Face face = primary;
        unsigned index = FT_Get_Char_Index(primary, cp);
        if (index == 0 && fallback != nullptr && fallback != primary) {
            const unsigned alt = FT_Get_Char_Index(fallback, cp);
            if (alt != 0) {
                face = fallback;
                index = alt;
            }
        }
        // A character no face has is drawn as the primary face's missing-glyph box.
        auto glyph = GlyphFor(face, index, static_cast<int>(em), bold, italic);
        line->glyphs.push_back(PlacedGlyph{glyph, pen});
        pen += glyph->advance;
        // Whatever lies further right is outside every surface.
        if (pen > kCoordLimit) break;
    }
    line->width = pen;
    return true;
}

}  // namespace vwin
