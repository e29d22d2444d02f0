// The system's interface language, from the locale variables.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/langs.hpp"
#include "support/temp_home.hpp"

namespace tidyloom::platform {
namespace {

TEST(PreferredUiLanguages, FollowTheLocaleOrderAndTheCLocaleSpeaksNone) {
    testing::TempHome temp;
    using Value = std::optional<std::string>;
    using List = std::vector<std::string>;
    struct Case {
        Value language, lc_all, lc_messages, lang;
        List expected;
    };
    const Case cases[] = {
        // LANGUAGE first, item by item, then the locale's own language.
        {"fr_FR:en", "de_DE.UTF-8", {}, {}, {"fr_FR", "en", "de_DE"}},
        {":en::C", {}, "fr_CA.UTF-8", {}, {"en", "fr_CA"}},
        {"", {}, {}, "es_ES.UTF-8@euro", {"es_ES"}},
        // LC_ALL, then LC_MESSAGES, then LANG decide the locale; an empty one is skipped.
        {{}, "ar_SA.UTF-8", "fr_FR", "en_US.UTF-8", {"ar_SA"}},
        {{}, "", "fr_FR.UTF-8", "en_US.UTF-8", {"fr_FR"}},
        // The "C" locale means no language, and LANGUAGE is not read then.
        {{}, "C", {}, "fr_FR.UTF-8", {}},
        {"fr_FR", "C", {}, "fr_FR.UTF-8", {}},
        {"fr_FR", {}, "POSIX", "de_AT@euro", {}},
        {"es", "C.UTF-8", {}, {}, {}},
        {"fr_FR", {}, {}, {}, {}},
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
        EXPECT_EQ(preferred_ui_languages(), c.expected);
        EXPECT_EQ(first_preferred_ui_language(),
                  c.expected.empty() ? Value() : Value(c.expected.front()));
    }
}

}  // namespace
}  // namespace tidyloom::platform
