#pragma once
// What one call on the editor's thread may do of work spread over frames: a count of work units
// and a deadline on a clock, whichever runs out first. Work comes in pieces that say what they
// cost; a piece is started only while the budget lasts, so a call overruns it by at most one piece.
// A unit is about a microsecond of the map build's work on a current machine. The units make a
// call's share the same on any machine where the clock stands still within a call, as the
// offscreen editor's does.
#include <cstdint>
#include <functional>
#include <limits>

class WorkBudget {
public:
    using Clock = std::function<double()>;

    WorkBudget(int64_t units, double deadline, Clock clock)
        : limit(units), end(deadline), now(std::move(clock)) {}
    // No limit: the work runs to its end in one call.
    static WorkBudget unlimited() {
        return WorkBudget(std::numeric_limits<int64_t>::max(), std::numeric_limits<double>::infinity(),
                          nullptr);
    }

    void spend(int64_t units) { spentUnits += units; }
    // Whether this call's share is used up.
    bool spent() const { return spentUnits >= limit || (now && now() >= end); }
    // Whether a piece that cannot be divided may start: one that would overrun what is left waits
    // for a call of its own.
    bool allows(int64_t units) const { return spentUnits == 0 || (units <= limit - spentUnits && !spent()); }
    // Spends a piece that cannot be divided when it may start; false when it must wait.
    bool take(int64_t units) {
        if (!allows(units)) return false;
        spend(units);
        return true;
    }
    int64_t used() const { return spentUnits; }

private:
    int64_t limit;
    double end;
    Clock now;
    int64_t spentUnits = 0;
};
