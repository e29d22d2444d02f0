// The system's interface language, from the locale variables.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/langs.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::platform {
namespace {

TEST(PreferredUiLanguages, TakesTheFirstUsableLocaleVariable) {
    testing::TempHome temp;
    using Value = std::optional<std::string>;
    struct Case {
        Value language, lc_all, lc_messages, lang;
        Value expected;
    };
    const Case cases[] = {
        {"fr_FR:en", "de_DE.UTF-8", {}, {}, "fr_FR"},
        {{}, {}, {}, "C", {}},
        {{}, "ar_SA.UTF-8", {}, "en_US.UTF-8", "ar_SA"},
        {{}, {}, {}, "es_ES.UTF-8@euro", "es_ES"},
        {"", "C.UTF-8", "POSIX", "de_AT@euro", "de_AT"},
        {":en", {}, "fr_CA.UTF-8", {}, "fr_CA"},
        {{}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language.value_or("-") + " " + c.lc_all.value_or("-") + " " +
                     c.lc_messages.value_or("-") + " " + c.lang.value_or("-"));
        temp.set_env("LANGUAGE", c.language);
        temp.set_env("LC_ALL", c.lc_all);
        temp.set_env("LC_MESSAGES", c.lc_messages);
        temp.set_env("LANG", c.lang);
        // Read afresh at every call.
        EXPECT_EQ(first_preferred_ui_language(), c.expected);
        const auto all = preferred_ui_languages();
        EXPECT_EQ(all.empty(), !c.expected.has_value());
    }
}

}  // namespace
}  // namespace tidyloom::platform
