// Whether a PDF's first pages hold one of a recipe's words: the whole-word search over
// folded text (see engine/unicode.hpp) with Arabic prefixes and right-to-left lines, and
// the money test of the recipe that collects invoices and receipts.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pdf_text.hpp"
#include "records/replies.hpp"

namespace tidyloom {

// The verdict on one PDF.
struct PdfCheck {
    enum class Outcome { matched, no_match, failed };

    Outcome outcome = Outcome::no_match;
    // matched: the configured word that matched, exactly as the recipe writes it.
    std::string word;
    // failed: pdf_no_text, pdf_locked, pdf_too_big or pdf_unreadable.
    SkipReason reason = SkipReason::pdf_unreadable;
    // failed: the failure lies outside the document (a deadline, the worker, reading the
    // file), so a later look may judge it; such a verdict is not remembered.
    bool temporary = false;

    static PdfCheck matched(std::string word) {
        PdfCheck check;
        check.outcome = Outcome::matched;
        check.word = std::move(word);
        return check;
    }
    static PdfCheck no_match() { return {}; }
    static PdfCheck failed(SkipReason why) {
        PdfCheck check;
        check.outcome = Outcome::failed;
        check.reason = why;
        return check;
    }
    static PdfCheck failed_for_now(SkipReason why) {
        PdfCheck check = failed(why);
        check.temporary = true;
        return check;
    }
    bool operator==(const PdfCheck&) const = default;
};

// The reason a failed verdict carries for a text error (TimedOut counts as too big).
SkipReason skip_reason_of(PdfTextError error);

// The failed verdict for a text error: a lasting one where the document itself decided
// (NoText, Locked, TooBig by its size), else temporary (TimedOut, and Unreadable, which
// also stands for a worker that could not start or failed, and a file that could not be
// read).
PdfCheck failed_on(PdfTextError error);

// Where a check gets the text from the file's bytes; tests put a fake in.
using PdfTextSource = std::function<PdfText(std::string_view bytes)>;

// Reads the PDF at `path` (links followed) and searches its first two pages for the first of
// `words` that occurs as a whole word; with `collect` a hit counts only when the pages also
// show an amount of money. Waits at most 3 seconds for the worker. Never fails as a whole:
// every problem is a failed verdict (see failed_on).
PdfCheck pdf_words_check(const std::string& path, const std::vector<std::string>& words,
                         bool collect);
PdfCheck pdf_words_check(const std::string& path, const std::vector<std::string>& words,
                         bool collect, const PdfTextSource& source);

// The judging half of the check, over text already read.
PdfCheck judge_pdf_text(std::string_view text, const std::vector<std::string>& words,
                        bool collect);

// --- Search --------------------------------------------------------------------------------

// The lines to search: the text split at line feeds (CR LF counts as one), each folded;
// empty and all-white lines dropped; a right-to-left line comes first reversed, then as is.
std::vector<std::u32string> pdf_search_lines(std::string_view text);

// Whether the folded word matches as a whole word in the folded line at `start`. One space
// in the word matches any run of white space; a single space in the line may stand between
// two letters of the word (letter-spaced text). A right-to-left word may carry an Arabic
// prefix before it and U+0647 after it.
bool word_matches_at(std::u32string_view word, std::u32string_view line, std::size_t start);

// The money test: some line holds a currency token with a two-decimal amount, or an amount
// word with a digit.
bool shows_money_amount(const std::vector<std::u32string>& lines);

// The fixed tables in search order. Tokens and amount words are folded before use; the
// prefixes are compared as they stand (folding changes none of their letters).
extern const std::array<std::string_view, 24> MONEY_CURRENCY_TOKENS;
extern const std::array<std::string_view, 16> MONEY_AMOUNT_WORDS;
extern const std::array<std::u32string_view, 9> ARABIC_WORD_PREFIXES;

}  // namespace tidyloom
