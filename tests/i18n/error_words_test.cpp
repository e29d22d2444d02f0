// The system's errors a user meets, in the user's words; everything else as it came.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "i18n/catalogue.hpp"
#include "language_guard.hpp"
#include "platform/fs.hpp"

namespace tidyloom {
namespace {

TEST(ErrorWords, KnownSystemErrorsTakeTheCataloguesSentenceInEveryLanguage) {
    struct Case {
        int code;
        const char* key;
    };
    // Several codes share one sentence where the user would see the same trouble: EACCES and
    // EPERM, for instance, both read as missing permission.
    const std::vector<Case> cases = {
        {EACCES, "error.no_permission"}, {EPERM, "error.no_permission"},
        {ENOSPC, "error.no_space"},      {EDQUOT, "error.no_space"},
        {EROFS, "error.read_only"},      {ENOENT, "error.not_found"},
        {ENAMETOOLONG, "error.name_too_long"},
        {EBUSY, "error.drive_gone"},     {ENODEV, "error.drive_gone"},
        {ENXIO, "error.drive_gone"},     {ESTALE, "error.drive_gone"},
        {ENOTCONN, "error.drive_gone"},  {EIO, "error.io"},
    };
    for (const std::string& lang : catalogue_languages()) {
        for (const Case& c : cases) {
            const std::string sentence = translate(lang, c.key);
            // translate gives the key back when no sentence exists, so this makes sure there is a
            // real sentence to compare with.
            ASSERT_NE(sentence, c.key) << lang;
            // The function gets only the text, not the number, so it must recognise the error from
            // the system's wording.
            EXPECT_EQ(error_words(lang, platform::os_error_text(c.code)), sentence)
                << lang << " " << c.code;
        }
    }
}

TEST(ErrorWords, AnyOtherTextStaysAsItCame) {
    const std::string unknown = platform::os_error_text(EOPNOTSUPP);
    const std::string full = platform::os_error_text(ENOSPC);
    // Each row is close to a known error but not equal to it. The first pairs the words of one
    // code with the number of another; 0028 would read as 28, yet the text is not what the system
    // writes; a space or a prefix is enough to leave the text alone.
    const std::vector<std::string> texts = {
        unknown,
        // Only the system's exact words for the code they name.
        "Permission denied (os error 28)",
        "Something else (os error 13)",
        full + " ",
        "while writing: " + full,
        "(os error 13)",
        "No space left on device (os error 0028)",
        "No space left on device (os error -28)",
        "a detail of the program's own",
        "",
    };
    for (const std::string& text : texts) EXPECT_EQ(error_words("fr", text), text) << text;
}

TEST(ErrorWords, AnErrorIsWordedOnlyWhileItsTextIsTheSystemsOwn) {
    // The language choice belongs to the whole process, so the guard puts it back for later tests.
    testing::LanguageChoiceGuard guard;
    set_language_choice("es");
    EXPECT_EQ(error_words(platform::os_error(EROFS)), translate("es", "error.read_only"));
    EXPECT_EQ(error_words(platform::os_error(EOPNOTSUPP)), platform::os_error_text(EOPNOTSUPP));
    // A sentence made around the system's words keeps the code, and its own text.
    const Error around{"No se puede leer el Registro: " + platform::os_error_text(EACCES), EACCES};
    // The code alone would allow the sentence for missing permission, but that would throw away
    // the words about the Logbook. The text decides, so it stays.
    EXPECT_EQ(error_words(around), around.text);
    EXPECT_EQ(error_words(make_error("no such thing")), "no such thing");
}

TEST(ErrorWords, TranslateWithWordsTheErrorAndNothingElse) {
    testing::LanguageChoiceGuard guard;
    set_language_choice("ar");
    const std::string denied = platform::os_error_text(EACCES);
    // The value under "error" is worded in the current language before it is filled in.
    EXPECT_EQ(translate_with("logbook.unreadable", {{"error", denied}}),
              fill_placeholders(translate("ar", "logbook.unreadable"),
                                {{"error", translate("ar", "error.no_permission")}}));
    // Another placeholder holding the same words keeps them.
    EXPECT_EQ(translate_with("recipes.import.missing", {{"folder", denied}}),
              fill_placeholders(translate("ar", "recipes.import.missing"), {{"folder", denied}}));
    set_language_choice("en");
    // An error without a sentence of its own is filled in exactly as the system gave it.
    EXPECT_EQ(translate_with("logbook.unreadable",
                             {{"error", platform::os_error_text(EOPNOTSUPP)}}),
              "The Logbook cannot be read: " + platform::os_error_text(EOPNOTSUPP));
}

}  // namespace
}  // namespace tidyloom
