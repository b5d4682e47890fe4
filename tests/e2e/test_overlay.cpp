// --overlay and --underlay as other readers see the result: pages rendered by pdftoppm
// beside qpdf's own overlay of the same files, text extracted by pdftotext, objects
// counted in qpdf's uncompressed form, the output checked by qpdf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ksFixture.h"
#include "ksShell.h"

using ksfixture::PdfBuilder;
using ksshell::Quote;
using ksshell::Shell;
using testing::HasSubstr;

namespace {

class TempDir : public ksshell::TempDir {
 public:
  TempDir() : ksshell::TempDir("pw-overlay-") {}
};

struct CliRun {
  int status = -1;
  std::string err;
};

CliRun Convert(const TempDir& dir, const std::string& args) {
  const std::string err = dir.Path("stderr.txt");
  CliRun r;
  r.status = Shell(std::string(PW_CONVERT_EXE) + " " + args + " 2>" + Quote(err)).status;
  r.err = ksfixture::ReadFile(err);
  return r;
}

std::string Stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A file of pages, each given as its extra page entries and its content; every page has
// Helvetica as /H and a 2 x 2 grey picture as /Im.
std::string Pages(const std::vector<std::pair<std::string, std::string>>& pages) {
  PdfBuilder b;
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) {
    const int n = static_cast<int>(i);
    b.Object(100 + n, "<< /Type /Page /Parent 2 0 R " + pages[i].first +
                          " /Resources << /Font << /H 5 0 R >> /XObject << /Im 6 0 R >> >> /Contents " +
                          std::to_string(200 + n) + " 0 R >>");
    b.Object(200 + n, Stream(pages[i].second));
    kids += std::to_string(100 + n) + " 0 R ";
  }
  b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.Object(6, "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray "
              "/Length 4 >>\nstream\n\x20\x60\x60\x20\nendstream");
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  return b.Build("/Root 1 0 R");
}

// A letterhead page of 300 x 200 points: a black mark in its top left corner, a picture
// in its bottom right, a vector rule and a text.
const std::string kLetterhead =
    "0 g 0 150 60 50 re f\n"
    "q 40 0 0 40 250 10 cm /Im Do Q\n"
    "0.2 0.2 0.8 RG 4 w 80 170 m 280 170 l S\n"
    "BT /H 14 Tf 80 180 Td (Letterhead Ltd) Tj ET\n";

std::string PageText(const std::string& pdf, int page) {
  std::string text =
      Shell("pdftotext -q -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + Quote(pdf) + " -").out;
  std::string squeezed;
  for (char c : text)
    if (c == '\n' || c == '\f' || c == ' ') {
      if (!squeezed.empty() && squeezed.back() != ' ') squeezed += ' ';
    } else {
      squeezed += c;
    }
  while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
  return squeezed;
}

// A page's crop box rendered in grey at 36 per inch: width, height and one byte a pixel.
struct Picture {
  int width = 0, height = 0;
  std::string pixels;
  int At(double fx, double fy) const {  // fractions of the width and height, from the top left
    const int x = std::min(width - 1, static_cast<int>(fx * width));
    const int y = std::min(height - 1, static_cast<int>(fy * height));
    return static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]);
  }
};

Picture Render(const TempDir& dir, const std::string& pdf, int page, const std::string& name) {
  const std::string stem = dir.Path(name);
  Shell("pdftoppm -q -r 36 -gray -cropbox -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
        Quote(pdf) + " " + Quote(stem));
  const std::string pgm = ksfixture::ReadFile(stem + ".pgm");
  Picture p;
  int maxval = 0, consumed = 0;
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &p.width, &p.height, &maxval, &consumed) != 3) return p;
  p.pixels = pgm.substr(static_cast<size_t>(consumed) + 1);
  return p;
}

// How many pixels of two renders differ by more than a little (anti-aliasing aside).
int DifferentPixels(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if (std::abs(static_cast<unsigned char>(a.pixels[i]) - static_cast<unsigned char>(b.pixels[i])) > 48) ++n;
  return n;
}

int QpdfCheck(const std::string& pdf) { return Shell("qpdf --check " + Quote(pdf) + " >/dev/null 2>&1").status; }

}  // namespace

// Target pages turned each way and cropped off the origin, of the letterhead's size: our
// render equals qpdf's, the letterhead stays upright as the page is shown, and the
// page's own text and the letterhead's both extract.
TEST(Overlay, PlacedAsQpdfPlacesItOnTurnedAndCroppedPages) {
  TempDir dir;
  const std::string letter = dir.File("letter.pdf", Pages({{"/MediaBox [0 0 300 200]", kLetterhead}}));
  struct Target {
    const char* name;
    std::string entries;
  } targets[] = {
      {"upright", "/MediaBox [0 0 300 200]"},
      {"turned 90", "/MediaBox [0 0 200 300] /Rotate 90"},
      {"turned 180", "/MediaBox [0 0 300 200] /Rotate 180"},
      {"turned 270", "/MediaBox [0 0 200 300] /Rotate 270"},
      {"cropped off the origin", "/MediaBox [0 0 500 500] /CropBox [100 150 400 350]"},
      {"cropped and turned 90", "/MediaBox [-50 -50 400 400] /CropBox [20 30 220 330] /Rotate 90"},
  };
  std::vector<std::pair<std::string, std::string>> pages;
  for (const Target& t : targets) pages.emplace_back(t.entries, "BT /H 9 Tf 110 110 Td (Own text) Tj ET");
  const std::string in = dir.File("in.pdf", Pages(pages));
  for (const char* mode : {"overlay", "underlay"}) {
    const std::string ours = dir.Path(std::string("ours-") + mode + ".pdf");
    const std::string theirs = dir.Path(std::string("qpdf-") + mode + ".pdf");
    const CliRun run =
        Convert(dir, "--" + std::string(mode) + "=" + Quote(letter) + " --repeat=1 -- " + Quote(in) + " " + Quote(ours));
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Shell("qpdf " + Quote(in) + " --" + mode + " " + Quote(letter) + " --repeat=1 -- " + Quote(theirs)).status, 0);
    EXPECT_EQ(QpdfCheck(ours), 0) << mode;
    for (size_t i = 0; i < std::size(targets); ++i) {
      const int page = static_cast<int>(i) + 1;
      const std::string what = std::string(mode) + ", " + targets[i].name;
      const Picture a = Render(dir, ours, page, "a");
      const Picture b = Render(dir, theirs, page, "b");
      EXPECT_LE(DifferentPixels(a, b), a.width * a.height / 200) << what;
      EXPECT_NE(DifferentPixels(a, b), -1) << what;
      // Upright as shown: the mark at the top left, the picture's light grey at the bottom right.
      const bool portrait = a.height > a.width;
      const double top = portrait ? 0.5 - 1.0 / 3 + 0.03 : 0.03;  // a 3:2 letterhead centred on a 2:3 page
      EXPECT_LT(a.At(0.03, top), 64) << what;
      EXPECT_GT(a.At(0.97, portrait ? 0.5 : 0.97), 128) << what;
      const std::string text = PageText(ours, page);
      EXPECT_THAT(text, HasSubstr("Letterhead Ltd")) << what;
      EXPECT_THAT(text, HasSubstr("Own text")) << what;
    }
  }
}

// Each page of the letterhead is one form, its picture and font one object each, however
// many pages draw it; --fit and alignment change only where it goes.
TEST(Overlay, ObjectsCopiedOnceForEveryPage) {
  TempDir dir;
  const std::string letter = dir.File("letter.pdf", Pages({{"/MediaBox [0 0 300 200]", kLetterhead}}));
  std::vector<std::pair<std::string, std::string>> pages(40, {"/MediaBox [0 0 600 400]", "BT /H 9 Tf 10 10 Td (x) Tj ET"});
  const std::string in = dir.File("in.pdf", Pages(pages));
  const std::string out = dir.Path("out.pdf");
  const CliRun run = Convert(dir, "--underlay=" + Quote(letter) +
                                      " --repeat=1 --fit=none --halign=right --valign=bottom --margin=10 -- " + Quote(in) +
                                      " " + Quote(out));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(QpdfCheck(out), 0);
  const auto count = [&](const std::string& pattern) {
    return Shell("qpdf --qdf --object-streams=disable " + Quote(out) + " - | grep -c " + Quote(pattern)).out;
  };
  EXPECT_EQ(count("/Subtype /Form"), "1\n");
  EXPECT_EQ(count("/Subtype /Image"), "2\n");  // the document's own picture and the letterhead's
  EXPECT_EQ(count("/BaseFont /Helvetica"), "2\n");
  // Its own size at the bottom right, 10 points in: it spans x 290-590 and y 10-210, its
  // mark the top left corner of that.
  const Picture p = Render(dir, out, 40, "p");
  EXPECT_LT(p.At((600 - 10 - 300 + 5) / 600.0, (400 - 10 - 200 + 5) / 400.0), 64);  // the mark
  EXPECT_GT(p.At(0.1, 0.1), 200);  // left of and above the letterhead: blank
}

// Target page k of --to gets page k of --from, then --repeat's pages in turn.
TEST(Overlay, PagesChosenByToFromAndRepeat) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> letters, pages;
  for (const char* name : {"LA", "LB", "LC"})
    letters.emplace_back("/MediaBox [0 0 300 200]", std::string("BT /H 12 Tf 20 150 Td (") + name + ") Tj ET");
  for (int i = 1; i <= 5; ++i)
    pages.emplace_back("/MediaBox [0 0 300 200]", "BT /H 12 Tf 20 20 Td (P" + std::to_string(i) + ") Tj ET");
  const std::string letter = dir.File("letter.pdf", Pages(letters));
  const std::string in = dir.File("in.pdf", Pages(pages));
  struct Case {
    std::string options;
    std::vector<std::string> got;  // the letterhead text on pages 1-5 ("" none)
  } cases[] = {
      {"", {"LA", "LB", "LC", "", ""}},
      {"--repeat=z", {"LA", "LB", "LC", "LC", "LC"}},
      {"--from= --repeat=1", {"LA", "LA", "LA", "LA", "LA"}},
      {"--to=2-z --from=r1 --repeat=1-2", {"", "LC", "LA", "LB", "LA"}},
      {"--to=1-z:even --from=2", {"", "LB", "", "", ""}},
      {"--to=5,1 --from=3,2", {"LB", "", "", "", "LC"}},
  };
  for (const Case& c : cases) {
    const std::string out = dir.Path("out.pdf");
    const CliRun run = Convert(dir, "--overlay=" + Quote(letter) + " " + c.options + " -- " + Quote(in) + " " + Quote(out));
    ASSERT_EQ(run.status, 0) << c.options << ": " << run.err;
    for (int page = 1; page <= 5; ++page) {
      // The letterhead's text stands above the page's own.
      const std::string want = (c.got[page - 1].empty() ? "" : c.got[page - 1] + " ") + "P" + std::to_string(page);
      EXPECT_EQ(PageText(out, page), want) << c.options << ", page " << page;
    }
  }
}

// An encrypted letterhead opens with the password of its group, and not without it;
// what is copied from it is written in the clear.
TEST(Overlay, EncryptedOverlayNeedsItsPassword) {
  TempDir dir;
  const std::string plain = dir.File("letter.pdf", Pages({{"/MediaBox [0 0 300 200]", kLetterhead}}));
  const std::string letter = dir.Path("locked.pdf");
  ASSERT_EQ(Shell("qpdf --encrypt inner owner 256 -- " + Quote(plain) + " " +
                  Quote(letter))
                .status,
            0);
  const std::string in = dir.File("in.pdf", Pages({{"/MediaBox [0 0 300 200]", "BT /H 9 Tf 110 110 Td (Own) Tj ET"}}));
  const std::string out = dir.Path("out.pdf");
  CliRun run = Convert(dir, "--overlay=" + Quote(letter) + " -- " + Quote(in) + " " + Quote(out));
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("is encrypted: give its password with --password=PW in its group"));
  run = Convert(dir, "--overlay=" + Quote(letter) + " --password=wrong -- " + Quote(in) + " " + Quote(out));
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("does not open with the password given"));
  run = Convert(dir, "--overlay=" + Quote(letter) + " --password=inner -- " + Quote(in) + " " + Quote(out));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(PageText(out, 1), "Letterhead Ltd Own");
  EXPECT_EQ(QpdfCheck(out), 0);
}

TEST(Overlay, WrongUsage) {
  TempDir dir;
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {"--overlay=l.pdf in.pdf out.pdf", "the options of --overlay end with --"},
      {"--underlay=l.pdf --pages=1 -- in.pdf out.pdf", "'--pages=1' is not an option of --underlay"},
      {"--overlay=l.pdf --fit=big -- in.pdf out.pdf", "--fit must be none, contain, cover or stretch, not 'big'"},
      {"--overlay=l.pdf --margin=-1 -- in.pdf out.pdf", "--margin must be a number, 0 or more, not '-1'"},
      {"--overlay= -- in.pdf out.pdf", "--overlay needs a PDF file"},
      {"--info --overlay=l.pdf -- in.pdf", "--info changes no file"},
  };
  for (const Case& c : cases) {
    const CliRun run = Convert(dir, c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_THAT(run.err, HasSubstr(c.message)) << c.args;
  }
}

// --as-watermark: the drawing is an artifact inside the optional content group
// "Watermark" whose usage says when it shows; with the group off, the page renders as
// it did before the stamp.
TEST(Watermark, AGroupReadersCanTurnOff) {
  TempDir dir;
  const std::string letter = dir.File("letter.pdf", Pages({{"/MediaBox [0 0 300 200]", kLetterhead}}));
  const std::string in =
      dir.File("in.pdf", Pages({{"/MediaBox [0 0 300 200]", "BT /H 9 Tf 110 110 Td (Own text) Tj ET"},
                                {"/MediaBox [0 0 300 200] /Rotate 90", "BT /H 9 Tf 110 110 Td (Own text) Tj ET"}}));
  struct Case {
    std::string args;
    const char* viewState;
    const char* printState;
  } cases[] = {
      {"--stamp=DRAFT --size=60 --halign=center --valign=middle --as-watermark --", "/ON", "/ON"},
      {"--stamp-image=" + Quote(dir.Path("mark.png")) + " --as-watermark=view --", "/ON", "/OFF"},
      {"--overlay=" + Quote(letter) + " --repeat=1 --as-watermark=print --", "/OFF", "/ON"},
      {"--underlay=" + Quote(letter) + " --repeat=1 --fit=cover --as-watermark=both --", "/ON", "/ON"},
  };
  // A picture to stamp: the letterhead rendered.
  Shell("pdftoppm -q -r 20 -png -singlefile " + Quote(letter) + " " + Quote(dir.Path("mark")));
  for (const Case& c : cases) {
    const std::string out = dir.Path("out.pdf");
    const CliRun run = Convert(dir, c.args + " " + Quote(in) + " " + Quote(out));
    ASSERT_TRUE(run.status == 0 || run.status == 3) << c.args << ": " << run.err;
    EXPECT_EQ(QpdfCheck(out), 0) << c.args;
    const std::string qdf = dir.Path("q.pdf");
    ASSERT_EQ(Shell("qpdf --qdf --object-streams=disable " + Quote(out) + " " + Quote(qdf)).status, 0);
    const std::string text = ksfixture::ReadFile(qdf);
    EXPECT_THAT(text, HasSubstr("/Name (Watermark)")) << c.args;
    EXPECT_THAT(text, HasSubstr(std::string("/ViewState ") + c.viewState)) << c.args;
    EXPECT_THAT(text, HasSubstr(std::string("/PrintState ") + c.printState)) << c.args;
    EXPECT_THAT(text, HasSubstr("/Artifact << /Type /Pagination /Subtype /Watermark >> BDC")) << c.args;
    for (int page = 1; page <= 2; ++page) {
      const Picture before = Render(dir, in, page, "before");
      const Picture shown = Render(dir, out, page, "shown");
      // Shown when viewing starts with it on, hidden when it is only printed.
      if (c.viewState == std::string("/ON")) EXPECT_GT(DifferentPixels(before, shown), 20) << c.args;
      else EXPECT_EQ(DifferentPixels(before, shown), 0) << c.args;
      // Every group off: the page as it was.
      const std::string off = dir.Path("off.pdf");
      Shell("sed -e 's#/ON \\[#/OFF [#' " + Quote(qdf) + " | fix-qdf > " + Quote(off));
      EXPECT_EQ(ksfixture::ReadFile(off).find("/ON ["), std::string::npos) << c.args;
      EXPECT_LE(DifferentPixels(before, Render(dir, off, page, "off")), 2) << c.args << ", page " << page;
    }
  }
}
