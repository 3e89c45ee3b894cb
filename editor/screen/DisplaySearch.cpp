// The OS screen's search editor and its random names.
#include "Display.h"

#include "RandomPatch.h"
#include "StateBytes.h"

#include <cmath>
#include <cstdio>

namespace {

// Once the query holds this many characters, further typed characters are refused and searchKey
// returns false.
constexpr size_t kMaxQueryLength = 32;

const char* const kFirstStart[] = {"Str", "Em", "Amb", "Sh", "Ch",  "Im",  "Can",
                                   "Om",  "Ew", "Vix", "Fr", "Sim", "Row", "Qor"};
const char* const kFirstMiddle[] = {"and", "int", "unz", "aer", "oum", "aul", "omp",
                                    "ohm", "erg", "ool", "ock", "ew",  "ych", "ung"};
const char* const kFirstEnd[] = {"al", "an", "ic", "y", "ly", "ial", "ian", "ist", "ish", "ing"};
const char* const kSecondStart[] = {"B", "C",  "Ch",  "D",  "F", "Gh", "K", "L", "M", "N",
                                    "P", "Ph", "Phr", "Ps", "S", "Th", "X", "Y", "Z"};
const char* const kSecondEnd[] = {"alm", "aft",  "ense", "elge", "eem",  "eam", "eez", "amb", "arg",
                                  "arn", "eigh", "eel",  "ong",  "ough", "ool", "oor", "uun", "ings"};

// One draw from the caller's generator, reduced modulo the table's length, which the template
// deduces from the array; each call advances state once.
template <size_t N> const char* pick(uint32_t& state, const char* const (&table)[N]) {
    return table[lcgNext(state) % N];
}

// The clock's millisecond count as a seed: names drawn within the same millisecond repeat.
int32_t clockSeed(double seconds) {
    // The floored millisecond count wraps to its low 32 bits: 1.5 seconds gives 1500.
    const auto ms = static_cast<int64_t>(std::floor(seconds * 1000.0));
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
}

} // namespace

// Without a state, a fresh one is seeded from the clock; with one, each call advances it by five
// draws, so one seeded state yields a repeatable sequence of names.
std::string randomPatchName(uint32_t* state) {
    uint32_t own = 0;
    if (state == nullptr) {
        seedRandom(own, clockSeed(nowSeconds()), 10);
        state = &own;
    }
    // The draw order is fixed: reordering these picks changes every name that a given seed
    // produces.
    const char* secondEnd = pick(*state, kSecondEnd);
    const char* secondStart = pick(*state, kSecondStart);
    const char* firstEnd = pick(*state, kFirstEnd);
    const char* firstMiddle = pick(*state, kFirstMiddle);
    const char* firstStart = pick(*state, kFirstStart);
    char name[64];
    std::snprintf(name, sizeof name, "%s%s%s %s%s", firstStart, firstMiddle, firstEnd, secondStart,
                  secondEnd);
    return name;
}

// A multiplicative hash wrapping modulo 2^32; each byte is sign-extended first, so bytes above 127
// count as negative. For "ab": h = 97, then 97 * 12345 + 98 = 1197563.
int32_t randomNameSeed(const std::string& label) {
    uint32_t h = 0;
    for (char c : label)
        h = h * 12345u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return static_cast<int32_t>(h);
}

// Seeded by clockSeed, so two calls within the same millisecond give the same list.
void Display::regenerateRandom(int count) {
    regenerateRandom(count, clockSeed(clockNow()));
}

// One generator drives every name, so the same count and seed always give the same list, labelled
// "1 ...", "2 ..." and so on from 1.
void Display::regenerateRandom(int count, int32_t seed) {
    randomNode->children.clear();
    uint32_t state = 0;
    seedRandom(state, seed, 10);
    // Built apart and added whole, so the entries' parent links are set once their row is final.
    std::vector<std::string> labels;
    for (int i = 1; i <= count; ++i) labels.push_back(std::to_string(i) + " " + randomPatchName(&state));
    randomNode->children.reserve(labels.size());
    for (const std::string& label : labels) randomNode->addChild(DirEntry(label, kRandomKind));
}

// Returns true when the key was handled; false for other keys and for characters typed once the
// query is full.
bool Display::searchKey(int k, bool repeat) {
    // Leaving the search takes a press: a held key's repeats only edit or step.
    if (k == kVK_LEFT) {
        if (!repeat) mode = browse;
        return true;
    }
    if (k == kVK_UP || k == kVK_DOWN) {
        if (!hits.empty()) {
            const int step = k == kVK_DOWN ? 1 : -1;
            // From no selection (-1), Down gives clamp(0) = 0 and Up gives clamp(-2) = 0, so
            // either key selects the first hit.
            int n = clampi(selectedHit + step, 0, int(hits.size()) - 1);
            // A preset that did not load is passed over; past either end nothing moves.
            while (n >= 0 && n < int(hits.size()) && refusedFiles.count(hits[size_t(n)] + extension) > 0)
                n += step;
            if (n >= 0 && n < int(hits.size()) && n != selectedHit) {
                selectedHit = n;
                pendingSelection = hits[size_t(n)] + extension;
                pendingIsRandom = false;
            }
        }
        return true;
    }
    char c = 0;
    // Letters arrive as upper-case key codes and are stored lower-case: 'A' + 32 is 'a'.
    if (k >= 'A' && k <= 'Z') c = char(k + 32);
    if (k >= '0' && k <= '9') c = char(k);
    if (k == kVK_SPACE) c = ' ';
    // Backspace on an empty query leaves the search, but only on a fresh press.
    if (k == kVK_BACK) {
        if (!query.empty())
            query.pop_back();
        else if (!repeat)
            mode = browse;
    } else if (c != 0 && query.size() < kMaxQueryLength) {
        query += c;
    } else {
        return false;
    }
    // Every edit reruns the search, which also drops the selection.
    updateHits();
    return true;
}

// At most 100 hits, taken through the indices that filterMatches returns into presetList; an empty
// query leaves no hits. The selection is cleared and the caret's blink restarts.
void Display::updateHits() {
    hits.clear();
    if (!query.empty())
        for (int32_t i : filterMatches(presetList, query, 100)) hits.push_back(presetList[size_t(i)]);
    selectedHit = -1;
    caretPhase = 0.f;
}
