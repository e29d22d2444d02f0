/*
 * Tests the search and the verdict on plain strings, with no PDF or worker involved. Text goes
 * either to pdf_search_lines, which shows how it is split and folded, or to judge_pdf_text, which
 * matches the words and, when collecting, also asks for an amount.
 */
#include <gtest/gtest.h>

#include "engine/pdf_words.hpp"

namespace tidyloom {
namespace {

// فاتورة (invoice) and a few Arabic pieces around it.
const std::string FATURA = "\u0641\u0627\u062A\u0648\u0631\u0629";
// The same letters back to front, as they appear in text stored in visual order.
const std::string FATURA_REVERSED = "\u0629\u0631\u0648\u062A\u0627\u0641";
// AL and BIAL are accepted as prefixes and HEH as an ending; MEEM is a letter that is not accepted
// in front.
const std::string AL = "\u0627\u0644";
const std::string BIAL = "\u0628\u0627\u0644";
const std::string HEH = "\u0647";
const std::string MEEM = "\u0645";

bool finds(const std::string& word, const std::string& text) {
    return judge_pdf_text(text, {word}, false).outcome == PdfCheck::Outcome::matched;
}

// Case and accents are folded, and U+0662 U+0660 U+0662 U+0664 equals "2024". A hyphen ends a
// word, but a further letter does not. The gap in "due date" may be any run of blanks, though not
// none. The Arabic prefixes and ending do not attach to a Latin word.
TEST(WordSearch, WholeWordsFoldedTable) {
    struct Case {
        std::string word;
        std::string text;
        bool found;
    } cases[] = {
        {"invoice", "INVOICE", true},
        {"invoice", "Your Invoice: 2024-17", true},
        {"invoice", "i n v o i c e", true},
        {"invoice", "in  voice", false},  // two spaces are not letter spacing
        {"invoice", "invoices", false},
        {"invoice", "preinvoice", false},
        {"invoice", "pre-invoice", true},
        {"reçu", "RECU", true},
        {"reçu", "REÇU n\u00B0 5", true},
        {"relevé", "releve de compte", true},
        {"due date", "Due   date: today", true},
        {"due date", "due\tdate", true},
        {"due date", "duedate", false},
        {"2024", "\u0662\u0660\u0662\u0664", true},
        // Arabic: a prefix at the line's start, U+0647 after, letters before that are no prefix.
        {FATURA, AL + FATURA + " 5", true},
        {FATURA, FATURA + HEH, true},
        {FATURA, BIAL + FATURA, true},
        {FATURA, MEEM + AL + FATURA, false},
        {FATURA, MEEM + FATURA, false},
        {FATURA, "\u0641\u0627\u062A\u0640\u0648\u0631\u0629", true},  // tatweel
        {FATURA, "no " + FATURA_REVERSED + " yes", true},              // visual order
        {"invoice", "invoice" + HEH, false},
        {"invoice", AL + "invoice", false},
    };
    for (const Case& c : cases) EXPECT_EQ(finds(c.word, c.text), c.found) << c.word << " in " << c.text;
}

// CRLF ends one line, and lines of blanks are dropped. The right-to-left line is listed twice,
// reversed first and then as given, which is how a word stored in visual order can be found.
TEST(WordSearch, LinesSplitFoldedAndRightToLeftTwice) {
    const std::string text = "Hello\r\nWORLD\n\n \t\f\n" + AL + "\nlast";
    const std::vector<std::u32string> lines = pdf_search_lines(text);
    const std::u32string al = U"\u0627\u0644";
    const std::u32string la = U"\u0644\u0627";
    EXPECT_EQ(lines, (std::vector<std::u32string>{U"hello", U"world", la, al, U"last"}));
}

TEST(WordSearch, VerdictCarriesTheFirstConfiguredWordAsWritten) {
    const std::string text = "Receipt for invoice 12";
    // The order of the configured words decides, not the order in the text: "Receipt" comes first
    // in the text, yet "  Invoice " wins and keeps its spaces and capital.
    EXPECT_EQ(judge_pdf_text(text, {"  Invoice ", "receipt"}, false),
              PdfCheck::matched("  Invoice "));
    // Blank words are skipped instead of matching everything.
    EXPECT_EQ(judge_pdf_text(text, {" \t ", "", "RECEIPT"}, false), PdfCheck::matched("RECEIPT"));
    EXPECT_EQ(judge_pdf_text(text, {"bill", "  "}, false), PdfCheck::no_match());
    EXPECT_EQ(judge_pdf_text(text, {}, false), PdfCheck::no_match());
}

// An amount is a currency with exactly two decimals, or an amount word with a number. "EUR 12,50"
// passes, while "USD 12.5" and "usd 1234.567" do not. "amount due" lacks a number, and "nothing to
// see 12,50" lacks both currency and amount word.
TEST(WordSearch, MoneyTestWhenCollecting) {
    struct Case {
        std::string second_line;
        bool matched;
    } cases[] = {
        {"Total 42", true},
        {"EUR 12,50", true},
        {"\u20AC12.50 paid", true},
        {"USD 12.5", false},
        {"usd 1234.567", false},
        {"usd 1234.56", true},
        {"usd due, total 5", true},  // token without a decimal amount, then an amount word
        {"\u00C0 PAYER: 5", true},
        {"\u0627\u0644\u0645\u0628\u0644\u063A \u0665\u0660", true},
        {"amount due", false},
        {"nothing to see 12,50", false},
    };
    for (const Case& c : cases) {
        // The word is on the first line and the amount on the second, so they need not share a
        // line.
        const PdfCheck check = judge_pdf_text("Invoice\n" + c.second_line, {"invoice"}, true);
        EXPECT_EQ(check.outcome == PdfCheck::Outcome::matched, c.matched) << c.second_line;
        EXPECT_EQ(judge_pdf_text("Invoice\n" + c.second_line, {"invoice"}, false),
                  PdfCheck::matched("invoice"));
    }
}

}  // namespace
}  // namespace tidyloom
