// Restores the catalogue's process-wide language choice at the end of a test.
#pragma once

#include <string>

#include "i18n/catalogue.hpp"

namespace tidyloom::testing {

class LanguageChoiceGuard {
public:
    LanguageChoiceGuard() : saved_(language_choice()) {}
    ~LanguageChoiceGuard() { set_language_choice(saved_); }
    LanguageChoiceGuard(const LanguageChoiceGuard&) = delete;
    LanguageChoiceGuard& operator=(const LanguageChoiceGuard&) = delete;

private:
    std::string saved_;
};

}  // namespace tidyloom::testing
