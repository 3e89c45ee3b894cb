#pragma once
// A graphics context with no window: a test (or a tool) drives it with events, a clock it sets
// and frames, answers its dialogs, reads what it asked the desktop to open, and saves its image.
#include "IGraphics.h"
#include <string>
#include <vector>

class IGraphicsOffscreen : public IGraphics {
public:
    IGraphicsOffscreen(IEditorDelegate& dlg, int w, int h, float scale = 1.f, int fps = 60);

    // ---- clock and frames ----
    double Time() const { return mTime; }
    void SetTime(double t) { mTime = t; }
    void AdvanceTime(double dt) { mTime += dt; }
    // Advances the clock by dt (one frame when negative) and runs one frame.
    IRECT Tick(double dt = -1.0);

    // ---- mouse (logical pixels) and keys ----
    // As in a window, a pointer a control holds hidden and locked stays where it was locked: moves
    // then give only a drag's travel, and the release is where the pointer is held.
    void MouseDown(float x, float y, const IMouseMod& mod = IMouseMod(true));
    void MouseUp(float x, float y, const IMouseMod& mod = IMouseMod(true));
    void MouseMove(float x, float y, const IMouseMod& mod = IMouseMod());
    // A move with the left button held.
    void MouseDrag(float x, float y) { MouseMove(x, y, IMouseMod(true)); }
    void Click(float x, float y, const IMouseMod& mod = IMouseMod(true));
    // Two clicks at the same moment.
    void DoubleClick(float x, float y, const IMouseMod& mod = IMouseMod(true));
    void Wheel(float x, float y, float d) { OnMouseWheel(x, y, IMouseMod(), d); }
    void MouseLeave() { OnMouseOut(); }
    bool KeyDown(const IKeyPress& key) { return OnKeyDown(key); }
    bool KeyUp(const IKeyPress& key) { return OnKeyUp(key); }
    // Press and release; returns whether the press was taken.
    bool PressKey(int vk, const char* utf8 = "", bool shift = false, bool ctrl = false);
    // One press and release per character.
    void TypeText(const char* text);

    // ---- dialogs ----
    IPopupMenu* OpenPopupMenu() const;
    // Items of the shown menu at each level, as displayed ("" for a separator).
    std::vector<std::string> PopupItemTexts(int level = 0) const;
    // Picks the item reached by the texts along path ("User/Mine" or {"User", "Mine"}).
    bool ChoosePopupItem(const std::string& path, char separator = '/');
    bool ChoosePopupItem(const std::vector<std::string>& path);
    IRECT PopupMenuBounds(int level = 0) const;
    std::string TextEntryText() const;
    IRECT TextEntryBounds() const;
    // Replaces the entry's text and commits it.
    bool AnswerTextEntry(const char* text);
    std::string MessageBoxText() const;
    std::string MessageBoxCaption() const;
    std::string SavePromptFolder() const;
    std::string SavePromptMessage() const;
    bool SavePromptAsksToReplace() const;
    // Types name into the prompt and presses Enter.
    bool AnswerSavePrompt(const std::string& name);

    // ---- what reached the desktop ----
    const std::vector<std::string>& OpenedURLs() const;
    const std::vector<std::string>& RevealedFolders() const;
    const std::string& ClipboardText() const;

private:
    class Recorder;
    Recorder* mRecorder;
    double mTime = 0.0;
};
