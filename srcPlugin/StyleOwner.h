#pragma once
// The theme store: colours, numbers and text variables by name, parsed from a theme text.
#include "IGraphicsStructs.h"

#include <map>
#include <string>

class IEditorDelegate;

class StyleOwner {
public:
    // Opaque grey when the theme has no such colour.
    IColor getColor(const std::string& key) const { return getColorOr(key, IColor(255, 150, 150, 150)); }
    IColor getColorOr(const std::string& key, IColor fallback) const;
    // A number that is not finite counts as missing.
    float getValue(const std::string& key, float fallback) const;
    // The same, kept to lo..hi: the caller's range in which its drawing stays finite and bounded; a
    // number outside it counts as missing too.
    float getValue(const std::string& key, float fallback, float lo, float hi) const;

    // Reads at most length bytes: the text need not be terminated. Clearing empties colours and
    // numbers; variables always stay.
    void parseTheme(const char* text, int length, bool clear);
    void parseTheme(const std::string& text, bool clear);

    std::map<std::string, IColor> colors;    // key without "color_"
    std::map<std::string, float> values;     // key without "value_"
    std::map<std::string, std::string> vars; // whole key, "var_" included
    // Raised by every parse, so that pictures drawn from the theme and kept know to be redrawn.
    unsigned revision = 0;
};

// The theme of the plug-in behind an editor: its delegate seen as a StyleOwner; null when there is
// none or it is not one. The form that takes the graphics context is in StyleOwnerOf.h.
StyleOwner* styleOwnerOf(IEditorDelegate* delegate);

// One CSS colour; opaque black when the text is not a colour.
IColor parseThemeColor(const char* text);
// A plain decimal ("-2.25", ".66") in single precision; reading stops at the first character
// that does not belong to one. A digit run too long for a float gives an infinity, which the
// theme parser leaves out as if the line were not there.
float parseThemeFloat(const char* text, int length);
// Without the blanks at both ends (tabs stay).
std::string trimSpaces(const std::string& text);
