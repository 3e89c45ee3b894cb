#pragma once
// A pop-up menu filled from a folder: every file with one extension below the folder (subfolders
// as submenus) under a list of fixed entries. It draws nothing; a choice is recorded in the
// fields below and reported through the action.
#include "IPopupMenu.h"
#include "Widget.h"

#include <functional>
#include <string>
#include <vector>

class DirDropDown : public Widget {
public:
    // Tags of the fixed entries start here; a file's tag is its position in files.
    static constexpr int kExtraTagBase = 1000000;

    DirDropDown(const IRECT& bounds, const std::string& styleId, IActionFunction action = nullptr);

    void setFolder(const std::string& folderPath, const std::string& fileExtension);

    void Draw(IGraphics&) override {}
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;

    // Rebuilds the menu from the folder and the fixed entries and shows it under the control.
    void openMenu();
    // Lists folder + subPath into files and into target; returns the number of files added,
    // those of subfolders included.
    int scanFolder(IPopupMenu& target, const std::string& subPath);
    void onMenuChosen(IPopupMenu* chosenMenu);
    // Records relPath (relative to folder, with the extension) as the last choice, as if its entry
    // had been chosen; no choice when the last listing did not hold it.
    void showChoiceOf(const std::string& relPath);

    // Position in extraItems of the last choice, or -1 when it was a file. Commands are told
    // apart by this, never by text: a file may carry the name of a command.
    int chosenExtraIndex() const;

    // Fixed entries shown above the folder's contents; "Group|Item" puts Item into a submenu Group.
    std::vector<std::string> extraItems;
    std::string folder;     // ends with a separator
    std::string extension;  // case-sensitive file-name ending, such as ".quillo"
    std::string nameFilter; // text a listed file's relative path must contain; empty accepts all
    // When set, a file is listed only when this holds for its relative path with the extension.
    std::function<bool(const std::string&)> fileFilter;
    // The last choice: the file's path relative to folder with its extension (empty for a fixed
    // entry), and the fixed entry's whole text or the chosen item's text.
    std::string selectedFile;
    std::string chosenText;
    int chosenTag = -1;
    // Runs on a click just before the menu is built, so the owner can refill extraItems.
    std::function<void(DirDropDown*)> onOpen;
    IPopupMenu menu;
    // Files of the last listing, relative to folder, without the extension.
    std::vector<std::string> files;
};
