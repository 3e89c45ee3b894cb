/*
 * Draws modal dialogs inside the graphics surface itself: a popup menu with cascading submenus, a
 * one-line text entry, a message box and a save-as name prompt. Each dialog is a GraphicsOverlay
 * held in its own IGraphics slot. TopOverlay ranks the slots with the message box first, and
 * ForEachOverlay visits them in the reverse order. LineEdit holds the text, caret and select-all
 * state that the text entry and the save prompt share, using UTF-8 byte offsets kept on character
 * boundaries. Every overlay ends by calling CloseOverlay on itself before it runs its completion
 * or control callback, so that callback may open a new dialog in the freed slot.
 */
#include "GraphicsDialogs.h"
#include "TextUtils.h"
#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace {

// The first argument is alpha. kShade at 150 darkens the view behind a dialog, and popup levels
// fill with kPanel's 250 as it is. drawPanel raises it to full opacity.
const IColor kPanel(250, 38, 40, 46);
const IColor kBorder(255, 92, 96, 108);
const IColor kText(255, 232, 232, 236);
const IColor kDimText(255, 125, 128, 136);
const IColor kHighlight(255, 64, 104, 168);
const IColor kButton(255, 66, 70, 82);
const IColor kShade(150, 0, 0, 0);

// Every dialog string uses the font named by DialogFontID and is centred vertically in its rect;
// only the horizontal alignment varies.
IText dialogText(const IGraphics& g, float size, const IColor& c, EAlign a = EAlign::Near) {
    return IText(size, c, g.DialogFontID().c_str(), a, EVAlign::Middle);
}

// The primary button is filled with the highlight colour. The message box marks its first button
// this way, and the save prompt marks its Save/Replace button.
void drawButton(IGraphics& g, const IRECT& r, const char* label, bool primary) {
    g.FillRoundRect(primary ? kHighlight : kButton, r, 4.f);
    g.DrawText(dialogText(g, 14, kText, EAlign::Center), label, r);
}

// Black text on the white name field. The same style serves drawing and caret hit-testing, so
// clicked positions match the drawn glyphs.
IText fieldText(const IGraphics& g) {
    return dialogText(g, 14, COLOR_BLACK);
}

// The border is inset by half a pixel so that the 1-pixel stroke falls inside the panel on whole
// pixels.
void drawPanel(IGraphics& g, const IRECT& panel) {
    g.FillRoundRect(kPanel.WithAlpha(255), panel, 6.f);
    g.DrawRoundRect(kBorder, panel.GetPadded(-0.5f), 6.f, nullptr, 1.f);
}

} // namespace

// Caches the panel's content in a layer. It repaints through draw only when mBoxChanged is set or
// CheckLayer reports the layer invalid, and otherwise reuses the old layer. Anything that changes
// what draw paints must get mBoxChanged set, or the stale layer keeps being shown.
void GraphicsOverlay::DrawKeptBox(IGraphics& g, const IRECT& box, const std::function<void()>& draw) {
    if (mBoxChanged || !g.CheckLayer(mBox)) {
        g.StartLayer(nullptr, box);
        draw();
        mBox = g.EndLayer();
        mBoxChanged = false;
    }
    g.DrawLayer(mBox);
}

// ---------------------------------------------------------------- line editing

void LineEdit::Reset(const std::string& t) {
    // utf8Prefix cuts to kMaxBytes without splitting a character. The caret goes to the end and
    // the whole text is selected, so the first typed character replaces it.
    text = utf8Prefix(t, kMaxBytes);
    caret = text.size();
    allSelected = true;
}

// Editing happens in place and is reported as None, which leaves redrawing to the caller. Only
// Return and Escape produce Commit or Cancel.
LineEdit::Result LineEdit::OnKey(const IKeyPress& key) {
    switch (key.VK) {
    // A held key answers once, with its press: its repeats type, and never commit or cancel.
    case kVK_RETURN:
        return key.repeat ? Result::None : Result::Commit;
    case kVK_ESCAPE:
        return key.repeat ? Result::None : Result::Cancel;
    case kVK_BACK:
    case kVK_DELETE:
        // With everything selected, both Backspace and Delete clear the text. Otherwise each
        // removes one whole character before or after the caret. For example, in "aé" (3 bytes)
        // with the caret at 3, utf8PrevBoundary gives 1, so both bytes of é are erased and the
        // caret lands at 1.
        if (allSelected) {
            text.clear(), caret = 0;
        } else if (key.VK == kVK_BACK && caret > 0) {
            const size_t p = utf8PrevBoundary(text, caret);
            text.erase(p, caret - p);
            caret = p;
        } else if (key.VK == kVK_DELETE && caret < text.size()) {
            text.erase(caret, utf8NextBoundary(text, caret) - caret);
        }
        // Any deletion key ends select-all, even one that removed nothing, such as Backspace at
        // offset 0.
        allSelected = false;
        return Result::None;
    case kVK_LEFT:
        // With everything selected, Left and Right collapse the selection to its start or end
        // instead of moving by a character.
        caret = allSelected ? 0 : utf8PrevBoundary(text, caret), allSelected = false;
        return Result::None;
    case kVK_RIGHT:
        caret = allSelected ? text.size() : utf8NextBoundary(text, caret), allSelected = false;
        return Result::None;
    case kVK_HOME:
        caret = 0, allSelected = false;
        return Result::None;
    case kVK_END:
        caret = text.size(), allSelected = false;
        return Result::None;
    default:
        break;
    }
    if (key.C && key.VK == kVK_A) {
        allSelected = true;
        return Result::None;
    }
    // key.utf8 holds the typed character. Control characters, DEL and any Ctrl or Alt chord insert
    // nothing, so shortcuts do not type. An empty utf8 has a first byte of 0 and is rejected here
    // too.
    const unsigned char first = static_cast<unsigned char>(key.utf8[0]);
    if (first < 0x20 || first == 0x7F || key.C || key.A) return Result::None;
    if (allSelected) text.clear(), caret = 0, allSelected = false;
    const std::string ins(key.utf8);
    // An insert that would pass kMaxBytes is refused whole, so the text never exceeds the limit
    // and no character is cut in half.
    if (text.size() + ins.size() > kMaxBytes) return Result::None;
    text.insert(caret, ins);
    caret += ins.size();
    return Result::None;
}

namespace {
// Where a line edit's text lands inside its field, and where each caret offset falls.
struct EditLayout {
    // The layout keeps references only, so it must not outlive the graphics, style or text it was
    // built from.
    IGraphics& g;
    const IText& style;
    const std::string& text;
    IRECT inner, box;

    // inner is the field inset 3 px on the left and right. box starts equal to inner, and
    // MeasureText narrows it to the area the text occupies under the style's alignment, so box.L
    // is where the drawn text begins.
    EditLayout(IGraphics& g_, const IText& style_, const std::string& text_, const IRECT& r)
        : g(g_), style(style_), text(text_), inner(r.GetPadded(3.f, 0.f, -3.f, 0.f)), box(inner) {
        g.MeasureText(style, text.c_str(), box);
    }
    // The caret's x is box.L plus the width of the text before offset. The offset must sit on a
    // character boundary so that substr does not split a UTF-8 sequence. pre is a scratch rect, so
    // box stays unchanged.
    float CaretX(size_t offset) const {
        IRECT pre = inner;
        return box.L + g.MeasureText(style, text.substr(0, offset).c_str(), pre);
    }
};
} // namespace

// A selection shows as a blue fill behind the measured text, with white glyphs. The caret is drawn
// only when nothing is selected, and caretShown lets the caller hide it.
void LineEdit::Draw(IGraphics& g, const IText& style, const IRECT& r, bool caretShown) const {
    const EditLayout lay(g, style, text, r);
    if (allSelected && !text.empty()) g.FillRect(IColor(255, 51, 120, 220), lay.box.GetPadded(1.f));
    g.DrawText(style.WithFGColor(allSelected && !text.empty() ? COLOR_WHITE : style.mFGColor), text.c_str(),
               lay.inner);
    if (caretShown && !allSelected) {
        const float x = lay.CaretX(caret);
        g.DrawLine(style.mFGColor, x, lay.box.T + 1.f, x, lay.box.B - 1.f, nullptr, 1.f);
    }
}

// Tries every character boundary from 0 up to and including text.size() and returns the one whose
// x lies nearest to x; on a tie the earlier offset wins. For "ab" with 7-px glyphs and x at
// box.L+10, the distances are 10, 3 and 4, so offset 1 is returned. Empty text yields 0.
size_t LineEdit::CaretAt(IGraphics& g, const IText& style, const IRECT& r, float x) const {
    const EditLayout lay(g, style, text, r);
    size_t best = 0;
    float bestD = 1e30f;
    for (size_t i = 0;; i = utf8NextBoundary(text, i)) {
        const float d = std::fabs(lay.CaretX(i) - x);
        if (d < bestD) bestD = d, best = i;
        if (i >= text.size()) break;
    }
    return best;
}

// ---------------------------------------------------------------- popup menu

namespace {
// Resets the chosen index of the menu and, recursively, of every submenu, so a choice left over
// from an earlier opening is not reported again.
void clearChoices(IPopupMenu& m) {
    m.SetChosenItemIdx(-1);
    for (int i = 0; i < m.NItems(); ++i)
        if (IPopupMenu* s = m.GetItem(i)->GetSubmenu()) clearChoices(*s);
}

float itemHeight(const IPopupMenu::Item& item) {
    return item.GetIsSeparator() ? PopupMenuOverlay::kSeparatorH : PopupMenuOverlay::kItemH;
}
} // namespace

// The root level opens at the anchor's top-left corner, and OpenLevel moves it onto the surface if
// needed.
PopupMenuOverlay::PopupMenuOverlay(IGraphics& g, IControl& control, IPopupMenu& menu, const IRECT& anchor,
                                   int valIdx)
    : GraphicsOverlay(g), mControl(control), mValIdx(valIdx) {
    clearChoices(menu);
    OpenLevel(&menu, anchor.L, anchor.T, nullptr);
}

// Accepts null. Separators, titles and disabled items can be neither highlighted nor chosen.
bool PopupMenuOverlay::Selectable(const IPopupMenu::Item* item) {
    return item && !item->GetIsSeparator() && !item->GetIsTitle() && item->GetEnabled();
}

// The width is the widest label plus 48 px, with a minimum of 80. The height is the sum of the
// item heights plus 4 for 2 px of padding above and below. A level becomes scrollable when that
// height exceeds the surface, and this is decided before the height is clipped to it. The new
// level starts with nothing highlighted (-1) and a scroll of 0. The max(0, ...) keeps std::clamp's
// bounds ordered when the level is as wide or tall as the surface.
void PopupMenuOverlay::OpenLevel(IPopupMenu* menu, float x, float y, const Level* parent) {
    const IText style = dialogText(mGraphics, kTextSize, kText);
    float w = 80.f, h = 4.f;
    for (int i = 0; i < menu->NItems(); ++i) {
        IRECT r;
        w = std::max(w, mGraphics.MeasureText(style, menu->GetItem(i)->GetText().c_str(), r) + 48.f);
        h += itemHeight(*menu->GetItem(i));
    }
    const float W = float(mGraphics.Width()), H = float(mGraphics.Height());
    w = std::min(w, W);
    Level l{menu, IRECT(), -1, 0, h > H};
    h = std::min(h, H);
    // A submenu normally starts 2 px inside its parent's right edge. When it would overrun the
    // surface, it is placed so that it overlaps the parent's left edge by 2 px.
    if (parent && x + w > W) x = parent->rect.L - w + 2.f; // no room on the right: open to the left
    x = std::clamp(x, 0.f, std::max(0.f, W - w));
    y = std::clamp(y, 0.f, std::max(0.f, H - h));
    l.rect = IRECT(x, y, x + w, y + h);
    mLevels.push_back(l);
    Invalidate();
}

// The union covers every open level grown by 4 px to the right and bottom, which takes in the
// shadow drawn 3 px offset.
IRECT PopupMenuOverlay::Bounds() const {
    IRECT r;
    for (const auto& l : mLevels) r = r.Union(l.rect.GetPadded(0, 0, 4, 4)); // with the shadow
    return r;
}

// A scrollable level gives kArrowH at its top and bottom to the scroll arrows. Any other level
// keeps the 2-px padding that OpenLevel added to its height.
IRECT PopupMenuOverlay::ItemsArea(const Level& l) const {
    return l.scrollable ? l.rect.GetPadded(0, kArrowH, 0, -kArrowH) : l.rect.GetPadded(0, 2, 0, -2);
}

// Sums the heights of the items from the first visible one. The result is an empty rect for an
// item scrolled off above or one that does not fit wholly below, and the other methods use that
// empty rect to find the end of the visible run. The 0.01 tolerance keeps an exactly fitting item
// from being dropped by float rounding.
IRECT PopupMenuOverlay::ItemRect(const Level& l, int idx) const {
    if (idx < l.scroll) return IRECT();
    const IRECT area = ItemsArea(l);
    float y = area.T;
    for (int i = l.scroll; i < idx; ++i) y += itemHeight(*l.menu->GetItem(i));
    const float h = itemHeight(*l.menu->GetItem(idx));
    if (y + h > area.B + 0.01f) return IRECT();
    return IRECT(l.rect.L + 1, y, l.rect.R - 1, y + h);
}

// Searches from the deepest level down, because submenus are drawn over their parents.
int PopupMenuOverlay::LevelAt(float x, float y) const {
    for (int i = NLevels() - 1; i >= 0; --i)
        if (mLevels[i].rect.Contains(x, y)) return i;
    return -1;
}

// Stops at the first item that does not fit, since every later item lies lower still.
int PopupMenuOverlay::ItemAt(const Level& l, float x, float y) const {
    for (int i = l.scroll; i < l.menu->NItems(); ++i) {
        const IRECT r = ItemRect(l, i);
        if (r.Empty()) break;
        if (r.Contains(x, y)) return i;
    }
    return -1;
}

// maxScroll becomes the smallest scroll at which the last item still fits. It is found by trying
// each scroll value from the end downward, temporarily setting l.scroll so that ItemRect sees it.
// For example, with ten equal items of which six fit, s = 9 down to 4 fit and 3 does not, so
// maxScroll is 4.
void PopupMenuOverlay::ScrollBy(Level& l, int items) {
    // The last position shows the final item at the bottom.
    int maxScroll = l.menu->NItems();
    for (int s = l.menu->NItems() - 1; s >= 0; --s) {
        const int saved = l.scroll;
        l.scroll = s;
        const bool fits = !ItemRect(l, l.menu->NItems() - 1).Empty();
        l.scroll = saved;
        if (!fits) break;
        maxScroll = s;
    }
    l.scroll = std::clamp(l.scroll + items, 0, std::max(0, maxScroll));
    Invalidate();
}

// Scrolls up straight to a highlight that lies above the view. For one below, it scrolls down one
// item at a time until ItemRect yields a rect, and never goes past scroll == highlight.
void PopupMenuOverlay::EnsureVisible(Level& l) {
    if (l.highlight < 0) return;
    if (l.highlight < l.scroll) l.scroll = l.highlight;
    while (ItemRect(l, l.highlight).Empty() && l.scroll < l.highlight) ++l.scroll;
}

// Levels are painted in order, so each submenu covers its parent. Each level gets a shadow, then
// the panel and border, then the arrows, then its items clipped to the item area.
void PopupMenuOverlay::Draw(IGraphics& g) {
    for (const Level& l : mLevels) {
        g.FillRect(IColor(90, 0, 0, 0), l.rect.GetTranslated(3, 3));
        g.FillRect(kPanel, l.rect);
        g.DrawRect(kBorder, l.rect.GetPadded(-0.5f));
        const IRECT area = ItemsArea(l);
        if (l.scrollable) {
            const float cx = l.rect.MW();
            // A dir of -1 points the triangle up. The up arrow is bright while the level is
            // scrolled, and the down arrow is bright while the last item is still hidden.
            auto arrow = [&](float y, float dir, bool active) {
                g.PathClear();
                g.PathMoveTo(cx - 5, y - 2.5f * dir);
                g.PathLineTo(cx + 5, y - 2.5f * dir);
                g.PathLineTo(cx, y + 2.5f * dir);
                g.PathClose();
                g.PathFill(active ? kText : kDimText);
            };
            arrow(l.rect.T + kArrowH / 2, -1.f, l.scroll > 0);
            arrow(l.rect.B - kArrowH / 2, 1.f, ItemRect(l, l.menu->NItems() - 1).Empty());
        }
        g.PathClipRegion(area);
        for (int i = l.scroll; i < l.menu->NItems(); ++i) {
            const IRECT r = ItemRect(l, i);
            if (r.Empty()) break;
            const IPopupMenu::Item* item = l.menu->GetItem(i);
            if (item->GetIsSeparator()) {
                g.DrawLine(kBorder, r.L + 6, r.MH(), r.R - 6, r.MH());
                continue;
            }
            // The highlight bar is drawn only when the highlighted item is selectable.
            const bool on = i == l.highlight && Selectable(item);
            if (on) g.FillRect(kHighlight, r);
            const IColor c = Selectable(item) ? kText : kDimText;
            // The label leaves 22 px on the left for the check mark and 24 px on the right for the
            // submenu arrow.
            g.DrawText(dialogText(g, kTextSize, c), item->GetText().c_str(), r.GetPadded(22, 0, -24, 0));
            if (item->GetChecked()) {
                g.PathClear();
                g.PathMoveTo(r.L + 6, r.MH());
                g.PathLineTo(r.L + 9, r.MH() + 3);
                g.PathLineTo(r.L + 15, r.MH() - 4);
                g.PathStroke(c, 1.5f);
            }
            if (item->GetSubmenu()) {
                g.PathClear();
                g.PathMoveTo(r.R - 14, r.MH() - 4);
                g.PathLineTo(r.R - 9, r.MH());
                g.PathLineTo(r.R - 14, r.MH() + 4);
                g.PathClose();
                g.PathFill(c);
            }
        }
        g.PathClipRegion();
    }
}

// Closes the levels deeper than n, so KeepLevels(1) leaves only the root. It does nothing when n
// levels or fewer are open.
void PopupMenuOverlay::KeepLevels(int n) {
    if (n >= NLevels()) return;
    Invalidate(); // while the closing levels still count in the bounds
    mLevels.resize(size_t(n));
}

// Closes every submenu opened from this level or deeper and then highlights idx. If the item has a
// submenu, it opens that submenu beside this level, 2 px above the item. Returns whether a submenu
// was opened.
bool PopupMenuOverlay::HighlightItem(int level, int idx) {
    KeepLevels(level + 1);
    Level& l = mLevels[level];
    l.highlight = idx;
    IPopupMenu* sub = l.menu->GetItem(idx)->GetSubmenu();
    if (sub) OpenLevel(sub, l.rect.R - 2.f, ItemRect(l, idx).T - 2.f, &l);
    return sub != nullptr;
}

// An item with a submenu opens it; a leaf is chosen, which closes the whole overlay. Items that
// are not selectable are ignored.
void PopupMenuOverlay::Activate(int level, int idx) {
    if (!Selectable(mLevels[level].menu->GetItem(idx))) return;
    if (!HighlightItem(level, idx)) Choose(level, idx);
    Invalidate();
}

// The control and valIdx are copied to locals because the overlay leaves its slot in CloseOverlay.
// The menu passed to the control is the level that holds the chosen item, which can be a submenu
// rather than the root.
void PopupMenuOverlay::Choose(int level, int idx) {
    IPopupMenu* menu = mLevels[level].menu;
    menu->SetChosenItemIdx(idx);
    IControl& control = mControl;
    const int valIdx = mValIdx;
    mGraphics.CloseOverlay(this); // kept alive until the event returns
    menu->ExecFunction();
    control.OnPopupMenuSelection(menu, valIdx);
}

// Reports a null menu to the control, which means nothing was chosen.
void PopupMenuOverlay::Dismiss() {
    IControl& control = mControl;
    const int valIdx = mValIdx;
    mGraphics.CloseOverlay(this);
    control.OnPopupMenuSelection(nullptr, valIdx);
}

// Walks the menu by labels, one label per depth, starting from the root and matching the first
// selectable item with that exact text. Every label but the last must name a submenu item, and the
// last must name a leaf. For example, {"Presets", "Init"} opens Presets and chooses Init. It
// returns false at the first mismatch and leaves open any submenus reached so far.
bool PopupMenuOverlay::ChoosePath(const std::vector<std::string>& path) {
    if (path.empty()) return false;
    KeepLevels(1);
    for (size_t depth = 0; depth < path.size(); ++depth) {
        Level& l = mLevels.back();
        int found = -1;
        for (int i = 0; i < l.menu->NItems() && found < 0; ++i)
            if (Selectable(l.menu->GetItem(i)) && l.menu->GetItem(i)->GetText() == path[depth]) found = i;
        if (found < 0) return false;
        const bool last = depth + 1 == path.size();
        if (last == (l.menu->GetItem(found)->GetSubmenu() != nullptr)) return false;
        l.highlight = found;
        EnsureVisible(l);
        Activate(NLevels() - 1, found);
    }
    return true;
}

// The click is always consumed. A click outside every level dismisses the menu, and a click on a
// scrollable level's arrow strip scrolls three items toward that arrow.
bool PopupMenuOverlay::OnMouseDown(float x, float y, const IMouseMod&) {
    const int li = LevelAt(x, y);
    if (li < 0) {
        Dismiss();
        return true;
    }
    Level& l = mLevels[li];
    if (l.scrollable && !ItemsArea(l).Contains(x, y)) {
        ScrollBy(l, y < l.rect.MH() ? -3 : 3);
        return true;
    }
    const int idx = ItemAt(l, x, y);
    if (idx >= 0) Activate(li, idx);
    return true;
}

// The highlight changes only when the pointer reaches a new selectable item, so moving within one
// item does not close and reopen its submenu.
void PopupMenuOverlay::OnMouseMove(float x, float y, const IMouseMod&) {
    const int li = LevelAt(x, y);
    if (li < 0) return;
    Level& l = mLevels[li];
    const int idx = ItemAt(l, x, y);
    if (idx < 0 || idx == l.highlight || !Selectable(l.menu->GetItem(idx))) return;
    HighlightItem(li, idx); // hovering a submenu's item shows the submenu
    Invalidate();
}

// A positive d scrolls up. Outside any level, the wheel scrolls the deepest level, and only
// scrollable levels move.
void PopupMenuOverlay::OnMouseWheel(float x, float y, float d) {
    int li = LevelAt(x, y);
    if (li < 0) li = NLevels() - 1;
    if (mLevels[li].scrollable) ScrollBy(mLevels[li], d > 0 ? -3 : 3);
}

// Acts on the deepest level and wraps around: with n = 5 and the highlight at 4, a step of 1 gives
// 0. With nothing highlighted, it starts at the first or last item. At most n positions are tried,
// so a menu with no selectable item keeps its highlight.
void PopupMenuOverlay::MoveHighlight(int step) {
    Level& l = mLevels.back();
    const int n = l.menu->NItems();
    int i = l.highlight;
    for (int tries = 0; tries < n; ++tries) {
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if (Selectable(l.menu->GetItem(i))) {
            l.highlight = i;
            EnsureVisible(l);
            Invalidate();
            return;
        }
    }
}

// Every key is consumed. l is the deepest level at the time the key arrives.
bool PopupMenuOverlay::OnKey(const IKeyPress& key) {
    Level& l = mLevels.back();
    switch (key.VK) {
    case kVK_DOWN:
        MoveHighlight(1);
        break;
    case kVK_UP:
        MoveHighlight(-1);
        break;
    case kVK_HOME:
        l.highlight = -1;
        MoveHighlight(1);
        break;
    case kVK_END:
        l.highlight = -1;
        MoveHighlight(-1);
        break;
    case kVK_NEXT:
    case kVK_PRIOR:
        // Page Up and Page Down take ten single steps, and each step wraps on its own.
        for (int i = 0; i < 10; ++i) MoveHighlight(key.VK == kVK_NEXT ? 1 : -1);
        break;
    case kVK_RIGHT: // only enters a submenu
    case kVK_RETURN:
    case kVK_SPACE:
        if (key.repeat && key.VK != kVK_RIGHT) break; // a choice is made by a press, not a held key
        if (l.highlight >= 0) {
            const bool sub = l.menu->GetItem(l.highlight)->GetSubmenu() != nullptr;
            if (!sub && key.VK == kVK_RIGHT) break;
            Activate(NLevels() - 1, l.highlight);
            // Activate has pushed the submenu, so MoveHighlight now acts on it and highlights its
            // first selectable item.
            if (sub) MoveHighlight(1);
        }
        break;
    // Left and Escape both close the deepest submenu. At the root, Escape dismisses the menu and
    // Left does nothing.
    case kVK_LEFT:
    case kVK_ESCAPE:
        if (key.repeat && key.VK == kVK_ESCAPE) break; // nor is a menu closed by one
        if (NLevels() > 1) {
            KeepLevels(NLevels() - 1);
        } else if (key.VK == kVK_ESCAPE) {
            Dismiss();
        }
        break;
    default: {
        // A letter jumps to the next item starting with it.
        const char c = char(std::tolower(static_cast<unsigned char>(key.utf8[0])));
        if (!std::isalnum(static_cast<unsigned char>(c))) break;
        const int n = l.menu->NItems();
        for (int k = 1; k <= n; ++k) {
            const int i = (std::max(l.highlight, -1) + k + n) % n;
            const IPopupMenu::Item* item = l.menu->GetItem(i);
            if (Selectable(item) && !item->GetText().empty() &&
                std::tolower(static_cast<unsigned char>(item->GetText()[0])) == c) {
                l.highlight = i;
                EnsureVisible(l);
                Invalidate();
                break;
            }
        }
    }
    }
    return true;
}

// ---------------------------------------------------------------- text entry

TextEntryOverlay::TextEntryOverlay(IGraphics& g, IControl& control, const IText& text, const IRECT& r,
                                   const char* str, int valIdx)
    : GraphicsOverlay(g), mControl(control), mStyle(text), mRect(r), mValIdx(valIdx) {
    // A null string becomes empty, and the whole text starts selected.
    mEdit.Reset(str ? str : "");
    Invalidate();
}

void TextEntryOverlay::Draw(IGraphics& g) {
    g.FillRect(mStyle.mTextEntryBGColor, mRect);
    // Clipping keeps text longer than the field from spilling outside it.
    g.PathClipRegion(mRect);
    mEdit.Draw(g, mStyle.WithFGColor(mStyle.mTextEntryFGColor), mRect, true);
    g.PathClipRegion();
}

bool TextEntryOverlay::OnMouseDown(float x, float y, const IMouseMod&) {
    if (!mRect.Contains(x, y)) {
        Commit(); // a click elsewhere commits, and goes on to what lies there
        return false;
    }
    // CaretAt measures with mStyle while Draw uses mStyle with only its colour changed, so the
    // widths agree.
    mEdit.caret = mEdit.CaretAt(mGraphics, mStyle, mRect, x);
    mEdit.allSelected = false;
    Invalidate();
    return true;
}

bool TextEntryOverlay::OnKey(const IKeyPress& key) {
    switch (mEdit.OnKey(key)) {
    case LineEdit::Result::Commit:
        Commit();
        break;
    case LineEdit::Result::Cancel:
        Cancel();
        break;
    default:
        Invalidate();
    }
    return true;
}

// The text, control and valIdx are copied before CloseOverlay takes this overlay out of its slot.
// The control then receives the final text.
void TextEntryOverlay::Commit() {
    const std::string text = mEdit.text;
    IControl& control = mControl;
    const int valIdx = mValIdx;
    mGraphics.CloseOverlay(this);
    control.OnTextEntryCompletion(text.c_str(), valIdx);
}

// Closes without notifying the control, so a cancelled entry produces no completion call.
void TextEntryOverlay::Cancel() {
    mGraphics.CloseOverlay(this);
}

// ---------------------------------------------------------------- message box

MessageBoxOverlay::MessageBoxOverlay(IGraphics& g, const char* text, const char* caption, EMsgBoxType type,
                                     IMsgBoxCompletionHandlerFunc completion)
    : GraphicsOverlay(g), mCaption(caption ? caption : ""), mCompletion(std::move(completion)) {
    // Carriage returns are dropped, so CRLF text breaks into lines just as LF text does.
    for (const char* c = text ? text : ""; *c; ++c)
        if (*c != '\r') mText += *c;
    // The first button is the affirmative one, used by Return and Space and drawn as primary. The
    // last is the one Escape picks. With a single OK button, Escape also answers OK.
    switch (type) {
    case EMsgBoxType::OK:
        mButtons = {{"OK", EMsgBoxResult::OK, {}}};
        break;
    case EMsgBoxType::OKCancel:
        mButtons = {{"OK", EMsgBoxResult::OK, {}}, {"Cancel", EMsgBoxResult::Cancel, {}}};
        break;
    case EMsgBoxType::YesNo:
        mButtons = {{"Yes", EMsgBoxResult::Yes, {}}, {"No", EMsgBoxResult::No, {}}};
        break;
    case EMsgBoxType::YesNoCancel:
        mButtons = {{"Yes", EMsgBoxResult::Yes, {}},
                    {"No", EMsgBoxResult::No, {}},
                    {"Cancel", EMsgBoxResult::Cancel, {}}};
        break;
    }
    Layout();
    InvalidateReach();
}

// The panel is up to 460 px wide, with a 10-px margin on each side, and the text wraps 16 px
// inside each edge. The height is 16 top, 22 caption, 8 gap, 15 per line, 14 gap, 26 button and 14
// bottom: three lines give 145. That height is capped at H - 20, and Draw clips any lines that no
// longer fit.
void MessageBoxOverlay::Layout() {
    const float W = float(mGraphics.Width()), H = float(mGraphics.Height());
    const float w = std::min(W - 20.f, 460.f);
    mLines = wrapTextLines(*mGraphics.mDraw, dialogText(mGraphics, 13, kText), mText.c_str(), w - 32.f);
    const float h = std::min(H - 20.f, 16.f + 22.f + 8.f + 15.f * float(mLines.size()) + 14.f + 26.f + 14.f);
    mPanel = IRECT(0, 0, W, H).GetCentredInside(w, h);
    // The buttons are placed right to left from 16 px inside the right edge, each 80 px wide with
    // an 8-px gap, so the last button sits rightmost.
    float x = mPanel.R - 16.f;
    for (auto it = mButtons.rbegin(); it != mButtons.rend(); ++it) {
        it->rect = IRECT(x - 80.f, mPanel.B - 40.f, x, mPanel.B - 14.f);
        x -= 88.f;
    }
}

void MessageBoxOverlay::Draw(IGraphics& g) {
    // The shade is drawn over the whole surface on every frame, outside the cached panel layer.
    g.FillRect(kShade, g.GetBounds());
    DrawKeptBox(g, mPanel, [&] {
        drawPanel(g, mPanel);
        const IText body = dialogText(g, 13, kText);
        g.DrawText(dialogText(g, 15, kText), mCaption.c_str(),
                   IRECT(mPanel.L + 16, mPanel.T + 12, mPanel.R - 16, mPanel.T + 34));
        // Clips the text lines to the band between the caption and the buttons.
        g.PathClipRegion(IRECT(mPanel.L + 8, mPanel.T + 40, mPanel.R - 8, mPanel.B - 46));
        float y = mPanel.T + 46.f;
        for (const auto& line : mLines) {
            g.DrawText(body, line.c_str(), IRECT(mPanel.L + 16, y, mPanel.R - 16, y + 15));
            y += 15.f;
        }
        g.PathClipRegion();
        for (size_t i = 0; i < mButtons.size(); ++i)
            drawButton(g, mButtons[i].rect, mButtons[i].label, i == 0);
    });
}

// Every click is consumed so the view behind stays blocked. Only a click on a button closes the
// box.
bool MessageBoxOverlay::OnMouseDown(float x, float y, const IMouseMod&) {
    for (const auto& b : mButtons)
        if (b.rect.Contains(x, y)) {
            Close(b.result);
            break;
        }
    return true;
}

bool MessageBoxOverlay::OnKey(const IKeyPress& key) {
    // Every key here answers or copies: a held key does it once, with its press.
    if (key.repeat) return true;
    // Ctrl+C copies the message text, without carriage returns. Both the virtual key and the typed
    // character are checked so that either form of the key is caught.
    if (key.C && (key.VK == kVK_C || key.utf8[0] == 'c' || key.utf8[0] == 'C')) {
        mGraphics.Platform().SetClipboardText(mText);
    } else if (key.VK == kVK_RETURN || key.VK == kVK_SPACE) {
        Close(mButtons.front().result);
    } else if (key.VK == kVK_ESCAPE) {
        // Escape answers with the most cautious button.
        Close(mButtons.back().result);
    }
    return true;
}

void MessageBoxOverlay::Close(EMsgBoxResult result) {
    // The completion is taken out before the overlay closes, so it runs after the slot is free and
    // may open another message box.
    auto completion = std::move(mCompletion);
    mGraphics.CloseOverlay(this);
    if (completion) completion(result);
}

// ---------------------------------------------------------------- save prompt

std::string checkPlainFileName(const std::string& name) {
    // Returns a message for the user, or an empty string when the name is acceptable. The limit is
    // 64 bytes. A leading dot rules out hidden names as well as "." and "..". Control characters
    // are rejected with the same message as slashes.
    if (name.empty()) return "Type a name.";
    if (name.size() > 64) return "That name is too long.";
    if (name[0] == '.') return "A name cannot start with a dot.";
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return "A name cannot hold / or \\.";
    return "";
}

SavePromptOverlay::SavePromptOverlay(IGraphics& g, const std::string& fileName, const std::string& folder,
                                     const std::string& ext, IFileDialogCompletionHandlerFunc completion)
    : GraphicsOverlay(g), mFolder(folder), mExt(ext), mCompletion(std::move(completion)) {
    // The trailing slash lets mFolder + name form the path. An empty folder stays empty, which
    // leaves the name relative.
    if (!mFolder.empty() && mFolder.back() != '/') mFolder += '/';
    mEdit.Reset(fileName);
    Layout();
    InvalidateReach();
}

void SavePromptOverlay::Layout() {
    const float W = float(mGraphics.Width()), H = float(mGraphics.Height());
    // The panel is at most 360 by 140. The 24-px field sits below the title, Cancel is 80 px wide
    // at the bottom right, and OK sits 88 px to its left.
    mPanel = IRECT(0, 0, W, H).GetCentredInside(std::min(W - 20.f, 360.f), std::min(H - 10.f, 140.f));
    mField = IRECT(mPanel.L + 16, mPanel.T + 40, mPanel.R - 16, mPanel.T + 64);
    mCancel = IRECT(mPanel.R - 96, mPanel.B - 38, mPanel.R - 16, mPanel.B - 12);
    mOk = mCancel.GetHShifted(-88);
}

void SavePromptOverlay::Draw(IGraphics& g) {
    g.FillRect(kShade, g.GetBounds());
    DrawKeptBox(g, mPanel, [&] {
        drawPanel(g, mPanel);
        g.DrawText(dialogText(g, 15, kText), "Save as",
                   IRECT(mPanel.L + 16, mPanel.T + 10, mPanel.R - 16, mPanel.T + 32));
        g.FillRect(COLOR_WHITE, mField);
        g.PathClipRegion(mField);
        // While the replace question is shown, the caret is hidden, the message uses the normal
        // text colour and the primary button reads Replace. Otherwise the message is an error in
        // red.
        mEdit.Draw(g, fieldText(g), mField, !mConfirming);
        g.PathClipRegion();
        g.DrawText(dialogText(g, 13, mConfirming ? kText : IColor(255, 240, 150, 130)), mMessage.c_str(),
                   IRECT(mPanel.L + 16, mField.B + 4, mPanel.R - 16, mField.B + 22));
        drawButton(g, mOk, mConfirming ? "Replace" : "Save", true);
        drawButton(g, mCancel, "Cancel", false);
    });
}

// During the replace question, Cancel only returns to editing, and clicks on the field are
// ignored.
bool SavePromptOverlay::OnMouseDown(float x, float y, const IMouseMod&) {
    if (mOk.Contains(x, y)) {
        Submit();
    } else if (mCancel.Contains(x, y)) {
        if (mConfirming)
            mConfirming = false, mMessage.clear(), Invalidate();
        else
            Cancel();
    } else if (!mConfirming && mField.Contains(x, y)) {
        mEdit.caret = mEdit.CaretAt(mGraphics, fieldText(mGraphics), mField, x);
        mEdit.allSelected = false;
        Invalidate();
    }
    return true;
}

// During the question, Return replaces the file, Escape returns to editing and every other key is
// ignored. The Invalidate at the end covers all these paths. Cancel returns early because the
// overlay has already closed.
bool SavePromptOverlay::OnKey(const IKeyPress& key) {
    if (mConfirming) {
        // Only a new press answers the question: the repeats of the key that raised it do not.
        if (key.repeat) return true;
        if (key.VK == kVK_RETURN) Submit();
        if (key.VK == kVK_ESCAPE) mConfirming = false, mMessage.clear();
    } else {
        switch (mEdit.OnKey(key)) {
        case LineEdit::Result::Commit:
            Submit();
            break;
        case LineEdit::Result::Cancel:
            Cancel();
            return true;
        default:
            break;
        }
    }
    Invalidate();
    return true;
}

// A second Submit during the question finishes with the path already checked. Otherwise the name
// is trimmed, given the extension if it lacks it, and validated. For example, "  song " with ext
// "wav" becomes "song.wav", and "song.wav" is left as it is. Empty text becomes ".wav", which
// equals the suffix and is checked as "", giving "Type a name.".
void SavePromptOverlay::Submit() {
    if (mConfirming) {
        Finish(mPath);
        return;
    }
    // Surrounding spaces are never meant as part of a name.
    std::string name = mEdit.text;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    name.erase(0, name.find_first_not_of(' ')); // npos only when nothing is left
    const std::string suffix = mExt.empty() ? "" : "." + mExt;
    if (!suffix.empty() && (name.size() < suffix.size() ||
                            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0))
        name += suffix;
    mMessage = checkPlainFileName(name == suffix ? "" : name);
    if (!mMessage.empty()) {
        Invalidate();
        return;
    }
    // A path that already exists is refused if it is a folder. For any other existing entry the
    // prompt asks before replacing.
    mPath = mFolder + name;
    struct stat st;
    // A link that leads nowhere is the user's too: it is not replaced without asking.
    if (stat(mPath.c_str(), &st) == 0 || lstat(mPath.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            mMessage = "A folder has that name.";
        } else {
            mConfirming = true;
            mMessage = "Replace \"" + name + "\"?";
        }
        Invalidate();
        return;
    }
    Finish(mPath);
}

void SavePromptOverlay::Finish(const std::string& path) {
    // The completion and folder are copied out before CloseOverlay, and the completion then
    // receives the chosen path together with the folder.
    auto completion = std::move(mCompletion);
    const std::string folder = mFolder;
    mGraphics.CloseOverlay(this);
    if (completion) completion(path, folder);
}

// ---------------------------------------------------------------- IGraphics side

GraphicsOverlay* IGraphics::TopOverlay() const {
    // Returns the first open overlay in the order message box, save prompt, popup menu, text
    // entry.
    if (mMessageBox) return mMessageBox.get();
    if (mSavePrompt) return mSavePrompt.get();
    if (mPopup) return mPopup.get();
    if (mTextEntry) return mTextEntry.get();
    return nullptr;
}

void IGraphics::ForEachOverlay(const std::function<void(GraphicsOverlay&)>& f) const {
    // Visits the overlays in the reverse of TopOverlay's order, so a caller that paints in this
    // order draws the top one last.
    if (mTextEntry) f(*mTextEntry);
    if (mPopup) f(*mPopup);
    if (mSavePrompt) f(*mSavePrompt);
    if (mMessageBox) f(*mMessageBox);
}

void IGraphics::ReleaseClosedOverlays() {
    // Destroys the overlays closed since the last call. HoverUnderPointer runs only when something
    // was actually released.
    if (mClosed.empty()) return;
    mClosed.clear();
    HoverUnderPointer();
}

// The overlay is moved out of whichever slot holds it into mClosed rather than deleted, because it
// is normally calling from one of its own methods. A pointer that no slot holds changes nothing,
// so closing twice is harmless.
void IGraphics::CloseOverlay(GraphicsOverlay* overlay) {
    auto take = [&](auto& slot) {
        if (slot.get() != overlay) return;
        overlay->InvalidateReach();
        mClosed.push_back(std::unique_ptr<GraphicsOverlay>(slot.release()));
    };
    take(mPopup);
    take(mTextEntry);
    take(mMessageBox);
    take(mSavePrompt);
}

void IGraphics::CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx) {
    // The previous popup is closed without Dismiss, so its control gets no null-selection call.
    if (mPopup) CloseOverlay(mPopup.get());
    mPopup = std::make_unique<PopupMenuOverlay>(*this, control, menu, bounds, valIdx);
}

bool IGraphics::IsPopupMenuOpen() const {
    return mPopup != nullptr;
}

void IGraphics::CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str,
                                int valIdx) {
    if (mTextEntry) CloseOverlay(mTextEntry.get());
    mTextEntry = std::make_unique<TextEntryOverlay>(*this, control, text, bounds, str, valIdx);
}

void IGraphics::RemoveTextEntryControl() {
    // Cancels any open entry, so its control receives no completion.
    if (mTextEntry) mTextEntry->Cancel();
}

bool IGraphics::IsTextEntryOpen() const {
    return mTextEntry != nullptr;
}

EMsgBoxResult IGraphics::ShowMessageBox(const char* text, const char* caption, EMsgBoxType type,
                                        IMsgBoxCompletionHandlerFunc completion) {
    // A newer message replaces the one shown.
    if (mMessageBox) CloseOverlay(mMessageBox.get());
    mMessageBox = std::make_unique<MessageBoxOverlay>(*this, text, caption, type, std::move(completion));
    // Always returns NoResult at once; the answer arrives later through completion.
    return EMsgBoxResult::NoResult;
}

bool IGraphics::IsMessageBoxOpen() const {
    return mMessageBox != nullptr;
}

void IGraphics::PromptForFile(const std::string& fileName, const std::string& folder, EFileAction action,
                              const std::string& ext, IFileDialogCompletionHandlerFunc completion) {
    // Only saving is handled here. Any other action completes at once with an empty path.
    if (action != EFileAction::Save) {
        if (completion) completion("", folder);
        return;
    }
    if (mSavePrompt) mSavePrompt->Cancel();
    mSavePrompt = std::make_unique<SavePromptOverlay>(*this, fileName, folder, ext, std::move(completion));
}

bool IGraphics::IsSavePromptOpen() const {
    return mSavePrompt != nullptr;
}

bool IGraphics::OpenURL(const char* url, const char*, const char*, const char*) {
    // A null or empty URL returns false without reaching the platform.
    return url && *url && mPlatform->OpenURL(url);
}

bool IGraphics::RevealPathInExplorerOrFinder(const char* path, bool) {
    // A null or empty path returns false without reaching the platform.
    return path && *path && mPlatform->RevealFolder(path);
}
