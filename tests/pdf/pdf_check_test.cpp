/*
 * Runs the PDF word check from file to verdict: pdf_words_check reads a file, hands its bytes to a
 * text source and judges the text that comes back. The source is the real worker process, a shell
 * script put in its place, or a counting function, depending on what a test has to control. The
 * fixture writes the files and builds workers with a generous deadline, so a slow machine does not
 * turn a verdict into a timeout. The hanging-worker test keeps the default deadline because it
 * measures it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "engine/pdf_words.hpp"
#include "pdf/pdf_fixtures.hpp"
#include "support/patience.hpp"
#include "support/temp_home.hpp"

namespace tidyloom {
namespace {

using testing::make_pdf;
using testing::write_text_file;

// GoogleTest builds a new fixture for each test, so every test has its own temporary home and file
// names may repeat between tests.
class PdfCheckTest : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = temp_.path(name);
        write_text_file(path, bytes);
        return path;
    }
    std::string script(const std::string& name, const std::string& body) {
        return testing::write_script(temp_.path(name), body);
    }
    // The real worker, or the one named, with all the time a loaded machine needs: only the
    // hanging worker meets the deadline.
    static PdfWorker patient_worker(const std::string& program = "") {
        PdfWorker worker = default_pdf_worker();
        // An empty name keeps the program that default_pdf_worker() chose.
        if (!program.empty()) worker.program = program;
        worker.deadline = testing::kPatience;
        return worker;
    }
    static PdfCheck check(const std::string& path, const std::vector<std::string>& words,
                          bool collect = false) {
        const PdfWorker worker = patient_worker();
        // The lambda borrows `worker`, a local of this function, so it must not be kept beyond
        // this call.
        return pdf_words_check(path, words, collect, [&worker](std::string_view bytes) {
            return extract_pdf_text(bytes, worker);
        });
    }

    testing::TempHome temp_;
};

// A locked PDF or one without text is `failed`, while unreadable bytes, a missing path and a
// folder are `failed_for_now`. The third-page case has its word on page three and still counts as
// having no text, whereas a word on page two is found. The owner-only file opens because its user
// password is empty, and its verdict repeats "INVOICE" as configured.
TEST_F(PdfCheckTest, VerdictsOnRealFiles) {
    const std::string invoice = make_pdf({"Invoice: 2024-001\nTotal 42.00 EUR"});
    // The drawn word starts with the two letters U+0627 U+0644, which the searched word lacks; the
    // match has to allow for that prefix.
    const std::string arabic = "\u0627\u0644\u0641\u0627\u062A\u0648\u0631\u0629 \u0665";
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> words;
        PdfCheck verdict;
    } cases[] = {
        {"plain.pdf", invoice, {"invoice"}, PdfCheck::matched("invoice")},
        {"plain-other.pdf", invoice, {"receipt"}, PdfCheck::no_match()},
        {"owner-only.pdf", testing::encrypt_pdf(invoice, "", "owner-secret", temp_.root()),
         {"INVOICE"}, PdfCheck::matched("INVOICE")},
        {"user-password.pdf", testing::encrypt_pdf(invoice, "user-secret", "owner", temp_.root()),
         {"invoice"}, PdfCheck::failed(SkipReason::pdf_locked)},
        {"garbage.pdf", "%PDF-1.4\nthis is not really a PDF\n", {"invoice"},
         PdfCheck::failed_for_now(SkipReason::pdf_unreadable)},
        {"empty-file.pdf", "", {"invoice"}, PdfCheck::failed_for_now(SkipReason::pdf_unreadable)},
        {"blank-page.pdf", make_pdf({""}), {"  "}, PdfCheck::failed(SkipReason::pdf_no_text)},
        {"third-page.pdf", make_pdf({"", " ", "invoice"}), {"invoice"},
         PdfCheck::failed(SkipReason::pdf_no_text)},
        {"second-page.pdf", make_pdf({"cover", "invoice 7"}), {"invoice"},
         PdfCheck::matched("invoice")},
        {"arabic.pdf", make_pdf({arabic}), {"\u0641\u0627\u062A\u0648\u0631\u0629"},
         PdfCheck::matched("\u0641\u0627\u062A\u0648\u0631\u0629")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check(file(c.name, c.bytes), c.words), c.verdict) << c.name;
    }
    // A link is read as the file it leads to.
    ASSERT_EQ(::symlink(temp_.path("plain.pdf").c_str(), temp_.path("link.pdf").c_str()), 0);
    // Needs plain.pdf, which the loop above wrote.
    EXPECT_EQ(check(temp_.path("link.pdf"), {"invoice"}), PdfCheck::matched("invoice"));
    // Without a fourth argument the check uses its default source.
    EXPECT_EQ(pdf_words_check(temp_.path("missing.pdf"), {"invoice"}, false),
              PdfCheck::failed_for_now(SkipReason::pdf_unreadable));
    EXPECT_EQ(pdf_words_check(temp_.home(), {"invoice"}, false),
              PdfCheck::failed_for_now(SkipReason::pdf_unreadable));
}

// Both files contain the word. With `collect` set that is not enough: "Total 42" supplies the
// amount that "Thank you" does not.
TEST_F(PdfCheckTest, MoneyTestOnARealFile) {
    const std::string with_total = file("a.pdf", make_pdf({"Invoice 17\nTotal 42"}));
    const std::string without = file("b.pdf", make_pdf({"Invoice 17\nThank you"}));
    EXPECT_EQ(check(with_total, {"invoice"}, true), PdfCheck::matched("invoice"));
    EXPECT_EQ(check(without, {"invoice"}, true), PdfCheck::no_match());
}

TEST_F(PdfCheckTest, SizeGateAt25MiB) {
    // The limit is 25 * 1024 * 1024 = 26,214,400 bytes and is itself accepted; the second file is
    // one byte longer.
    const std::string at_limit =
        file("at-limit.pdf", testing::pad_pdf(make_pdf({"invoice"}), 26'214'400));
    std::string over_bytes = testing::pad_pdf(make_pdf({"invoice"}), 26'214'401);
    const std::string over = file("over-limit.pdf", over_bytes);
    // A counting source stands in for the worker, whose 3-second wait a loaded machine can
    // miss on a 25 MiB file: the gate decides whether the bytes are read at all.
    int reads = 0;
    const PdfTextSource counting = [&reads](std::string_view) -> PdfText {
        ++reads;
        return std::string("invoice");
    };
    EXPECT_EQ(pdf_words_check(at_limit, {"invoice"}, false, counting),
              PdfCheck::matched("invoice"));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(pdf_words_check(over, {"invoice"}, false, counting),
              PdfCheck::failed(SkipReason::pdf_too_big));
    // Still one read: the large file was refused before its bytes reached the source.
    EXPECT_EQ(reads, 1);
    // The worker itself refuses more than the limit, should it ever be handed more.
    EXPECT_EQ(extract_pdf_text(over_bytes, patient_worker()), PdfText(PdfTextError::Unreadable));
}

// The worker would sleep for an hour: that the check ends with it gone shows it was killed,
// at the deadline, which it waited for in full.
TEST_F(PdfCheckTest, HangingWorkerIsKilledAfterThreeSeconds) {
    const std::string pid_file = temp_.path("worker.pid");
    PdfWorker worker = default_pdf_worker();
    // Pins the default that the elapsed time below is measured against.
    EXPECT_EQ(worker.deadline, std::chrono::seconds(3));
    // `$$` is the shell's process id, and `exec` lets sleep take over that same process, so the
    // file names the very process that has to be killed.
    worker.program = script("hang.sh", "echo $$ > '" + pid_file + "'\nexec sleep 3600");
    const PdfTextSource hanging = [&worker](std::string_view bytes) {
        return extract_pdf_text(bytes, worker);
    };
    const std::string pdf = file("slow.pdf", make_pdf({"invoice"}));

    const auto started = std::chrono::steady_clock::now();
    // A timeout shares its reason with the size gate, but as `failed_for_now` instead of `failed`.
    EXPECT_EQ(pdf_words_check(pdf, {"invoice"}, false, hanging),
              PdfCheck::failed_for_now(SkipReason::pdf_too_big));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    const pid_t pid = std::stoi(testing::read_text_file(pid_file));
    // Signal 0 delivers nothing and only asks whether the process exists. A killed child that
    // nobody has waited for would still exist as a zombie, so -1 also shows that it was reaped.
    EXPECT_EQ(::kill(pid, 0), -1) << "the worker is still there";
}

// A full answer is "T", the text's length in eight bytes with the lowest first, then the text, and
// exit status 0. In good.sh the length 3 is followed by "abc". In short.sh octal 011 promises 9
// bytes but three come, and failed.sh sends a full answer yet exits with 2, so both are
// Unreadable. An exit with status 0 and no output counts as TimedOut, though no deadline passed,
// while endless output is Unreadable.
TEST_F(PdfCheckTest, WorkerAnswersAreTakenOnlyInFullForm) {
    const std::string pdf = make_pdf({"invoice"});
    struct Case {
        std::string name;
        std::string body;
        PdfText result;
    } cases[] = {
        {"crash.sh", "kill -SEGV $$", PdfTextError::Unreadable},
        {"nonsense.sh", "cat >/dev/null; printf nonsense", PdfTextError::Unreadable},
        {"short.sh", "cat >/dev/null; printf 'T\\011\\0\\0\\0\\0\\0\\0\\0abc'", PdfTextError::Unreadable},
        {"failed.sh", "printf 'T\\003\\0\\0\\0\\0\\0\\0\\0abc'; exit 2", PdfTextError::Unreadable},
        {"good.sh", "cat >/dev/null; printf 'T\\003\\0\\0\\0\\0\\0\\0\\0abc'", std::string("abc")},
        {"silent.sh", "exit 0", PdfTextError::TimedOut},
        {"flood.sh", "cat >/dev/null; exec cat /dev/zero", PdfTextError::Unreadable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extract_pdf_text(pdf, patient_worker(script(c.name, c.body))), c.result) << c.name;
    }
    // A worker that cannot be started gives an ordinary Unreadable result, like one that crashes.
    PdfWorker missing = default_pdf_worker();
    missing.program = temp_.path("no-such-worker");
    EXPECT_EQ(extract_pdf_text(pdf, missing), PdfText(PdfTextError::Unreadable));
}

TEST(PdfWorker, FoundNextToTheExecutableUnlessChosen) {
    testing::TempHome temp;
    // The variable must not carry a value from the surrounding environment, or the default place
    // would not be tested.
    temp.set_env("TIDYLOOM_PDFTEXT", std::nullopt);
    const std::string beside = default_pdf_worker().program;
    EXPECT_EQ(beside.substr(beside.rfind('/') + 1), "tidyloom-pdftext");
    EXPECT_EQ(::access(beside.c_str(), X_OK), 0) << beside;
    temp.set_env("TIDYLOOM_PDFTEXT", "/opt/elsewhere/worker");
    EXPECT_EQ(default_pdf_worker().program, "/opt/elsewhere/worker");
    // Only an absolute path is a choice; a relative one is passed over and the worker beside the
    // executable is used again.
    temp.set_env("TIDYLOOM_PDFTEXT", "relative/worker");
    EXPECT_EQ(default_pdf_worker().program, beside);
}

}  // namespace
}  // namespace tidyloom
