#pragma once
// The process in a locale whose decimal separator is a comma, for tests that show our texts ignore
// it. The set-up script builds that locale, so a machine without it fails the test instead of
// skipping it silently.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

class ScopedCommaLocale {
public:
    static constexpr const char* kName = "de_DE.UTF-8";

    ScopedCommaLocale() : saved(std::setlocale(LC_ALL, nullptr)) {
        active = std::setlocale(LC_ALL, kName) != nullptr;
        if (active) active = std::string(std::localeconv()->decimal_point) == ",";
    }
    ~ScopedCommaLocale() { std::setlocale(LC_ALL, saved.c_str()); }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

    // Tests assert it, naming kMissing.
    bool isActive() const { return active; }
    static constexpr const char* kMissing =
        "the de_DE.UTF-8 locale (decimal comma) is missing: scripts/setup.sh builds it";

private:
    std::string saved;
    bool active = false;
};
