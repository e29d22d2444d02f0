/*
 * Judges a PDF by its text: whether it holds one of a recipe's words and, when asked, an amount of
 * money. A path goes through read_pdf_file, the bytes through a text source, and the text to
 * judge_pdf_text; an error from either of the first two steps becomes a verdict in failed_on.
 * Words and lines both pass through fold_text beforehand, so the matching here compares code point
 * by code point and must be given folded text. The folded money tables are built on first use and
 * then shared.
 */
#include "engine/pdf_words.hpp"

#include <algorithm>

#include "engine/unicode.hpp"

namespace tidyloom {

// Looked for as bare runs of characters without a word boundary, so "12.50usd" counts as well as
// "usd 12.50".
const std::array<std::string_view, 24> MONEY_CURRENCY_TOKENS = {
    "$",   "\u20AC", "\u00A3", "\u00A5", "\u20B9", "usd", "eur", "gbp",
    "aed", "sar",    "qar",    "kwd",    "bhd",    "omr", "egp", "mad",
    "cad", "aud",    "chf",    "inr",    "pkr",
    "\u062F.\u0627",                  // د.ا
    "\u0631.\u0633",                  // ر.س
    "\u062F\u0631\u0647\u0645",       // درهم
};

const std::array<std::string_view, 16> MONEY_AMOUNT_WORDS = {
    "total",    "amount", "balance", "subtotal", "importe", "saldo", "a pagar", "montant",
    "solde",    "a payer", "ttc",
    "\u0627\u0644\u0645\u0628\u0644\u063A",              // المبلغ
    "\u0627\u0644\u0631\u0635\u064A\u062F",              // الرصيد
    "\u0627\u0644\u0627\u062C\u0645\u0627\u0644\u064A",  // الاجمالي
    "\u0627\u0644\u0645\u062C\u0645\u0648\u0639",        // المجموع
    "\u0627\u0644\u0645\u0633\u062A\u062D\u0642",        // المستحق
};

// The order has no effect on the result: start_acceptable goes on until an entry both fits and
// begins at a word boundary itself.
const std::array<std::u32string_view, 9> ARABIC_WORD_PREFIXES = {
    U"\u0627\u0644",        // ال
    U"\u0648",              // و
    U"\u0628",              // ب
    U"\u0641",              // ف
    U"\u0643",              // ك
    U"\u0644",              // ل
    U"\u0648\u0627\u0644",  // وال
    U"\u0628\u0627\u0644",  // بال
    U"\u0644\u0644",        // لل
};

namespace {

constexpr char32_t arabic_heh = 0x0647;

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

std::vector<std::u32string> fold_all(const auto& table) {
    std::vector<std::u32string> folded;
    for (const auto entry : table) folded.push_back(fold_text(entry));
    return folded;
}

const std::vector<std::u32string>& folded_currency_tokens() {
    static const std::vector<std::u32string> folded = fold_all(MONEY_CURRENCY_TOKENS);
    return folded;
}

const std::vector<std::u32string>& folded_amount_words() {
    static const std::vector<std::u32string> folded = fold_all(MONEY_AMOUNT_WORDS);
    return folded;
}

bool contains(std::u32string_view line, std::u32string_view part) {
    return part.size() <= line.size() && line.find(part) != std::u32string_view::npos;
}

// An ASCII digit, "," or ".", and exactly two more ASCII digits.
bool has_decimal_amount(std::u32string_view line) {
    // Writing i + 3 < size rather than i < size - 3 keeps the unsigned size from wrapping on lines
    // under three characters. In "1,234.50" the try at "1,23" fails because "4" follows, and the
    // one at "4.50" succeeds.
    for (std::size_t i = 0; i + 3 < line.size(); ++i) {
        if (is_ascii_digit(line[i]) && (line[i + 1] == U',' || line[i + 1] == U'.') &&
            is_ascii_digit(line[i + 2]) && is_ascii_digit(line[i + 3]) &&
            (i + 4 == line.size() || !is_ascii_digit(line[i + 4]))) {
            return true;
        }
    }
    return false;
}

// Stopping at the first token or word found loses nothing, since the number test looks at the
// whole line and not at the place of the hit. "total 15 usd" fails the token test for want of two
// decimals but passes through "total" and a digit; "15 usd" alone does not pass.
bool line_shows_money(std::u32string_view line) {
    for (const auto& token : folded_currency_tokens()) {
        if (contains(line, token)) {
            if (has_decimal_amount(line)) return true;
            break;
        }
    }
    for (const auto& word : folded_amount_words()) {
        if (contains(line, word)) {
            return std::any_of(line.begin(), line.end(), is_ascii_digit);
        }
    }
    return false;
}

// A prefix counts only when it starts a word itself. With a one-letter prefix at index 4 and the
// word at 5, the character at index 3 must be neither letter nor digit.
bool start_acceptable(std::u32string_view line, std::size_t start, bool rtl) {
    if (start == 0 || !is_letter_or_digit(line[start - 1])) return true;
    if (!rtl) return false;
    for (const auto prefix : ARABIC_WORD_PREFIXES) {
        if (prefix.size() > start) continue;
        const std::size_t begin = start - prefix.size();
        if (line.substr(begin, prefix.size()) != prefix) continue;
        if (begin == 0 || !is_letter_or_digit(line[begin - 1])) return true;
    }
    return false;
}

// Here k walks the word and j the line; j can run ahead because the line may hold extra white
// space. "total" is found in "t o t a l", but not in "t  otal", where two spaces part the letters.
bool matches_at(std::u32string_view word, std::u32string_view line, std::size_t start, bool rtl) {
    if (word.empty() || start >= line.size()) return false;
    std::size_t j = start;
    for (std::size_t k = 0; k < word.size(); ++k) {
        const char32_t c = word[k];
        if (c == U' ') {
            // At least one white character is required, so "a pagar" is found in "a   pagar" but
            // not in "apagar".
            if (j >= line.size() || !is_unicode_whitespace(line[j])) return false;
            while (j < line.size() && is_unicode_whitespace(line[j])) ++j;
            continue;
        }
        // Letter-spaced text: one space of the line may sit between two letters of the word.
        if (k > 0 && word[k - 1] != U' ' && j < line.size() && line[j] == U' ') ++j;
        if (j >= line.size() || line[j] != c) return false;
        ++j;
    }
    // Now j is just past the match, so "total" is refused inside "totals". For a right-to-left
    // word a heh may follow, and what comes after the heh is not looked at, so longer endings that
    // begin with it pass too.
    const bool end_ok =
        j == line.size() || !is_letter_or_digit(line[j]) || (rtl && line[j] == arabic_heh);
    return end_ok && start_acceptable(line, start, rtl);
}

}  // namespace

SkipReason skip_reason_of(PdfTextError error) {
    switch (error) {
        case PdfTextError::NoText:
            return SkipReason::pdf_no_text;
        case PdfTextError::Locked:
            return SkipReason::pdf_locked;
        case PdfTextError::TooBig:
        case PdfTextError::TimedOut:
            return SkipReason::pdf_too_big;
        case PdfTextError::Unreadable:
            break;
    }
    return SkipReason::pdf_unreadable;
}

// TooBig and TimedOut carry the same skip reason; the temporary flag set here is what tells them
// apart.
PdfCheck failed_on(PdfTextError error) {
    switch (error) {
        case PdfTextError::NoText:
        case PdfTextError::Locked:
        case PdfTextError::TooBig:
            return PdfCheck::failed(skip_reason_of(error));
        case PdfTextError::TimedOut:
        case PdfTextError::Unreadable:
            break;
    }
    return PdfCheck::failed_for_now(skip_reason_of(error));
}

// Each turn cuts one line off the front of the text. A last line without a line feed is still
// taken, but a carriage return at its end stays, as it is dropped only before a line feed.
std::vector<std::u32string> pdf_search_lines(std::string_view text) {
    std::vector<std::u32string> lines;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        std::string_view line = text.substr(0, feed);
        text = feed == std::string_view::npos ? std::string_view{} : text.substr(feed + 1);
        if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::u32string folded = fold_text(line);
        // True for an empty line as well, since all_of holds on an empty range.
        if (std::all_of(folded.begin(), folded.end(), is_unicode_whitespace)) continue;
        // PDF text may come out in visual order, last letter first, so both directions are
        // searched. Reversing also turns amounts round: "1,234.50" becomes "05.432,1" and fails
        // the decimal test, which the line kept as is still passes. The reversed copy must be made
        // before the move below empties the string.
        if (is_rtl_text(folded)) lines.emplace_back(folded.rbegin(), folded.rend());
        lines.push_back(std::move(folded));
    }
    return lines;
}

bool word_matches_at(std::u32string_view word, std::u32string_view line, std::size_t start) {
    return matches_at(word, line, start, is_rtl_text(word));
}

// Token and number must share a line: "total" on one line and "99" on the next show no amount.
bool shows_money_amount(const std::vector<std::u32string>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::u32string& line) { return line_shows_money(line); });
}

// The recipe's order decides, not the page's: an earlier word wins even if a later one stands
// higher in the text.
PdfCheck judge_pdf_text(std::string_view text, const std::vector<std::string>& words,
                        bool collect) {
    const std::vector<std::u32string> lines = pdf_search_lines(text);
    for (const std::string& entry : words) {
        const std::u32string folded =
            fold_text(trim_unicode_whitespace(entry));
        if (folded.empty()) continue;
        const bool rtl = is_rtl_text(folded);
        for (const std::u32string& line : lines) {
            for (std::size_t start = 0; start < line.size(); ++start) {
                if (!matches_at(folded, line, start, rtl)) continue;
                // The money test covers the whole text and does not depend on the hit, so when it
                // fails no other word could succeed and the search ends.
                if (collect && !shows_money_amount(lines)) return PdfCheck::no_match();
                return PdfCheck::matched(entry);
            }
        }
    }
    return PdfCheck::no_match();
}

PdfCheck pdf_words_check(const std::string& path, const std::vector<std::string>& words,
                         bool collect, const PdfTextSource& source) {
    const Result<std::string, PdfTextError> bytes = read_pdf_file(path);
    if (!bytes) return failed_on(bytes.error());
    const PdfText text = source(*bytes);
    if (!text) return failed_on(text.error());
    return judge_pdf_text(*text, words, collect);
}

PdfCheck pdf_words_check(const std::string& path, const std::vector<std::string>& words,
                         bool collect) {
    const PdfWorker worker = default_pdf_worker();
    // The worker may be captured by reference because the source is called only before this
    // function returns.
    return pdf_words_check(path, words, collect, [&worker](std::string_view bytes) {
        return extract_pdf_text(bytes, worker);
    });
}

}  // namespace tidyloom
