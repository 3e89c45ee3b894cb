/*
 * Drives a graphics context with no window. Mouse and key calls go straight to the base class's
 * handlers, and Tick moves the offscreen clock before running one frame. The dialog helpers read
 * and answer whichever popup menu, text entry, message box or save prompt is open, then call
 * ReleaseClosedOverlays. A nested Recorder replaces the platform: it reads the clock through a
 * reference to mTime, and it stores URLs, folders and clipboard text instead of passing them to
 * the desktop. The context owns the Recorder after SetPlatform, and mRecorder keeps a plain
 * pointer for the getters.
 */
#include "IGraphicsOffscreen.h"
#include "GraphicsDialogs.h"
#include "TextUtils.h"

class IGraphicsOffscreen::Recorder : public IGraphicsPlatform {
public:
    explicit Recorder(const double& time) : mTime(time) {}
    double Now() const override { return mTime; }
    bool OpenURL(const std::string& url) override {
        urls.push_back(url);
        return true;
    }
    bool RevealFolder(const std::string& path) override {
        folders.push_back(path);
        return true;
    }
    void SetClipboardText(const std::string& text) override { clipboard = text; }
    void Poll() override {}

    std::vector<std::string> urls, folders;
    std::string clipboard;

private:
    // Bound to the owning context's mTime, so Now follows SetTime, AdvanceTime and Tick without
    // any copying.
    const double& mTime;
};

IGraphicsOffscreen::IGraphicsOffscreen(IEditorDelegate& dlg, int w, int h, float scale, int fps)
    : IGraphics(dlg, w, h, fps, scale) {
    auto rec = std::make_unique<Recorder>(mTime);
    // The pointer is taken before the move, because rec is empty once it has been handed to
    // SetPlatform.
    mRecorder = rec.get();
    SetPlatform(std::move(rec));
}

IRECT IGraphicsOffscreen::Tick(double dt) {
    // A negative dt means one frame: at 60 fps that is 1/60 ≈ 0.0167 s, and an FPS of 0 or less
    // falls back to 60.
    mTime += dt < 0.0 ? 1.0 / (FPS() > 0 ? FPS() : 60) : dt;
    return OnFrame();
}

void IGraphicsOffscreen::MouseDown(float x, float y, const IMouseMod& mod) {
    OnMouseDown(x, y, mod);
}
void IGraphicsOffscreen::MouseUp(float x, float y, const IMouseMod& mod) {
    OnMouseUp(x, y, mod);
}
void IGraphicsOffscreen::MouseMove(float x, float y, const IMouseMod& mod) {
    OnMouseMove(x, y, mod);
}

void IGraphicsOffscreen::Click(float x, float y, const IMouseMod& mod) {
    MouseDown(x, y, mod);
    MouseUp(x, y, mod);
}

void IGraphicsOffscreen::DoubleClick(float x, float y, const IMouseMod& mod) {
    // No Tick runs between the two clicks, so the platform clock reads the same time for both.
    Click(x, y, mod);
    Click(x, y, mod);
}

bool IGraphicsOffscreen::PressKey(int vk, const char* utf8, bool shift, bool ctrl) {
    // The key is always released, even when the press was not taken; only the press's result is
    // returned.
    const IKeyPress key(utf8, vk, shift, ctrl);
    const bool taken = OnKeyDown(key);
    OnKeyUp(key);
    return taken;
}

void IGraphicsOffscreen::TypeText(const char* text) {
    // A null text types nothing.
    const std::string_view all(text ? text : "");
    // One character per key; bytes that form none go as they come, a piece at a time.
    for (size_t at = 0; at < all.size();) {
        const size_t end = utf8NextBoundary(all, at);
        const std::string ch(all.substr(at, end - at));
        int vk = kVK_NONE;
        // For example, "a" becomes 'A' (65) and ' ' becomes kVK_SPACE. Punctuation and multi-byte
        // characters such as "é" get kVK_NONE and travel only in the utf8 bytes.
        if (ch.size() == 1) {
            const char u = char(std::toupper(static_cast<unsigned char>(ch[0])));
            if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) vk = u;
            if (u == ' ') vk = kVK_SPACE;
        }
        PressKey(vk, ch.c_str());
        at = end;
    }
}

const std::vector<std::string>& IGraphicsOffscreen::OpenedURLs() const {
    return mRecorder->urls;
}
const std::vector<std::string>& IGraphicsOffscreen::RevealedFolders() const {
    return mRecorder->folders;
}
const std::string& IGraphicsOffscreen::ClipboardText() const {
    return mRecorder->clipboard;
}

// ---------------------------------------------------------------- offscreen driver

IPopupMenu* IGraphicsOffscreen::OpenPopupMenu() const {
    return Popup() ? Popup()->Root() : nullptr;
}

std::vector<std::string> IGraphicsOffscreen::PopupItemTexts(int level) const {
    std::vector<std::string> texts;
    if (IPopupMenu* m = Popup() ? Popup()->LevelMenu(level) : nullptr)
        for (int i = 0; i < m->NItems(); ++i) texts.push_back(m->GetItem(i)->GetText());
    return texts;
}

bool IGraphicsOffscreen::ChoosePopupItem(const std::string& path, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The loop runs up to and including path.size(), so the last piece is pushed. "User/Mine"
    // gives {"User", "Mine"}, an empty path gives {""}, and a trailing separator adds an empty
    // last part.
    for (size_t i = 0; i <= path.size(); ++i)
        if (i == path.size() || path[i] == separator)
            parts.push_back(path.substr(start, i - start)), start = i + 1;
    return ChoosePopupItem(parts);
}

bool IGraphicsOffscreen::ChoosePopupItem(const std::vector<std::string>& path) {
    // With no popup open, this returns false without touching the overlays.
    if (!Popup()) return false;
    const bool ok = Popup()->ChoosePath(path);
    // Runs whether or not the path matched an item.
    ReleaseClosedOverlays();
    return ok;
}

IRECT IGraphicsOffscreen::PopupMenuBounds(int level) const {
    return Popup() ? Popup()->LevelRect(level) : IRECT();
}

std::string IGraphicsOffscreen::TextEntryText() const {
    return TextEntry() ? TextEntry()->Text() : "";
}
IRECT IGraphicsOffscreen::TextEntryBounds() const {
    return TextEntry() ? TextEntry()->Bounds() : IRECT();
}

bool IGraphicsOffscreen::AnswerTextEntry(const char* text) {
    if (!TextEntry()) return false;
    // A null text commits an empty entry.
    TextEntry()->SetText(text ? text : "");
    TextEntry()->Commit();
    ReleaseClosedOverlays();
    return true;
}

std::string IGraphicsOffscreen::MessageBoxText() const {
    return MessageBox() ? MessageBox()->Text() : "";
}
std::string IGraphicsOffscreen::MessageBoxCaption() const {
    return MessageBox() ? MessageBox()->Caption() : "";
}
std::string IGraphicsOffscreen::SavePromptFolder() const {
    return SavePrompt() ? SavePrompt()->Folder() : "";
}
std::string IGraphicsOffscreen::SavePromptMessage() const {
    return SavePrompt() ? SavePrompt()->Message() : "";
}
bool IGraphicsOffscreen::SavePromptAsksToReplace() const {
    return SavePrompt() && SavePrompt()->AsksToReplace();
}

bool IGraphicsOffscreen::AnswerSavePrompt(const std::string& name) {
    if (!SavePrompt()) return false;
    SavePrompt()->SetName(name);
    SavePrompt()->Submit();
    ReleaseClosedOverlays();
    return true;
}
