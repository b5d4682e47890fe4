// Sources that claim PDF/A in their metadata: the claim as --info reads it, changes that
// would break it refused with the reason, and stamps that keep it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ksFixture.h"
#include "ksShell.h"

using ksshell::Quote;
using ksshell::Shell;
using testing::HasSubstr;

namespace {

// Runs the converter as a shell command on corpus files whose metadata claims a PDF/A level, and
// checks its output, exit status and the files it leaves. Convert captures the status, stdout and,
// through a file in the test's folder, stderr; InfoLine uses it to pull one "key: value" line out
// of --info output. The tests read the claimed level, expect status 2 with a reason and no output
// file for changes that break the claim, accept stamps that keep it, and show that
// --allow-pdfa-break lets the same changes through.
const std::string kCorpus = PW_CORPUS_DIR;
const std::string kPdfA1b = kCorpus + "/pdfjs_issue5747.pdf";
const std::string kPdfA2b = kCorpus + "/verapdf_header-1.70_PDF_A-2b_6-1-2-t01-fail-c.pdf";

class TempDir : public ksshell::TempDir {
 public:
  TempDir() : ksshell::TempDir("pw-pdfa-") {}
};

struct CliRun {
  int status = -1;
  std::string out, err;
};

// Stderr goes to stderr.txt in dir and is read back after the run; every call overwrites that
// file, so each CliRun holds only its own run's messages.
CliRun Convert(const TempDir& dir, const std::string& args) {
  const std::string err = dir.Path("stderr.txt");
  CliRun r;
  const ksshell::RunResult run = Shell(std::string(PW_CONVERT_EXE) + " " + args + " 2>" + Quote(err));
  r.status = run.status;
  r.out = run.out;
  r.err = ksfixture::ReadFile(err);
  return r;
}

std::string InfoLine(const TempDir& dir, const std::string& file, const std::string& key) {
  const CliRun run = Convert(dir, "--info " + Quote(file));
  // Matching "\n" + key + ": " anchors the key at a line start; a key on the very first line of
  // output is never found and gives "(missing)".
  const size_t at = run.out.find("\n" + key + ": ");
  if (at == std::string::npos) return "(missing)";
  // The match begins at the newline, so the value starts 1 + key.size() + 2 characters later:
  // "pdfa" found at 10 gives start 17. With no newline after it, find gives npos and substr takes
  // the rest.
  const size_t start = at + key.size() + 3;
  return run.out.substr(start, run.out.find('\n', start) - start);
}

}  // namespace

TEST(Pdfa, InfoNamesTheClaimedLevel) {
  TempDir dir;
  struct Case {
    const char* file;
    const char* level;
  } cases[] = {
      {"pdfjs_issue5747.pdf", "1b"},                                // element form
      {"verapdf_header-1.70_PDF_A-2b_6-1-2-t01-fail-c.pdf", "2b"},  // attribute form
      {"pdfjs_issue16553.pdf", "3b"},
      {"pdfjs_bug1997343.pdf", "4f"},
      {"verapdf_header-2.01_PDF_A-4_6-1-2-t01-fail-c.pdf", "4"},    // part 4 has no conformance letter
      {"qpdf_gen1.pdf", "none"},
  };
  // The expected "none" for a source without a claim differs from "(missing)", which means --info
  // printed no such line.
  for (const Case& c : cases) EXPECT_EQ(InfoLine(dir, kCorpus + "/" + c.file, "pdfa"), c.level) << c.file;
}

TEST(Pdfa, ChangesThatBreakTheClaimAreRefusedWithTheReason) {
  TempDir dir;
  struct Case {
    std::string file, args, reason;
  } cases[] = {
      {kPdfA1b, "--encrypt=128 --user-password=u", "encryption (--encrypt)"},
      {kPdfA2b, "--encrypt=aes128", "encryption (--encrypt)"},
      {kPdfA1b, "--stamp=X --embed=none --", "a font that is not embedded (--stamp --embed=none)"},
      {kPdfA2b, "--stamp=X --embed=none --", "a font that is not embedded (--stamp --embed=none)"},
      {kPdfA1b, "--stamp=X --opacity=50 --", "transparency (--stamp --opacity)"},
      {kPdfA1b, "--stamp=X --as-watermark --", "optional content (--stamp --as-watermark)"},
      {kPdfA1b, "--formatted-text=X --", "fonts that are not embedded (--formatted-text)"},
  };
  for (const Case& c : cases) {
    const std::string out = dir.Path("out.pdf");
    // Every case writes the same out.pdf, so a file left by one case also fails the existence
    // check of every later case.
    const CliRun run = Convert(dir, c.args + " " + Quote(c.file) + " " + Quote(out));
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_THAT(run.err, HasSubstr("claims PDF/A-")) << c.args;
    EXPECT_THAT(run.err, HasSubstr("; " + c.reason + " would break that claim (--allow-pdfa-break changes it all the same)"))
        << c.args;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
  }
}

TEST(Pdfa, StampsKeepTheClaimWhereTheyCanAndBreakItOnlyWhenAllowed) {
  TempDir dir;
  const std::string out = dir.Path("out.pdf");
  // Not embedded unless asked: on a PDF/A source the font is embedded as a subset.
  CliRun run = Convert(dir, "--stamp=Kept --font=Arial -- " + Quote(kPdfA1b) + " " + Quote(out));
  ASSERT_EQ(run.status, 0) << run.err;
  // grep keeps the line of the embedded subset, whose name has a "+" before Arial.
  const std::string fonts = Shell("pdffonts " + Quote(out) + " | grep +Arial").out;
  EXPECT_THAT(fonts, HasSubstr(" yes yes ")) << fonts;  // embedded, a subset
  EXPECT_EQ(InfoLine(dir, out, "pdfa"), "1b");
  // Transparency is no fault at part 2.
  run = Convert(dir, "--stamp=Kept --opacity=50 -- " + Quote(kPdfA2b) + " " + Quote(out));
  EXPECT_EQ(run.status, 0) << run.err;
  // The chosen version is what a conversion is for: never refused for the claim.
  run = Convert(dir, "--pdf-version=1.7 " + Quote(kPdfA1b) + " " + Quote(out));
  // Success and status 3, the status other runs give when they warn, both pass; only a refusal
  // over the claim would fail.
  EXPECT_TRUE(run.status == 0 || run.status == 3) << run.err;
  // Told to, the change is made.
  run = Convert(dir, "--allow-pdfa-break --stamp=X --opacity=50 -- " + Quote(kPdfA1b) + " " + Quote(out));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Shell("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);
}

TEST(Pdfa, AnOverlayThatWouldBreakTheClaimIsRefused) {
  TempDir dir;
  // A letterhead in Helvetica, which it does not embed, and at 50 % opacity.
  ksfixture::PdfBuilder b;
  // /G selects object 6, whose /ca 0.5 is 50 % fill opacity, and /H selects object 5, a Type1
  // Helvetica with no font program.
  const std::string content = "/G gs BT /H 12 Tf 10 10 Td (Head) Tj ET";
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /H 5 0 R >> "
              "/ExtGState << /G 6 0 R >> >> /Contents 4 0 R >>");
  b.Object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.Object(6, "<< /Type /ExtGState /ca 0.5 >>");
  const std::string letter = dir.File("letter.pdf", b.Build("/Root 1 0 R"));
  const std::string out = dir.Path("out.pdf");
  CliRun run = Convert(dir, "--overlay=" + Quote(letter) + " -- " + Quote(kPdfA2b) + " " + Quote(out));
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("Page 1 of the overlay draws with a font that is not embedded (Helvetica), which would "
                                 "break the document's PDF/A-2b claim"));
  run = Convert(dir, "--allow-pdfa-break --overlay=" + Quote(letter) + " -- " + Quote(kPdfA2b) + " " + Quote(out));
  EXPECT_EQ(run.status, 0) << run.err;
}
