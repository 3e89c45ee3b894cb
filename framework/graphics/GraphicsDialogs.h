#pragma once
// The dialogs the editor shows inside its own image: popup menus, the one-line text entry, the
// message box and the save prompt.
#include "GraphicsInternal.h"
#include <string>
#include <vector>

// Editable text with a caret; all of it is selected when it opens, so typing replaces it.
struct LineEdit {
    enum class Result { None, Commit, Cancel };
    std::string text;
    size_t caret = 0;
    bool allSelected = true;
    static constexpr size_t kMaxBytes = 256;

    // Cut to kMaxBytes between characters.
    void Reset(const std::string& t);
    Result OnKey(const IKeyPress& key);
    void Draw(IGraphics& g, const IText& style, const IRECT& r, bool caretShown) const;
    // Caret position nearest to x when the text is drawn into r.
    size_t CaretAt(IGraphics& g, const IText& style, const IRECT& r, float x) const;
};

class PopupMenuOverlay : public GraphicsOverlay {
public:
    PopupMenuOverlay(IGraphics& g, IControl& control, IPopupMenu& menu, const IRECT& anchor, int valIdx);
    void Draw(IGraphics& g) override;
    IRECT Bounds() const override;
    bool OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseMove(float x, float y, const IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, float d) override;
    bool OnKey(const IKeyPress& key) override;

    IPopupMenu* Root() const { return mLevels.front().menu; }
    int NLevels() const { return int(mLevels.size()); }
    IPopupMenu* LevelMenu(int i) const { return i >= 0 && i < NLevels() ? mLevels[i].menu : nullptr; }
    IRECT LevelRect(int i) const { return i >= 0 && i < NLevels() ? mLevels[i].rect : IRECT(); }
    int Highlight(int i) const { return i >= 0 && i < NLevels() ? mLevels[i].highlight : -1; }
    // Picks the item reached by following the texts from the top menu.
    bool ChoosePath(const std::vector<std::string>& path);
    void Dismiss();

    static constexpr float kItemH = 22.f, kSeparatorH = 8.f, kArrowH = 14.f, kTextSize = 14.f;

private:
    struct Level {
        IPopupMenu* menu;
        IRECT rect;
        int highlight = -1;
        int scroll = 0; // first item shown
        bool scrollable = false;
    };
    void OpenLevel(IPopupMenu* menu, float x, float y, const Level* parent);
    // Closes the levels past the first n, repainting where they lay.
    void KeepLevels(int n);
    IRECT ItemsArea(const Level& l) const;
    IRECT ItemRect(const Level& l, int idx) const; // empty when scrolled out of view
    int LevelAt(float x, float y) const;
    int ItemAt(const Level& l, float x, float y) const;
    static bool Selectable(const IPopupMenu::Item* item);
    void MoveHighlight(int step);
    void EnsureVisible(Level& l);
    void ScrollBy(Level& l, int items);
    // Highlights an item, closes deeper levels and opens its submenu; true when it has one.
    bool HighlightItem(int level, int idx);
    void Activate(int level, int idx);
    void Choose(int level, int idx);

    IControl& mControl;
    int mValIdx;
    std::vector<Level> mLevels;
};

class TextEntryOverlay : public GraphicsOverlay {
public:
    TextEntryOverlay(IGraphics& g, IControl& control, const IText& text, const IRECT& r, const char* str,
                     int valIdx);
    void Draw(IGraphics& g) override;
    IRECT Bounds() const override { return mRect; }
    bool OnMouseDown(float x, float y, const IMouseMod& mod) override;
    bool OnKey(const IKeyPress& key) override;
    const std::string& Text() const { return mEdit.text; }
    void SetText(const std::string& t) { mEdit.Reset(t); }
    void Commit();
    void Cancel();

private:
    IControl& mControl;
    IText mStyle;
    IRECT mRect;
    int mValIdx;
    LineEdit mEdit;
};

class MessageBoxOverlay : public GraphicsOverlay {
public:
    MessageBoxOverlay(IGraphics& g, const char* text, const char* caption, EMsgBoxType type,
                      IMsgBoxCompletionHandlerFunc completion);
    void Draw(IGraphics& g) override;
    IRECT Bounds() const override { return mPanel; }
    IRECT Reach() const override { return mGraphics.GetBounds(); }
    bool OnMouseDown(float x, float y, const IMouseMod& mod) override;
    bool OnKey(const IKeyPress& key) override;
    const std::string& Text() const { return mText; }
    const std::string& Caption() const { return mCaption; }
    void Close(EMsgBoxResult result);

private:
    struct Button {
        const char* label;
        EMsgBoxResult result;
        IRECT rect;
    };
    void Layout();
    std::string mText, mCaption;
    std::vector<std::string> mLines;
    std::vector<Button> mButtons;
    IMsgBoxCompletionHandlerFunc mCompletion;
    IRECT mPanel;
};

class SavePromptOverlay : public GraphicsOverlay {
public:
    SavePromptOverlay(IGraphics& g, const std::string& fileName, const std::string& folder,
                      const std::string& ext, IFileDialogCompletionHandlerFunc completion);
    void Draw(IGraphics& g) override;
    IRECT Bounds() const override { return mPanel; }
    IRECT Reach() const override { return mGraphics.GetBounds(); }
    bool OnMouseDown(float x, float y, const IMouseMod& mod) override;
    bool OnKey(const IKeyPress& key) override;
    const std::string& Folder() const { return mFolder; }
    const std::string& Message() const { return mMessage; }
    bool AsksToReplace() const { return mConfirming; }
    void SetName(const std::string& name) { mEdit.Reset(name); }
    void Submit();
    void Cancel() { Finish(""); }

private:
    void Layout();
    void Finish(const std::string& path);
    std::string mFolder, mExt, mMessage, mPath;
    IFileDialogCompletionHandlerFunc mCompletion;
    LineEdit mEdit;
    bool mConfirming = false;
    IRECT mPanel, mField, mOk, mCancel;
};

// A plain file name for the save prompt: not empty, no path separator or control character,
// no leading dot, at most 64 bytes. Returns an error text, empty when the name is fine.
std::string checkPlainFileName(const std::string& name);
