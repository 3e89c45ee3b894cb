#pragma once
// A menu of items, each with a text, flags, a tag and optionally a submenu. Shown inside the
// editor by IGraphics::CreatePopupMenu.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IPopupMenu {
public:
    class Item {
    public:
        enum Flags { kNoFlags = 0, kDisabled = 1, kTitle = 2, kChecked = 4, kSeparator = 8 };
        Item(const char* text, int flags = kNoFlags, int tag = -1);
        Item(const char* text, IPopupMenu* submenu, int tag = -1); // takes the submenu

        const std::string& GetText() const { return mText; }
        void SetText(const char* text) { mText = text ? text : ""; }
        int GetTag() const { return mTag; }
        void SetTag(int tag) { mTag = tag; }
        int GetFlags() const { return mFlags; }
        IPopupMenu* GetSubmenu() const { return mSubmenu.get(); }
        bool GetEnabled() const { return !(mFlags & kDisabled); }
        bool GetChecked() const { return mFlags & kChecked; }
        bool GetIsTitle() const { return mFlags & kTitle; }
        bool GetIsSeparator() const { return mFlags & kSeparator; }
        void SetChecked(bool c) { mFlags = c ? (mFlags | kChecked) : (mFlags & ~kChecked); }
        void SetEnabled(bool e) { mFlags = e ? (mFlags & ~kDisabled) : (mFlags | kDisabled); }

    private:
        std::string mText;
        int mFlags = kNoFlags;
        int mTag = -1;
        std::unique_ptr<IPopupMenu> mSubmenu;
    };

    using Function = std::function<void(IPopupMenu*)>;

    IPopupMenu() = default;
    explicit IPopupMenu(const char* title) : mTitle(title ? title : "") {}
    IPopupMenu(const IPopupMenu&) = delete;
    IPopupMenu& operator=(const IPopupMenu&) = delete;

    // index -1 appends; -2 inserts in text order ignoring case (before an equal text); any other
    // index is that position, clamped. The menu takes the item. A submenu without a function of
    // its own gets this menu's.
    Item* AddItem(Item* item, int index = -1);
    Item* AddItem(const char* text, int index = -1, int itemFlags = Item::kNoFlags);
    Item* AddItem(const char* text, IPopupMenu* submenu, int index = -1);
    Item* AddSeparator(int index = -1);
    void RemoveItem(int index);
    // Removes every item whose submenu has no items (this level only).
    void RemoveEmptySubmenus();
    // Empties the menu and forgets the choice; the function stays.
    void Clear();

    int NItems() const { return static_cast<int>(mItems.size()); }
    Item* GetItem(int index) const;
    Item* GetChosenItem() const { return GetItem(mChosenIdx); }
    int GetChosenItemIdx() const { return mChosenIdx; }
    void SetChosenItemIdx(int index) { mChosenIdx = index; }
    const std::string& GetTitle() const { return mTitle; }

    void SetFunction(Function f) { mFunction = std::move(f); }
    const Function& GetFunction() const { return mFunction; }
    void ExecFunction() {
        if (mFunction) mFunction(this);
    }

private:
    std::vector<std::unique_ptr<Item>> mItems;
    std::string mTitle;
    Function mFunction;
    int mChosenIdx = -1;
};
