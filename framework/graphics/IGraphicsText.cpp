// Fonts loaded from memory through FreeType, text laid out and drawn with cairo, and SVG
// documents rendered by librsvg.
#include "GraphicsInternal.h"
#include "TextUtils.h"
#include <algorithm>
#include <cairo-ft.h>
#include <cmath>
#include <cstring>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <librsvg/rsvg.h>

// One FreeType library per graphics context, alive until the last face made from it is
// released by cairo (cairo may keep faces cached after the context is gone).
struct FontLibrary {
    FT_Library lib = nullptr;
    FontLibrary() { FT_Init_FreeType(&lib); }
    ~FontLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
};

namespace {

constexpr double kPi = 3.14159265358979323846;

struct FaceHolder {
    std::shared_ptr<FontLibrary> library;
    std::vector<unsigned char> bytes; // FreeType reads the face from these
    FT_Face face = nullptr;
    ~FaceHolder() {
        if (face) FT_Done_Face(face);
    }
};

const cairo_user_data_key_t kFaceHolderKey{};

void destroyFaceHolder(void* p) {
    delete static_cast<FaceHolder*>(p);
}

cairo_font_options_t* textOptions() {
    cairo_font_options_t* o = cairo_font_options_create();
    // Unhinted metrics keep widths proportional to the scale, so layouts match at every size.
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    return o;
}

struct TextBox {
    float width = 0.f;
    float height = 0.f; // the text size: ascender to descender
};

} // namespace

bool IGraphics::LoadFont(const char* fontID, const void* data, int dataSize) {
    if (!fontID || !data || dataSize <= 0) return false;
    auto& d = *mDraw;
    if (!d.fontLibrary) d.fontLibrary = std::make_shared<FontLibrary>();
    if (!d.fontLibrary->lib) return false;
    auto holder = std::make_unique<FaceHolder>();
    holder->library = d.fontLibrary;
    holder->bytes.assign(static_cast<const unsigned char*>(data),
                         static_cast<const unsigned char*>(data) + dataSize);
    if (FT_New_Memory_Face(d.fontLibrary->lib, holder->bytes.data(), FT_Long(holder->bytes.size()), 0,
                           &holder->face) != 0)
        return false;
    FT_Face face = holder->face;
    float asc = face->ascender, desc = face->descender;
    if (!(asc - desc > 0.f)) asc = float(face->bbox.yMax), desc = float(face->bbox.yMin);
    const float units = face->units_per_EM > 0 ? float(face->units_per_EM) : 1000.f;
    if (!(asc - desc > 0.f)) asc = 0.8f * units, desc = -0.2f * units;

    cairo_font_face_t* ff = cairo_ft_font_face_create_for_ft_face(face, 0);
    if (cairo_font_face_set_user_data(ff, &kFaceHolderKey, holder.get(), destroyFaceHolder) !=
        CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(ff);
        return false;
    }
    holder.release();
    LoadedFont f;
    f.face = ff;
    f.emPerSize = units / (asc - desc);
    f.ascent = asc / (asc - desc);
    f.hasReplacement = FT_Get_Char_Index(face, 0xFFFD) != 0;
    auto it = d.fonts.find(fontID);
    if (it != d.fonts.end()) {
        cairo_font_face_destroy(it->second.face);
        it->second = f;
    } else {
        d.fonts.emplace(fontID, f);
        if (d.firstFont.empty()) d.firstFont = fontID;
    }
    return true;
}

bool IGraphics::HasFont(const char* fontID) const {
    return fontID && mDraw->fonts.count(fontID) > 0;
}

std::string IGraphics::DialogFontID() const {
    if (HasFont("mainFont")) return "mainFont";
    return mDraw->firstFont;
}

namespace {

// Text as cairo gets it. cairo refuses text that is not valid UTF-8 or holds a noncharacter; file
// names from a disk may hold any bytes. Every text measured or drawn passes through here.
class CairoText {
public:
    CairoText(const char* str, const LoadedFont& font) : mStr(str ? str : "") {
        static constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD
        if (isDrawableUtf8(mStr) && (font.hasReplacement || !std::strstr(mStr, kReplacement))) return;
        mFixed = toDrawableUtf8(mStr);
        // A font without the replacement character would show nothing where it stands (or a box
        // in some fonts): a question mark tells of it in every font.
        if (!font.hasReplacement) {
            std::string marked;
            for (size_t at = 0, hit = 0; hit != std::string::npos; at = hit + 3) {
                hit = mFixed.find(kReplacement, at);
                marked.append(mFixed, at, hit == std::string::npos ? std::string::npos : hit - at);
                if (hit != std::string::npos) marked += '?';
            }
            mFixed = std::move(marked);
        }
        mStr = mFixed.c_str();
    }
    CairoText(const CairoText&) = delete;
    CairoText& operator=(const CairoText&) = delete;
    const char* c_str() const { return mStr; }
    bool empty() const { return *mStr == 0; }

private:
    const char* mStr;
    std::string mFixed;
};

const LoadedFont* findFont(const GraphicsDrawState& d, const IText& text) {
    auto it = d.fonts.find(text.mFont);
    if (it == d.fonts.end()) it = d.fonts.find(d.firstFont);
    return it == d.fonts.end() ? nullptr : &it->second;
}

// The glyphs of a text laid out from (x, y); none for a text cairo refuses. cairo_show_text and
// cairo_text_extents would put a refusal into the context, after which nothing draws until it is
// replaced, and cairo_scaled_font_text_extents into the font every context shares: converted here,
// the refusal stays with this one text.
class Glyphs {
public:
    Glyphs(cairo_scaled_font_t* sf, const CairoText& str, double x, double y) {
        if (str.empty() ||
            cairo_scaled_font_text_to_glyphs(sf, x, y, str.c_str(), -1, &mGlyphs, &mCount, nullptr, nullptr,
                                             nullptr) != CAIRO_STATUS_SUCCESS)
            mCount = 0;
    }
    ~Glyphs() { cairo_glyph_free(mGlyphs); }
    Glyphs(const Glyphs&) = delete;
    Glyphs& operator=(const Glyphs&) = delete;
    const cairo_glyph_t* data() const { return mGlyphs; }
    int count() const { return mCount; }

private:
    cairo_glyph_t* mGlyphs = nullptr;
    int mCount = 0;
};

float advanceOf(const LoadedFont& f, float size, const CairoText& str) {
    if (str.empty() || size <= 0.f) return 0.f;
    cairo_matrix_t fm, ctm;
    cairo_matrix_init_scale(&fm, size * f.emPerSize, size * f.emPerSize);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* o = textOptions();
    cairo_scaled_font_t* sf = cairo_scaled_font_create(f.face, &fm, &ctm, o);
    cairo_font_options_destroy(o);
    cairo_text_extents_t e{};
    {
        const Glyphs glyphs(sf, str, 0.0, 0.0);
        if (glyphs.count() > 0) cairo_scaled_font_glyph_extents(sf, glyphs.data(), glyphs.count(), &e);
    }
    cairo_scaled_font_destroy(sf);
    return float(e.x_advance);
}

// Device pixels a hinted glyph's ink may reach past its outline's box.
constexpr double kHintReach = 1.0;

// The whole device pixels a box in the user space of cr covers.
IRECT deviceBox(cairo_t* cr, double L, double T, double R, double B) {
    userToDeviceBox(cr, L, T, R, B);
    return IRECT(float(std::floor(L)), float(std::floor(T)), float(std::ceil(R)), float(std::ceil(B)));
}

// Shows the glyphs as a repaint of the whole picture does. cairo bounds what it composites by the
// glyphs' outline boxes when a clip cuts them, so the ink hinting moves past them is lost where the
// frame's area cuts the text: then they are shown on a copy of the pixels under their ink with the
// clip the whole picture has, and the area's part of the copy goes back.
void showGlyphsAsWhole(GraphicsDrawState& d, cairo_t* cr, const Glyphs& glyphs, const IRECT& inkPx,
                       float scale) {
    cairo_surface_t* target = cairo_get_target(cr);
    const IRECT ink = inkPx.Intersect(IRECT(0.f, 0.f, float(cairo_image_surface_get_width(target)),
                                            float(cairo_image_surface_get_height(target))));
    const IRECT back = ink.Intersect(d.areaPx);
    if (d.areaPx.Empty() || back == ink || back.Empty()) {
        cairo_show_glyphs(cr, glyphs.data(), glyphs.count());
        return;
    }
    const int x = int(ink.L), y = int(ink.T);
    cairo_surface_t* copy =
        cairo_surface_create_similar_image(target, CAIRO_FORMAT_ARGB32, int(ink.W()), int(ink.H()));
    cairo_t* c = cairo_create(copy);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(c, target, -x, -y);
    cairo_paint(c);
    setBaseMatrix(c, scale, x, y);
    cairo_rectangle(c, d.wholeClip.L, d.wholeClip.T, d.wholeClip.W(), d.wholeClip.H());
    cairo_clip(c);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    m.x0 -= x, m.y0 -= y;
    cairo_set_matrix(c, &m);
    cairo_set_scaled_font(c, cairo_get_scaled_font(cr));
    cairo_set_source(c, cairo_get_source(cr));
    cairo_set_operator(c, cairo_get_operator(cr));
    cairo_show_glyphs(c, glyphs.data(), glyphs.count());
    cairo_destroy(c);
    cairo_surface_flush(copy);
    cairo_save(cr);
    cairo_reset_clip(cr);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, copy, x, y);
    cairo_rectangle(cr, back.L, back.T, back.W(), back.H());
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(copy);
}

float alignedStart(float lo, float hi, float extent, int align) {
    return align == 0 ? lo : align == 1 ? 0.5f * (lo + hi) - 0.5f * extent : hi - extent;
}

// Axis-aligned box of a w x h box rotated by angle degrees about its top-left, relative to it.
IRECT rotatedExtent(float w, float h, float angle) {
    const double a = angle * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    const float xs[4] = {0.f, w, 0.f, w}, ys[4] = {0.f, 0.f, h, h};
    IRECT r(1e30f, 1e30f, -1e30f, -1e30f);
    for (int i = 0; i < 4; ++i) {
        const float x = float(xs[i] * c - ys[i] * s), y = float(xs[i] * s + ys[i] * c);
        r.L = std::min(r.L, x), r.R = std::max(r.R, x), r.T = std::min(r.T, y), r.B = std::max(r.B, y);
    }
    return r;
}

} // namespace

float IGraphics::MeasureText(const IText& text, const char* str, IRECT& bounds) const {
    const LoadedFont* f = findFont(*mDraw, text);
    const float w = f ? advanceOf(*f, text.mSize, CairoText(str, *f)) : 0.f;
    const float h = text.mSize;
    const IRECT ext = rotatedExtent(w, h, text.mAngle);
    const float x = alignedStart(bounds.L, bounds.R, ext.W(), int(text.mAlign));
    const float y = alignedStart(bounds.T, bounds.B, ext.H(), int(text.mVAlign));
    bounds = IRECT(x, y, x + ext.W(), y + ext.H());
    return w;
}

void IGraphics::DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend) {
    const LoadedFont* f = findFont(*mDraw, text);
    if (!f || !(text.mSize > 0.f)) return;
    cairo_t* cr = mDraw->cr;
    if (text.mAngle == 0.f) {
        // A line the clip leaves out is not laid out: its rows are known before its width. Half the
        // size spares what a glyph may reach past the ascender or descender.
        const float top = alignedStart(bounds.T, bounds.B, text.mSize, int(text.mVAlign));
        double cx0, cy0, cx1, cy1;
        cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
        if (top - 0.5f * text.mSize >= cy1 || top + 1.5f * text.mSize <= cy0) return;
    }
    const CairoText shown(str, *f);
    if (shown.empty()) return;
    const float w = advanceOf(*f, text.mSize, shown);
    const IRECT ext = rotatedExtent(w, text.mSize, text.mAngle);
    const float x = alignedStart(bounds.L, bounds.R, ext.W(), int(text.mAlign));
    const float y = alignedStart(bounds.T, bounds.B, ext.H(), int(text.mVAlign));
    cairo_save(cr);
    cairo_new_path(cr);
    // The rotated box's corner sits where the alignment puts its bounding box.
    cairo_translate(cr, x - ext.L, y - ext.T);
    cairo_rotate(cr, text.mAngle * kPi / 180.0);
    cairo_set_font_face(cr, f->face);
    cairo_set_font_size(cr, text.mSize * f->emPerSize);
    cairo_font_options_t* o = textOptions();
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
    setSourceColor(cr, text.mFGColor, blendWeight(blend));
    applyBlend(cr, blend);
    // Laid out from the current point as cairo_show_text would: the point is kept in fixed point,
    // which decides where the glyphs round to whole pixels.
    cairo_move_to(cr, 0.0, text.mSize * f->ascent);
    double ox = 0.0, oy = 0.0;
    cairo_get_current_point(cr, &ox, &oy);
    cairo_new_path(cr);
    const Glyphs glyphs(cairo_get_scaled_font(cr), shown, ox, oy);
    if (glyphs.count() > 0) {
        cairo_text_extents_t te;
        cairo_glyph_extents(cr, glyphs.data(), glyphs.count(), &te);
        // Hinting may move a glyph's ink past its outline's box by a pixel.
        const double x0 = ox + te.x_bearing, y0 = oy + te.y_bearing;
        double px = kHintReach, py = kHintReach;
        cairo_device_to_user_distance(cr, &px, &py);
        const double pad = std::max(std::abs(px), std::abs(py));
        const double L = x0 - pad, T = y0 - pad, R = x0 + te.width + pad, B = y0 + te.height + pad;
        if (!mDraw->layers.empty()) {
            noteLayerInk(*mDraw, L, T, R, B);
            cairo_show_glyphs(cr, glyphs.data(), glyphs.count());
        } else {
            showGlyphsAsWhole(*mDraw, cr, glyphs, deviceBox(cr, L, T, R, B), GetTotalScale());
        }
    }
    cairo_restore(cr);
}

std::vector<std::string> wrapTextLines(const GraphicsDrawState& d, const IText& text, const char* str,
                                       float maxW) {
    std::vector<std::string> lines;
    const LoadedFont* f = findFont(d, text);
    if (!f || !str) return lines;
    auto width = [&](const std::string& s) { return advanceOf(*f, text.mSize, CairoText(s.c_str(), *f)); };
    auto wrap = [&](const std::string& p) {
        std::string line;
        size_t i = 0;
        while (i <= p.size()) {
            size_t j = p.find(' ', i);
            if (j == std::string::npos) j = p.size();
            const std::string word = p.substr(i, j - i);
            const std::string trial = line.empty() ? word : line + " " + word;
            if (line.empty() || width(trial) <= maxW) {
                line = trial;
            } else {
                lines.push_back(line);
                line = word;
            }
            // A word wider than the box is cut between characters, at least one on each line.
            while (utf8NextBoundary(line, 0) < line.size() && width(line) > maxW) {
                const size_t first = utf8NextBoundary(line, 0);
                size_t n = utf8PrevBoundary(line, line.size());
                while (n > first && width(line.substr(0, n)) > maxW) n = utf8PrevBoundary(line, n);
                lines.push_back(line.substr(0, n));
                line = line.substr(n);
            }
            i = j + 1;
        }
        lines.push_back(line);
    };
    std::string para;
    for (const char* c = str;; ++c) {
        if (*c == '\n' || *c == 0) {
            if (!para.empty() && para.back() == '\r') para.pop_back();
            wrap(para);
            para.clear();
            if (*c == 0) break;
        } else {
            para += *c;
        }
    }
    return lines;
}

void IGraphics::DrawMultiLineText(const IText& text, const char* str, const IRECT& bounds,
                                  const IBlend* blend) {
    if (!str || !*str || !(text.mSize > 0.f)) return;
    const std::vector<std::string> lines = wrapTextLines(*mDraw, text, str, bounds.W());
    const float lineH = text.mSize;
    float y = alignedStart(bounds.T, bounds.B, lineH * float(lines.size()), int(text.mVAlign));
    IText one = text;
    one.mVAlign = EVAlign::Top;
    one.mAngle = 0.f;
    for (const auto& line : lines) {
        DrawText(one, line.c_str(), IRECT(bounds.L, y, bounds.R, y + lineH), blend);
        y += lineH;
    }
}

// ---------------------------------------------------------------- SVG

struct SVGDocument {
    std::vector<unsigned char> bytes;
    RsvgHandle* handle = nullptr;
    RsvgHandle* tinted = nullptr; // loaded with the stylesheet tintCss
    std::string tintCss;
    double width = 0.0, height = 0.0, dpi = 72.0;
    ~SVGDocument() {
        if (handle) g_object_unref(handle);
        if (tinted) g_object_unref(tinted);
    }
};

float ISVG::W() const {
    return mDoc ? float(mDoc->width) : 0.f;
}
float ISVG::H() const {
    return mDoc ? float(mDoc->height) : 0.f;
}

namespace {
RsvgHandle* loadHandle(const std::vector<unsigned char>& bytes, double dpi) {
    GError* err = nullptr;
    RsvgHandle* h = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &err);
    if (err) g_error_free(err);
    if (h) rsvg_handle_set_dpi(h, dpi);
    return h;
}

std::string cssColor(const IColor& c) {
    auto ch = [](int v) { return std::to_string(std::clamp(v, 0, 255)); };
    return "rgb(" + ch(c.R) + "," + ch(c.G) + "," + ch(c.B) + ")";
}

std::string cssOpacity(const IColor& c) {
    // Two decimals written by hand: the host's locale must not turn the point into a comma.
    const int v = int(std::lround(std::clamp(c.A, 0, 255) * 100.0 / 255.0));
    return std::to_string(v / 100) + "." + (v % 100 < 10 ? "0" : "") + std::to_string(v % 100);
}
} // namespace

ISVG IGraphics::LoadSVG(const char* name, const void* data, int dataSize, const char*, float dpi) {
    const std::string key = name ? name : "";
    auto it = mDraw->svgs.find(key);
    if (it != mDraw->svgs.end()) return it->second;
    if (!data || dataSize <= 0) return ISVG();
    auto doc = std::make_shared<SVGDocument>();
    doc->bytes.assign(static_cast<const unsigned char*>(data),
                      static_cast<const unsigned char*>(data) + dataSize);
    doc->dpi = dpi > 0.f ? dpi : 72.0;
    doc->handle = loadHandle(doc->bytes, doc->dpi);
    if (!doc->handle) return ISVG();
    gdouble w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(doc->handle, &w, &h) || w <= 0 || h <= 0) {
        RsvgRectangle ink, logical;
        if (!rsvg_handle_get_geometry_for_layer(doc->handle, nullptr, nullptr, &ink, &logical, nullptr))
            return ISVG();
        w = logical.width, h = logical.height;
    }
    doc->width = w, doc->height = h;
    ISVG svg;
    svg.mDoc = doc;
    mDraw->svgs[key] = svg;
    return svg;
}

void IGraphics::DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend, const IColor* strokeColor,
                        const IColor* fillColor) {
    if (!svg.IsValid() || svg.W() <= 0.f || svg.H() <= 0.f) return;
    SVGDocument& doc = *svg.mDoc;
    RsvgHandle* h = doc.handle;
    if (strokeColor || fillColor) {
        std::string css;
        if (fillColor)
            css += "*:not([fill=\"none\"]):not([style*=\"fill:none\"]) { fill: " + cssColor(*fillColor) +
                   " !important; fill-opacity: " + cssOpacity(*fillColor) + " !important; }\n";
        if (strokeColor)
            css += "[stroke]:not([stroke=\"none\"]), [style*=\"stroke:\"]:not([style*=\"stroke:none\"]) { "
                   "stroke: " +
                   cssColor(*strokeColor) + " !important; stroke-opacity: " + cssOpacity(*strokeColor) +
                   " !important; }\n";
        if (!doc.tinted || doc.tintCss != css) {
            if (doc.tinted) g_object_unref(doc.tinted);
            doc.tinted = loadHandle(doc.bytes, doc.dpi);
            doc.tintCss = css;
            GError* err = nullptr;
            if (doc.tinted)
                rsvg_handle_set_stylesheet(doc.tinted, reinterpret_cast<const guint8*>(css.data()),
                                           css.size(), &err);
            if (err) g_error_free(err);
        }
        if (doc.tinted) h = doc.tinted;
    }
    const double k = std::min(bounds.W() / doc.width, bounds.H() / doc.height);
    if (!(k > 0.0)) return;
    cairo_t* cr = mDraw->cr;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_push_group(cr);
    cairo_translate(cr, bounds.L, bounds.T);
    cairo_scale(cr, k, k);
    RsvgRectangle viewport{0.0, 0.0, doc.width, doc.height};
    GError* err = nullptr;
    rsvg_handle_render_document(h, cr, &viewport, &err);
    if (err) g_error_free(err);
    cairo_pop_group_to_source(cr);
    applyBlend(cr, blend);
    noteLayerInk(*mDraw);
    cairo_paint_with_alpha(cr, blendWeight(blend));
    cairo_restore(cr);
}
