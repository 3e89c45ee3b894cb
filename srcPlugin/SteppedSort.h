#pragma once
// A stable sort done in pieces that a WorkBudget bounds: short blocks sorted one at a time, then
// merged pairwise, level by level. It gives std::stable_sort's order.
#include "WorkBudget.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class T, class Less> class SteppedSort {
public:
    // Elements sorted or merged in one piece.
    static constexpr size_t kPiece = 512;

    SteppedSort(std::vector<T>& items, Less order) : v(items), less(order) {}

    // Works in pieces of pieceUnits while the budget lasts; true once sorted.
    bool step(WorkBudget& budget, int64_t pieceUnits) {
        while (!done() && !budget.spent()) {
            piece();
            budget.spend(pieceUnits);
        }
        return done();
    }
    bool done() const { return width >= v.size() && at >= v.size(); }

private:
    void piece() {
        const size_t n = v.size();
        if (width == 0) {
            // Blocks of kPiece, each sorted on its own.
            const size_t end = std::min(n, at + kPiece);
            std::stable_sort(v.begin() + at, v.begin() + end, less);
            at = end;
            if (at >= n) startLevel(kPiece);
            return;
        }
        // Runs [lo, mid) and [mid, hi) into the buffer, up to kPiece elements; a tie takes the left.
        const size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
        for (size_t made = 0; made < kPiece && out < hi; ++made) {
            if (j >= hi || (i < mid && !less(v[j], v[i])))
                buffer[out++] = std::move(v[i++]);
            else
                buffer[out++] = std::move(v[j++]);
        }
        if (out < hi) return;
        lo = hi;
        i = lo, j = std::min(n, lo + width);
        if (lo < n) return;
        v.swap(buffer);
        startLevel(2 * width);
    }

    void startLevel(size_t w) {
        width = w;
        if (width >= v.size()) {
            at = v.size();
            std::vector<T>().swap(buffer);
            return;
        }
        buffer.resize(v.size());
        lo = out = i = 0;
        j = std::min(v.size(), width);
    }

    std::vector<T>& v;
    Less less;
    std::vector<T> buffer;
    size_t width = 0; // 0 while blocks are sorted; then the length of the runs being merged
    size_t at = 0;    // next block
    size_t lo = 0, i = 0, j = 0, out = 0;
};
