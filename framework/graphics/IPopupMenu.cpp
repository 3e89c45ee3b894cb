/*
 * Keeps a menu's items as owned pointers in display order and places each new item at the end, at
 * a clamped position, or in case-blind text order. The text and separator forms of AddItem build
 * an Item and pass it to the pointer form. Removal, clearing and lookup all work on the same
 * vector, and lookups outside it give null.
 */
#include "IPopupMenu.h"
#include <algorithm>
#include <cctype>

IPopupMenu::Item::Item(const char* text, int flags, int tag)
    : mText(text ? text : ""), mFlags(flags), mTag(tag) {}

IPopupMenu::Item::Item(const char* text, IPopupMenu* submenu, int tag)
    : mText(text ? text : ""), mTag(tag), mSubmenu(submenu) {}

namespace {
// Lower-cases each byte before comparing it. When one text is a prefix of the other, the shorter
// sorts first, so "ab" comes before "Abc".
int compareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
} // namespace

IPopupMenu::Item* IPopupMenu::AddItem(Item* item, int index) {
    if (!item) return nullptr;
    // A submenu inherits this menu's function only when it has none of its own and this menu has
    // one to give.
    if (item->GetSubmenu() && !item->GetSubmenu()->GetFunction() && mFunction)
        item->GetSubmenu()->SetFunction(mFunction);
    const int n = NItems();
    int pos;
    if (index == -1) {
        pos = n;
    } else if (index == -2) {
        // Halving search for the first item not before the new text.
        int lo = 0, hi = n;
        // Example: with items "a" and "c" and new text "B", mid 1 ("c") is not before it, so hi is
        // 1. Then mid 0 ("a") is before it, so lo is 1 and the new item lands between them. An
        // equal text stops the search, so the new item goes in front of it.
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (compareNoCase(mItems[mid]->GetText(), item->GetText()) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        pos = lo;
    } else {
        // In a 3-item menu, index 99 appends and -5 puts the item first.
        pos = std::clamp(index, 0, n);
    }
    mItems.insert(mItems.begin() + pos, std::unique_ptr<Item>(item));
    return item;
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, int index, int itemFlags) {
    return AddItem(new Item(text, itemFlags), index);
}

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, IPopupMenu* submenu, int index) {
    return AddItem(new Item(text, submenu), index);
}

IPopupMenu::Item* IPopupMenu::AddSeparator(int index) {
    return AddItem(new Item("", Item::kSeparator), index);
}

void IPopupMenu::RemoveItem(int index) {
    if (index >= 0 && index < NItems()) mItems.erase(mItems.begin() + index);
}

void IPopupMenu::RemoveEmptySubmenus() {
    mItems.erase(std::remove_if(mItems.begin(), mItems.end(),
                                [](const std::unique_ptr<Item>& i) {
                                    // Erasing the item also destroys its submenu; deeper levels
                                    // are not checked.
                                    return i->GetSubmenu() && i->GetSubmenu()->NItems() == 0;
                                }),
                 mItems.end());
}

void IPopupMenu::Clear() {
    mItems.clear();
    mChosenIdx = -1;
}

IPopupMenu::Item* IPopupMenu::GetItem(int index) const {
    return index >= 0 && index < NItems() ? mItems[index].get() : nullptr;
}
