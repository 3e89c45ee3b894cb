#include "GraphicsDialogs.h"

GraphicsOverlay* IGraphics::TopOverlay() const {
    return nullptr;
}
void IGraphics::ForEachOverlay(const std::function<void(GraphicsOverlay&)>&) const {}
void IGraphics::ReleaseClosedOverlays() {
    mClosed.clear();
}
void IGraphics::CloseOverlay(GraphicsOverlay*) {}
void IGraphics::CreatePopupMenu(IControl&, IPopupMenu&, const IRECT&, int) {}
bool IGraphics::IsPopupMenuOpen() const {
    return false;
}
void IGraphics::CreateTextEntry(IControl&, const IText&, const IRECT&, const char*, int) {}
void IGraphics::RemoveTextEntryControl() {}
bool IGraphics::IsTextEntryOpen() const {
    return false;
}
EMsgBoxResult IGraphics::ShowMessageBox(const char*, const char*, EMsgBoxType, IMsgBoxCompletionHandlerFunc) {
    return EMsgBoxResult::NoResult;
}
bool IGraphics::IsMessageBoxOpen() const {
    return false;
}
void IGraphics::PromptForFile(const std::string&, const std::string& folder, EFileAction, const std::string&,
                              IFileDialogCompletionHandlerFunc completion) {
    if (completion) completion("", folder);
}
bool IGraphics::IsSavePromptOpen() const {
    return false;
}
bool IGraphics::OpenURL(const char* url, const char*, const char*, const char*) {
    return url && mPlatform->OpenURL(url);
}
bool IGraphics::RevealPathInExplorerOrFinder(const char* path, bool) {
    return path && mPlatform->RevealFolder(path);
}
