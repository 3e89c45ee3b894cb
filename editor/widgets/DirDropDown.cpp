#include "DirDropDown.h"

#include "FileUtils.h"
#include "IGraphics.h"

#include <algorithm>
#include <map>

namespace {
// Height of one menu item on screen, in device pixels.
constexpr float kItemHeightOnScreen = 22.f;
} // namespace

DirDropDown::DirDropDown(const IRECT& bounds, const std::string& style, IActionFunction action)
    : Widget(bounds, std::move(action)) {
    styleId = style;
    // A quick second click opens the menu again instead of arriving as a double click.
    SetDblAsSingleClick(true);
    menu.SetFunction([this](IPopupMenu* m) { onMenuChosen(m); });
}

void DirDropDown::setFolder(const std::string& folderPath, const std::string& fileExtension) {
    folder = folderPath;
    extension = fileExtension;
}

void DirDropDown::OnMouseDown(float, float, const IMouseMod&) {
    if (onOpen) onOpen(this);
    openMenu();
}

int DirDropDown::scanFolder(IPopupMenu& target, const std::string& subPath) {
    int count = 0;
    for (const DirEntry& entry : listDirectory(folder + subPath)) {
        if (entry.kind == DirEntry::Folder) {
            auto* sub = new IPopupMenu();
            target.AddItem(entry.name.c_str(), sub, -2);
            count += scanFolder(*sub, subPath + entry.name + "/");
            continue;
        }
        const std::string& name = entry.name;
        if (!matchText(name, extension, 1, false)) continue;
        if ((subPath + name).find(nameFilter) == std::string::npos) continue;
        if (fileFilter && !fileFilter(subPath + name)) continue;
        const std::string base = name.substr(0, name.size() - extension.size());
        files.push_back(subPath + base);
        target.AddItem(new IPopupMenu::Item(base.c_str(), IPopupMenu::Item::kNoFlags, int(files.size()) - 1));
        ++count;
    }
    // Folders without a matching file vanish, level by level.
    target.RemoveEmptySubmenus();
    return count;
}

void DirDropDown::openMenu() {
    menu.Clear();
    files.clear();
    if (!folder.empty()) scanFolder(menu, "");
    const int listed = menu.NItems();

    // Backwards, each plain entry going to the top, so the plain entries keep their list order.
    std::map<std::string, IPopupMenu*> groups;
    for (int i = int(extraItems.size()) - 1; i >= 0; --i) {
        const std::vector<std::string> pieces = splitByChar(extraItems[i], '|');
        const int tag = kExtraTagBase + i;
        if (pieces.size() < 2) {
            menu.AddItem(new IPopupMenu::Item(extraItems[i].c_str(), IPopupMenu::Item::kNoFlags, tag), 0);
            continue;
        }
        IPopupMenu*& group = groups[pieces[0]];
        if (group == nullptr) {
            group = new IPopupMenu();
            menu.AddItem(pieces[0].c_str(), group, -1);
        }
        group->AddItem(new IPopupMenu::Item(pieces[1].c_str(), IPopupMenu::Item::kNoFlags, tag), -2);
    }
    // At the position counted by every fixed entry, grouped ones included: past the end of a short
    // menu it closes the menu.
    if (!extraItems.empty() && listed > 0) menu.AddSeparator(std::min(int(extraItems.size()), menu.NItems()));

    IGraphics* ui = GetUI();
    if (ui == nullptr) return;
    const float x = GetRECT().L;
    float y = GetRECT().B;
    // Keep the whole menu inside the window.
    const float scale = ui->GetDrawScale();
    y = std::min(y, std::max(0.f, ui->WindowHeight() - kItemHeightOnScreen * menu.NItems() - 4.f) / scale);
    ui->CreatePopupMenu(*this, menu, IRECT(x, y, x, y), 0);
}

void DirDropDown::onMenuChosen(IPopupMenu* chosenMenu) {
    const IPopupMenu::Item* item = chosenMenu ? chosenMenu->GetChosenItem() : nullptr;
    if (item == nullptr) return;
    const int tag = item->GetTag();
    chosenTag = tag;
    selectedFile = tag >= 0 && tag < int(files.size()) ? files[tag] + extension : std::string();
    const int extra = chosenExtraIndex();
    chosenText = extra >= 0 ? extraItems[extra] : item->GetText();
    SetDirty(true);
}

void DirDropDown::showChoiceOf(const std::string& relPath) {
    const bool hasExtension = matchText(relPath, extension, 1, false);
    const std::string base = relPath.substr(0, relPath.size() - (hasExtension ? extension.size() : 0));
    const auto found = std::find(files.begin(), files.end(), base);
    if (!hasExtension || found == files.end()) {
        chosenTag = -1;
        selectedFile.clear();
        chosenText.clear();
        return;
    }
    chosenTag = int(found - files.begin());
    selectedFile = relPath;
    // The entry's text: the name alone, whatever bytes it holds (a backslash is no separator here).
    chosenText = base.substr(base.rfind('/') + 1);
}

int DirDropDown::chosenExtraIndex() const {
    const int i = chosenTag - kExtraTagBase;
    return chosenTag >= kExtraTagBase && i < int(extraItems.size()) ? i : -1;
}
