/*
 * Checks that skip reasons map to catalogue keys with a sentence in four languages, and that skip
 * records carry the current language's sentence. That language is state outside the fixture, so
 * each test starts in English and ends by handing the choice back to "system". Records come from a
 * bare reason or a move error.
 */
#include "engine/skips.hpp"

#include <gtest/gtest.h>

#include "i18n/catalogue.hpp"

namespace tidyloom {
namespace {

class SkipsTest : public ::testing::Test {
protected:
    void SetUp() override { set_language_choice("en"); }
    void TearDown() override { set_language_choice("system"); }
};

TEST_F(SkipsTest, KeysUseThisSystemsWording) {
    EXPECT_EQ(skip_reason_key(SkipReason::folder_unreadable), "skip.folder_unreadable");
    // Only some keys take a platform suffix; folder_unreadable above has none.
    EXPECT_EQ(skip_reason_key(SkipReason::path_too_long), "skip.path_too_long.linux");
    EXPECT_EQ(skip_reason_key(SkipReason::move_failed), "skip.move_failed.linux");
    EXPECT_EQ(skip_reason_key(SkipReason::pdf_unreadable), "skip.pdf_unreadable");
    // Every reason has a sentence in every language.
    for (const char* lang : {"en", "ar", "es", "fr"}) {
        // Relies on destination_drive_absent being the last enumerator and on values running from
        // 0 without gaps.
        for (int r = 0; r <= static_cast<int>(SkipReason::destination_drive_absent); ++r) {
            const auto reason = static_cast<SkipReason>(r);
            // Getting the key itself back counts as a missing translation.
            EXPECT_NE(translate(lang, skip_reason_key(reason)), skip_reason_key(reason))
                << lang << r;
            EXPECT_FALSE(translate(lang, skip_reason_key(reason)).empty()) << lang << r;
        }
    }
}

TEST_F(SkipsTest, RecordsCarryTheSentenceOfTheCurrentLanguage) {
    EXPECT_EQ(
        new_skip_record("a.pdf", "Keep Downloads clean", SkipReason::source_locked),
        (SkipRecord{"a.pdf", "Keep Downloads clean", SkipReason::source_locked,
                    "The file is open in another program. Tidyloom will try again on the next "
                    "pass.",
                    ""}));

    // Switched before the record is built, so its sentence is French while the system's detail
    // stays untranslated.
    set_language_choice("fr");
    const SkipRecord record = skip_record_from_error(
        "a.pdf", "Mine", MoveError{SkipReason::move_failed, "File exists (os error 17)"});
    EXPECT_EQ(record.reason, SkipReason::move_failed);
    EXPECT_EQ(record.sentence, "Le système a refusé de déplacer ce fichier.");
    EXPECT_EQ(record.detail, "File exists (os error 17)");
    EXPECT_EQ(skip_reason_text(SkipReason::path_too_long),
              "Le chemin final serait trop long pour ce système. Choisissez un dossier de "
              "destination plus court.");
}

}  // namespace
}  // namespace tidyloom
