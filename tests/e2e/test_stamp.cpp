// --stamp as other readers see the result: text extracted by pdftotext and mutool, fonts
// listed by pdffonts, subsets opened by fontTools, pages rendered by pdftoppm.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ksFixture.h"
#include "ksShell.h"

namespace fs = std::filesystem;
using ksfixture::PdfBuilder;
using ksshell::CliRun;
using ksshell::Quote;
using ksshell::Shell;
using testing::HasSubstr;
using testing::Not;

namespace {

// Each test's files in a folder of their own.
class TempDir : public ksshell::TempDir {
 public:
  // Drives the converter's --stamp, --stamp-image and --formatted-text options on small PDFs built
  // in each test's own temporary folder, and judges the results only through other programs:
  // pdftotext, mutool, pdffonts, pdfimages, qpdf, pdftoppm, hb-shape and fontTools. Builders
  // (Numbered, Blank, Bmp, Ico) write inputs; Convert runs the converter with the options ending
  // in "--" before the input and output paths; parsers (Fonts, Origins, Render with Raster and
  // Box, TracedGlyphs, ShapedGlyphs, Extracted) turn each tool's text or pixels into values to
  // compare. Many tests loop over a table of cases and overwrite the same out.pdf in each pass.
  TempDir() : ksshell::TempDir("pw-stamp-") {}
};

// env, when not empty, holds variable assignments such as SOURCE_DATE_EPOCH and a locale for this
// one run.
CliRun Convert(const TempDir& dir, const std::string& args, const std::string& env = "") {
  return ksshell::RunConverter(PW_CONVERT_EXE, dir, args, env);
}

// The /Length is data.size(), a byte count, so UTF-8 text is measured in bytes: "BT ET" gives
// /Length 5.
std::string Stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// count pages of 300 x 200 points, each with its number drawn in Helvetica; pageEntries
// are added to every page.
std::string Numbered(int count, const std::string& pageEntries = "/MediaBox [0 0 300 200]") {
  // Pages take object numbers 100 + i and their contents 200 + i, so count must stay below 100 or
  // a page would take a content stream's number; objects 1, 2 and 5 are the catalog, the page tree
  // and the shared Helvetica. Each page draws "Original N", which later tests find after the
  // stamp's text.
  PdfBuilder b;
  std::string kids;
  for (int i = 0; i < count; ++i) {
    b.Object(100 + i, "<< /Type /Page /Parent 2 0 R " + pageEntries + " /Resources << /Font << /H 5 0 R >> >> /Contents " +
                          std::to_string(200 + i) + " 0 R >>");
    b.Object(200 + i, Stream("BT /H 10 Tf 20 20 Td (Original " + std::to_string(i + 1) + ") Tj ET"));
    // Kids collects the references in page order, e.g. "100 0 R 101 0 R " for two pages.
    kids += std::to_string(100 + i) + " 0 R ";
  }
  b.Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  return b.Build("/Root 1 0 R");
}

std::string PageText(const std::string& pdf, int page) {
  // The same page for -f and -l extracts just that page, and "-" sends the text to stdout; the
  // text ends with pdftotext's form feed.
  return Shell("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " " + Quote(pdf) + " -").out;
}

// The characters MuPDF finds on a page, each with the origin it is drawn from (y from the
// page's top), in the order it reads them.
struct Origin {
  std::string c;
  double x = 0, y = 0;
};
std::vector<Origin> Origins(const std::string& pdf, int page = 1) {
  const std::string xml =
      Shell("mutool draw -q -F stext -o - " + Quote(pdf) + " " + std::to_string(page) + " 2>/dev/null").out;
  std::vector<Origin> out;
  // The pattern needs x, then y, then c inside one char element; an element written in another
  // order is skipped.
  const std::regex glyph(R"re(<char [^>]*x="([-0-9.]+)" y="([-0-9.]+)"[^>]* c="([^"]*)")re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), glyph); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[3].str(), std::stod((*it)[1].str()), std::stod((*it)[2].str())});
  return out;
}

// pdffonts' lines after its header.
std::vector<std::string> Fonts(const std::string& pdf) {
  std::vector<std::string> lines;
  std::string out = Shell("pdffonts " + Quote(pdf)).out;
  size_t at = 0;
  int n = 0;
  // The first two lines, pdffonts' column names and its dashed rule, are dropped by n. With
  // "a\nb\nc\n" only "c" is kept, and the final newline adds no empty entry because the loop stops
  // once at reaches the end.
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    if (n++ >= 2) lines.push_back(out.substr(at, end - at));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

// The box of the non-white pixels of a page rendered at 72 dpi, in pixels from the top left.
struct Box {
  // The box starts inverted, so the first dark pixel sets all four edges; a page with no ink keeps
  // it inverted, and width() and height() come out negative.
  int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
  int width() const { return x2 - x1 + 1; }
  int height() const { return y2 - y1 + 1; }
  double cx() const { return (x1 + x2) / 2.0; }
  double cy() const { return (y1 + y2) / 2.0; }
};
struct Raster {
  int width = 0, height = 0;
  std::string pixels;
  Box Ink(int threshold = 200) const {
    Box b;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // P6 pixels are three bytes each, row after row: pixel (x 2, y 1) on a 300-wide page
        // starts at byte (300 + 2) * 3 = 906.
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        // A pixel is ink when its darkest channel is under the threshold, so pure red or blue
        // counts as well as black.
        const int v = std::min({uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])});
        if (v < threshold) b = {std::min(b.x1, x), std::min(b.y1, y), std::max(b.x2, x), std::max(b.y2, y)};
      }
    return b;
  }
  int Darkest() const {
    int d = 255;
    // The minimum runs over every channel byte, so a single pure red pixel gives 0.
    for (unsigned char c : pixels) d = std::min<int>(d, c);
    return d;
  }
};
Raster Render(const TempDir& dir, const std::string& pdf, int page) {
  // The static counter gives every render its own file prefix within the run, so one render never
  // reads another's image.
  static int counter = 0;
  const std::string prefix = dir.Path("r" + std::to_string(counter++));
  // At 72 dpi one pixel is one point, and -cropbox renders only the crop box, so a 300 x 200 crop
  // box gives a 300 x 200 raster; -singlefile names the file prefix.ppm with no page suffix.
  Shell("pdftoppm -r 72 -cropbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile " + Quote(pdf) +
        " " + Quote(prefix) + " 2>/dev/null");
  const std::string bytes = ksfixture::ReadFile(prefix + ".ppm");
  Raster r;
  int maxval = 0, used = 0;
  // %n records how far the header was read, and + 1 skips the single whitespace byte after maxval;
  // if the header does not parse, pixels stay empty.
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &r.width, &r.height, &maxval, &used) == 3)
    r.pixels = bytes.substr(static_cast<size_t>(used) + 1);
  return r;
}

// A blank page of 300 x 200 points (with the entries given).
std::string Blank(const std::string& pageEntries = "/MediaBox [0 0 300 200]") {
  PdfBuilder b;
  // The page has no resources or contents, so any ink a render finds belongs to the stamp.
  b.Object(3, "<< /Type /Page /Parent 2 0 R " + pageEntries + " >>");
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  return b.Build("/Root 1 0 R");
}

}  // namespace

TEST(StampCli, PageNumbersOnTheListedPagesOnly) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Numbered(5)), out = dir.Path("out.pdf");
  // The stamp goes only on pages 2 and 3, while TotPage counts all five pages.
  CliRun r = Convert(dir, "--stamp='Page <%PageNo%> of <%TotPage%>' --pages=2-3 -- " + Quote(in) + " " + Quote(out));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Shell("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);
  EXPECT_THAT(PageText(out, 2), HasSubstr("Page 2 of 5"));
  EXPECT_THAT(PageText(out, 3), HasSubstr("Page 3 of 5"));
  // Pages left out of --pages must extract exactly as in the input.
  for (int p : {1, 4, 5}) EXPECT_EQ(PageText(out, p), PageText(in, p)) << p;

  const std::string lower = dir.Path("lower.pdf");
  // The lower-case <%pageno%> is still replaced, while an unknown name such as <%Client%> is drawn
  // as typed.
  ASSERT_EQ(Convert(dir, "--stamp='<%pageno%>/<%Client%>' -- " + Quote(in) + " " + Quote(lower)).status, 0);
  EXPECT_THAT(PageText(lower, 4), HasSubstr("4/<%Client%>"));
  const std::string vars = dir.Path("vars.pdf");
  // --var=Client=ACME defines that one placeholder; <%Other%>, still undefined, stays literal.
  ASSERT_EQ(Convert(dir, "--stamp='<%Client%>: <%Other%>' --var=Client=ACME -- " + Quote(in) + " " + Quote(vars)).status, 0);
  EXPECT_THAT(PageText(vars, 1), HasSubstr("ACME: <%Other%>"));
}

TEST(StampCli, DatesFollowTheSourceDateEpoch) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Numbered(1)), out = dir.Path("out.pdf");
  const std::string convert = std::string(PW_CONVERT_EXE);
  // An epoch of 0 in UTC is 1 January 1970, which the C locale's short date prints as 1/1/70.
  ASSERT_EQ(Shell("SOURCE_DATE_EPOCH=0 TZ=UTC LC_ALL=C " + convert + " --stamp='on <%ShortDate%>' -- " + Quote(in) +
                  " " + Quote(out))
                .status,
            0);
  EXPECT_THAT(PageText(out, 1), HasSubstr("on 1/1/70"));
}

TEST(StampCli, FontsAsAnotherReaderListsThem) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Numbered(1));
  struct Case {
    std::string options;
    std::string name, type, encoding, emb, sub, uni;
  } cases[] = {
      {"", "Arial", "TrueType", "WinAnsi", "no", "no", "no"},
      {"--embed=full", "Arial", "TrueType", "WinAnsi", "yes", "no", "no"},
      {"--embed=subset", "+Arial", "TrueType", "WinAnsi", "yes", "yes", "no"},
      {"--font='Nimbus Sans'", "NimbusSans", "Type 1", "WinAnsi", "no", "no", "no"},
      // CFF outlines: the bare CFF font before 1.6 (the OpenType program from 1.6).
      {"--font='Nimbus Sans' --embed=full", "NimbusSans", "Type 1C", "WinAnsi", "yes", "no", "no"},
      {"--font='Nimbus Sans' --embed=subset", "+NimbusSans", "Type 1C", "WinAnsi", "yes", "yes", "no"},
  };
  // Each row gives the extra options and the name, type, encoding, embedded, subset and Unicode
  // columns pdffonts must show; the default face, Arial, is a TrueType in WinAnsi that is embedded
  // only when --embed asks.
  for (const Case& c : cases) {
    const std::string out = dir.Path("out.pdf");
    CliRun r = Convert(dir, "--stamp=Stamp " + c.options + " -- " + Quote(in) + " " + Quote(out));
    ASSERT_EQ(r.status, 0) << c.options << r.err;
    std::vector<std::string> fonts = Fonts(out);
    // A subset's name ("+Face") follows a tag of six capitals.
    const auto named = [&](const std::string& l) {
      // Without a subset the line must begin with the name and a blank, so "Arial" does not match
      // "Arial,Bold".
      if (c.name[0] != '+') return l.rfind(c.name + " ", 0) == 0;
      // A subset line is a six-capital tag and then the name, "+" included, so "+Arial" matches
      // "ABCDEF+Arial ..." compared from position 6; the size test keeps begin() + 6 inside the
      // line.
      return l.size() > 7 && std::all_of(l.begin(), l.begin() + 6, [](char ch) { return ch >= 'A' && ch <= 'Z'; }) &&
             l.compare(6, c.name.size() + 1, c.name + " ") == 0;
    };
    auto it = std::find_if(fonts.begin(), fonts.end(), named);
    ASSERT_NE(it, fonts.end()) << c.options << "\n" << Shell("pdffonts " + Quote(out)).out;
    char name[128], type[64], encoding[64], emb[8], sub[8], uni[8];
    std::string line = *it;
    // "Type 1" and "CID TrueType" hold a blank; pdffonts' columns are fixed.
    ASSERT_GE(line.size(), 80u);
    // %127s stops at the first blank and fits the 128-byte buffer; the name is read here but not
    // compared again.
    std::sscanf(line.substr(0, 37).c_str(), "%127s", name);
    const std::string typeText = line.substr(37, 17), encText = line.substr(54, 17);
    std::sscanf(line.substr(71).c_str(), "%7s %7s %7s", emb, sub, uni);
    EXPECT_THAT(typeText, HasSubstr(c.type)) << c.options;
    EXPECT_THAT(encText, HasSubstr(c.encoding)) << c.options;
    EXPECT_EQ(std::string(emb), c.emb) << c.options;
    EXPECT_EQ(std::string(sub), c.sub) << c.options;
    (void)type, (void)encoding, (void)uni;
  }
}

TEST(StampCli, CyrillicTextIsACompositeFontThatReadersExtract) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Numbered(1)), out = dir.Path("out.pdf");
  CliRun r = Convert(dir, "--stamp='Привет, мир' -- " + Quote(in) + " " + Quote(out));
  // Embedding the composite font without being asked is reported on stderr and ends with status 3,
  // not 0.
  ASSERT_EQ(r.status, 3) << "composite fonts are embedded though not asked for: " << r.err;
  EXPECT_THAT(r.err, HasSubstr("embedded"));
  const std::string fonts = Shell("pdffonts " + Quote(out)).out;
  // The composite font is a CID TrueType in Identity-H, embedded in full (sub "no") and with a
  // Unicode map (uni "yes").
  EXPECT_THAT(fonts, HasSubstr("CID TrueType      Identity-H       yes no  yes"));
  EXPECT_THAT(PageText(out, 1), HasSubstr("Привет, мир"));
  EXPECT_THAT(Shell("mutool draw -q -F txt -o - " + Quote(out) + " 2>/dev/null").out, HasSubstr("Привет, мир"));
  EXPECT_EQ(Shell("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);
}

TEST(StampCli, SubsetsHoldEveryPagesGlyphsAndOpenInFontTools) {
  TempDir dir;
  // Twelve pages make "Page 1" to "Page 12" use every digit, 0 coming only from page 10, so the
  // one subset must hold all ten digits though no single page needs them.
  const std::string in = dir.File("in.pdf", Numbered(12)), out = dir.Path("out.pdf");
  ASSERT_EQ(Convert(dir, "--stamp='Page <%PageNo%>' --embed=subset -- " + Quote(in) + " " + Quote(out)).status, 0);
  for (int p : {1, 7, 10, 12}) EXPECT_THAT(PageText(out, p), HasSubstr("Page " + std::to_string(p))) << p;
  // mutool extract writes into the current folder, hence the cd into dir; the loop below keeps the
  // last .ttf it lists.
  Shell("cd " + Quote(dir.Path("")) + " && mutool extract " + Quote(out) + " >/dev/null 2>&1");
  std::string font;
  for (const auto& e : fs::directory_iterator(dir.Path("")))
    if (e.path().extension() == ".ttf") font = e.path().string();
  ASSERT_FALSE(font.empty()) << "mutool extracted no TrueType font";
  // Checksums checked; outlines for exactly the characters "Page 0123456789" (and .notdef).
  const std::string script =
      "import sys\n"
      "from fontTools.ttLib import TTFont\n"
      "f = TTFont(sys.argv[1], checkChecksums=2)\n"
      "glyf = f['glyf']\n"
      "drawn = sorted(n for n in f.getGlyphOrder() if glyf[n].numberOfContours != 0)\n"
      "cmap = f.getBestCmap()\n"
      "chars = ''.join(sorted(chr(c) for c, n in cmap.items() if n in drawn))\n"
      "print(sorted(f.keys()))\n"
      "print(repr(chars))\n";
  dir.File("check.py", script);
  ksshell::RunResult check = Shell("/usr/bin/python3 " + Quote(dir.Path("check.py")) + " " + Quote(font) + " 2>&1");
  ASSERT_EQ(check.status, 0) << check.out;
  // Sorted, the digits come first, then the capital P before a, e and g; the space has no contours
  // and so is not among them.
  EXPECT_THAT(check.out, HasSubstr("'0123456789Paeg'"));
  // The printed table list must still include cmap and hmtx after subsetting.
  EXPECT_THAT(check.out, HasSubstr("'cmap'"));
  EXPECT_THAT(check.out, HasSubstr("'hmtx'"));
}

TEST(StampCli, PlaceholderValuesInAnyScriptAreDrawn) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Numbered(2));
  struct Case {
    std::string env, options, text;
  } cases[] = {
      {"", "--title='Привет мир' --stamp='Title: <%Title%>'", "Title: Привет мир"},
      {"", "--stamp='Client <%Client%>' --var=Client=Ωμέγα", "Client Ωμέγα"},
      {"SOURCE_DATE_EPOCH=1700000000 TZ=UTC LC_ALL=ru_RU.UTF-8 ", "--stamp='<%LongDate%>'", "14 ноября 2023 г."},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels every failure in this pass, including those in the loop over pages.
    SCOPED_TRACE(c.options);
    const std::string out = dir.Path("out.pdf");
    // c.env sets the clock and locale for the date case: 1700000000 seconds is 14 November 2023,
    // 22:13:20 UTC, which the Russian long date writes as in the table.
    CliRun r = Convert(dir, c.options + " --embed=subset -- " + Quote(in) + " " + Quote(out), c.env);
    ASSERT_EQ(r.status, 0) << r.err;
    // An empty stderr means no warning at all, such as the count of characters that could not be
    // shown.
    EXPECT_EQ(r.err, "");
    // The stamp's text is extracted before the page's own "Original N", each followed by a blank
    // line, and the page ends with a form feed.
    for (int page : {1, 2}) EXPECT_EQ(PageText(out, page), c.text + "\n\nOriginal " + std::to_string(page) + "\n\n\f");
    EXPECT_THAT(Shell("mutool draw -q -F txt -o - " + Quote(out) + " 2>/dev/null").out, HasSubstr(c.text));
  }
}

TEST(StampCli, EnglishTimesKeepTheirSpace) {
  // The locale's short time holds a narrow no-break space, which WinAnsi lacks.
  TempDir dir;
  const std::string in = dir.File("in.pdf", Numbered(1)), out = dir.Path("out.pdf");
  // The same epoch, 22:13 UTC, is 10:13 PM in the English short time; the text is expected with an
  // ordinary space and no warning.
  CliRun r = Convert(dir, "--stamp='at <%ShortTime%>' -- " + Quote(in) + " " + Quote(out),
                     "SOURCE_DATE_EPOCH=1700000000 TZ=UTC LC_ALL=en_US.UTF-8 ");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(PageText(out, 1), HasSubstr("at 10:13 PM\n"));
  // pdffonts lists a TrueType font in WinAnsi, as for a plain Latin stamp in the font table above.
  EXPECT_THAT(Shell("pdffonts " + Quote(out)).out, HasSubstr("TrueType          WinAnsi"));
}

namespace {

// Opens an embedded font program as fontTools reads it (checksums checked); every
// component of a composite glyph must be there with its outline. Prints the glyph count.
constexpr const char* kOpenProgram = R"(import io, sys
from fontTools.ttLib import TTFont
from fontTools.cffLib import CFFFontSet
data = open(sys.argv[1], 'rb').read()
if data[:4] in (b'\x00\x01\x00\x00', b'OTTO', b'true'):
    f = TTFont(sys.argv[1], checkChecksums=2)
    if 'glyf' in f:
        glyf = f['glyf']
        for name in f.getGlyphOrder():
            if glyf[name].isComposite():
                for part in glyf[name].components:
                    assert glyf[part.glyphName].numberOfContours != 0, (name, part.glyphName)
    else:
        f['CFF '].cff[0].CharStrings
    print('glyphs', f['maxp'].numGlyphs)
else:
    cff = CFFFontSet()
    cff.decompile(io.BytesIO(data), None)
    print('glyphs', len(cff[cff.fontNames[0]].CharStrings))
)";

// The font programs mutool takes out of pdf.
std::vector<std::string> ExtractedPrograms(const TempDir& dir, const std::string& pdf, const std::string& folder) {
  // Each call extracts into a folder the caller names, so programs from an earlier PDF are not
  // counted; only files whose names begin with "font-" are kept.
  const std::string at = dir.Path(folder);
  fs::create_directories(at);
  Shell("cd " + Quote(at) + " && mutool extract " + Quote(pdf) + " >/dev/null 2>&1");
  std::vector<std::string> programs;
  for (const auto& e : fs::directory_iterator(at))
    if (e.path().filename().string().rfind("font-", 0) == 0) programs.push_back(e.path().string());
  return programs;
}

}  // namespace

TEST(StampCli, SubsetsOfEveryFaceAreSmallValidAndDrawAsTheWholeFont) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Blank());
  dir.File("open.py", kOpenProgram);
  struct Case {
    std::string text, options, type;
    size_t limit;  // bytes of the program; 0: none
    std::string version = "";
  } cases[] = {
      {"Hello World", "", "TrueType", 0},
      {"Привет мир", "", "CID TrueType", 10 * 1024},
      {"Ёлка й", "", "CID TrueType", 10 * 1024},  // composite glyphs
      {"中文字体测", "--font='Droid Sans Fallback'", "CID TrueType", 20 * 1024},
      {"Hello", "--font='Nimbus Sans'", "Type 1C", 0},
      {"Hello", "--font='Nimbus Sans'", "Type 1C (OT)", 0, "--pdf-version=1.6 "},
      {"Hello Привет", "--font='Nimbus Sans'", "CID Type 0C", 0},
      {"Hello Привет", "--font='Nimbus Sans'", "CID Type 0C (OT)", 0, "--pdf-version=1.7 "},
  };
  // n numbers each case's PDFs and font folders so that no case reads another's files.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + c.options);
    const std::string subset = dir.Path("subset" + std::to_string(n) + ".pdf");
    const std::string whole = dir.Path("whole" + std::to_string(n) + ".pdf");
    // Each case is stamped twice from the same input, once with a subset and once with the whole
    // program, so their renders can be compared at the end.
    for (const auto& [out, embed] : {std::pair{subset, "subset"}, {whole, "full"}}) {
      // c.version, when set, ends in a space and goes first: "--pdf-version=1.6 " gives the
      // OpenType form of the CFF font, listed as "Type 1C (OT)".
      CliRun r = Convert(dir, c.version + "--stamp='" + c.text + "' --size=20 " + c.options + " --embed=" + embed +
                                  " -- " + Quote(in) + " " + Quote(out));
      ASSERT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(Shell("qpdf --check " + Quote(subset) + " >/dev/null 2>&1").status, 0);
    const std::vector<std::string> fonts = Fonts(subset);
    // The blank input has no fonts, so the single line is the stamp's: all of its text, Latin and
    // Cyrillic alike, is in one font.
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_THAT(fonts[0].substr(37, 17), HasSubstr(c.type));
    char emb[8] = "", sub[8] = "";
    std::sscanf(fonts[0].substr(71).c_str(), "%7s %7s", emb, sub);
    EXPECT_EQ(std::string(emb) + " " + sub, "yes yes");
    // Column 6 holds the "+" after the six-letter subset tag.
    EXPECT_EQ(fonts[0][6], '+');
    EXPECT_EQ(PageText(subset, 1), c.text + "\n\n\f");
    EXPECT_THAT(Shell("mutool draw -q -F txt -o - " + Quote(subset) + " 2>/dev/null").out, HasSubstr(c.text));

    const std::vector<std::string> programs = ExtractedPrograms(dir, subset, "fonts" + std::to_string(n));
    ASSERT_EQ(programs.size(), 1u);
    if (c.limit) {
      // Only cases with a limit are size-checked: under 10 KB for the Cyrillic subsets and 20 KB
      // for the Chinese one.
      EXPECT_LT(fs::file_size(programs[0]), c.limit);
    }
    const ksshell::RunResult open = Shell("/usr/bin/python3 " + Quote(dir.Path("open.py")) + " " + Quote(programs[0]) + " 2>&1");
    EXPECT_EQ(open.status, 0) << open.out;
    EXPECT_THAT(open.out, HasSubstr("glyphs "));

    // Drawn exactly as with the whole program.
    const Raster a = Render(dir, subset, 1), b = Render(dir, whole, 1);
    ASSERT_GT(a.pixels.size(), 0u);
    // A darkest value under 100 proves the stamp drew ink, since two blank renders would also
    // compare equal.
    EXPECT_LT(a.Darkest(), 100);
    // Byte-for-byte equal pixels mean the subset draws every glyph exactly as the whole program
    // does.
    EXPECT_TRUE(a.pixels == b.pixels);
    ++n;
  }
}

TEST(StampCli, DifferentSubsetsHaveDifferentNamesEveryTime) {
  // A Western and a Cyrillic subset of the same face in one document.
  TempDir dir;
  const std::string in = dir.File("in.pdf", Numbered(1));
  std::vector<std::string> names[2];
  for (auto& run : names) {
    const std::string out = dir.Path("out.pdf");
    // Two stamps are chained, each ending with its own "--": a Latin and a Cyrillic one, both in
    // Arial, the second set at --y=50.
    ASSERT_EQ(Convert(dir, "--stamp=Hello --embed=subset -- --stamp='Привет' --embed=subset --y=50 --valign=y -- " +
                               Quote(in) + " " + Quote(out))
                  .status,
              0);
    for (const std::string& line : Fonts(out))
      if (line.find("+Arial ") != std::string::npos) run.push_back(line.substr(0, line.find(' ')));
  }
  ASSERT_EQ(names[0].size(), 2u);
  EXPECT_NE(names[0][0], names[0][1]);
  // The two runs are separate processes, so equal lists mean the same subsets get the same tags
  // every time.
  EXPECT_EQ(names[0], names[1]);  // the same subsets, the same names
}

TEST(StampCli, MonospacedCompositeWidths) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Blank()), out = dir.Path("out.pdf");
  ASSERT_EQ(Convert(dir, "--stamp='Жжжж жж' --font='Courier New' --size=20 --embed=full -- " + Quote(in) + " " + Quote(out)).status, 0);
  const std::string words = Shell("pdftotext -bbox " + Quote(out) + " - | grep '<word'").out;
  double x1, x2, y1, y2;
  size_t at = words.find("xMin=\"");
  ASSERT_NE(at, std::string::npos) << words;
  ASSERT_EQ(std::sscanf(words.c_str() + at, "xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x1, &y1, &x2, &y2), 4);
  // Courier New advances 0.6 em per glyph, so four glyphs at 20 points are 4 × 0.6 × 20 = 48
  // points wide, and the two-letter word 24.
  EXPECT_NEAR(x2 - x1, 4 * 0.6 * 20, 0.5);
  // Searching from at + 1 moves to the second word's box.
  at = words.find("xMin=\"", at + 1);
  ASSERT_EQ(std::sscanf(words.c_str() + at, "xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x1, &y1, &x2, &y2), 4);
  EXPECT_NEAR(x2 - x1, 2 * 0.6 * 20, 0.5);
}

TEST(StampCli, PlacementAsRendered) {
  TempDir dir;
  const std::string plain = dir.File("plain.pdf", Blank());
  const std::string cropped = dir.File("cropped.pdf", Blank("/MediaBox [0 0 400 300] /CropBox [100 100 400 300]"));
  struct Case {
    std::string file, options;
    // Captureless lambdas convert to this plain function pointer, which is what the table stores.
    void (*check)(const Raster&);
  } cases[] = {
      {plain, "--halign=center --valign=middle --size=30",
       [](const Raster& r) {
         const Box b = r.Ink();
         EXPECT_NEAR(b.cx(), r.width / 2.0, 2);
         EXPECT_NEAR(b.cy(), r.height / 2.0, 2);
       }},
      {cropped, "--halign=center --valign=middle --size=30",
       [](const Raster& r) {
         // A 400 x 300 media box cropped to [100 100 400 300] renders 300 x 200, and the stamp
         // must be centred on that crop box, at (150, 100).
         ASSERT_EQ(r.width, 300);
         const Box b = r.Ink();
         EXPECT_NEAR(b.cx(), r.width / 2.0, 2);
         EXPECT_NEAR(b.cy(), r.height / 2.0, 2);
       }},
      {plain, "--angle=90 --size=30 --halign=center --valign=middle",
       [](const Raster& r) {
         const Box b = r.Ink();
         // Turned by 90 degrees, "Stamp" is taller than it is wide.
         EXPECT_GT(b.height(), b.width());
         EXPECT_NEAR(b.cy(), r.height / 2.0, 2);
       }},
      // A page turned on screen: centred as shown, and reading left to right there.
      {dir.File("turned.pdf", Blank("/MediaBox [0 0 300 200] /Rotate 90")), "--halign=center --valign=middle --size=30",
       [](const Raster& r) {
         // /Rotate 90 shows the 300 x 200 page as 200 wide and 300 tall; wider-than-tall ink means
         // the text still reads across the turned page.
         ASSERT_EQ(r.width, 200);
         const Box b = r.Ink();
         EXPECT_GT(b.width(), b.height());
         EXPECT_NEAR(b.cx(), r.width / 2.0, 2);
         EXPECT_NEAR(b.cy(), r.height / 2.0, 2);
       }},
      {plain, "--opacity=50 --size=60",
       [](const Raster& r) {
         // Black at 50 % opacity on white comes out near 128, so the darkest byte must lie between
         // 100 and 160.
         EXPECT_GT(r.Darkest(), 100);
         EXPECT_LT(r.Darkest(), 160);
       }},
      {plain, "--vertical --size=20",
       [](const Raster& r) {
         const Box b = r.Ink();
         // Stacked vertically, the five letters of "Stamp" stand more than four times as tall as
         // they are wide.
         EXPECT_GT(b.height(), 4 * b.width());
       }},
  };
  for (const Case& c : cases) {
    const std::string out = dir.Path("out.pdf");
    CliRun run = Convert(dir, "--stamp=Stamp " + c.options + " -- " + Quote(c.file) + " " + Quote(out));
    ASSERT_EQ(run.status, 0) << c.options << run.err;
    // SCOPED_TRACE follows the ASSERT, whose own message carries the options, and labels the
    // failures inside check.
    SCOPED_TRACE(c.options);
    c.check(Render(dir, out, 1));
  }
}

TEST(StampCli, LinesAndUnderline) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Blank());
  const std::string one = dir.Path("one.pdf"), two = dir.Path("two.pdf"), under = dir.Path("under.pdf");
  ASSERT_EQ(Convert(dir, "--stamp=xxxx --size=20 -- " + Quote(in) + " " + Quote(one)).status, 0);
  // The C++ "\\n" hands the converter a backslash and n, which starts a second line.
  ASSERT_EQ(Convert(dir, "--stamp='xxxx\\nxxxx' --size=20 -- " + Quote(in) + " " + Quote(two)).status, 0);
  ASSERT_EQ(Convert(dir, "--stamp=xxxx --size=20 --style=underline -- " + Quote(in) + " " + Quote(under)).status, 0);
  // Ink boxes are in pixels from the top, so a lower edge means a larger y2.
  const Box a = Render(dir, one, 1).Ink(), b = Render(dir, two, 1).Ink(), u = Render(dir, under, 1).Ink();
  // The second line is one font size lower.
  EXPECT_NEAR(b.height() - a.height(), 20, 2);
  // The underline lies below the x-height letters.
  EXPECT_GT(u.y2, a.y2 + 1);
  // The underline only extends the ink downwards; the top edge stays where the letters put it.
  EXPECT_EQ(u.y1, a.y1);
}

namespace {

// Text as pdftotext gives it, without the direction marks it puts around right-to-left
// runs and without the page's breaks; mutool's the same.
std::string Extracted(const std::string& command) {
  std::string text = Shell(command).out;
  // The marks removed are U+202A to U+202E, the embedding and override controls, each three bytes
  // in UTF-8, and the form feed that ends each page.
  for (const char* mark : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\f"})
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, std::string(mark).size());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  // Trailing newlines and blanks and leading newlines are gone, so the result can be compared to
  // the typed text exactly.
  return text;
}

// The glyphs of a page as mutool traces them: names, or numbers where the font has none.
std::vector<std::string> TracedGlyphs(const std::string& pdf) {
  const std::string xml = Shell("mutool trace " + Quote(pdf) + " 2>/dev/null").out;
  std::vector<std::string> glyphs;
  const std::regex glyph(R"re(<g [^>]*glyph="([^"]*)")re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), glyph); it != std::sregex_iterator(); ++it)
    glyphs.push_back((*it)[1].str());
  return glyphs;
}

// The glyphs HarfBuzz's own shaper gives text in a face, in the order shown.
std::vector<std::string> ShapedGlyphs(const std::string& face, const std::string& text) {
  const std::string file = Shell("fc-match -f '%{file}' " + Quote(face)).out;
  // hb-shape prints the glyphs as "[a|b|c]"; with clusters and positions turned off, each entry is
  // only a glyph name.
  std::string out = Shell("hb-shape --no-clusters --no-positions " + Quote(file) + " " + Quote(text)).out;
  std::vector<std::string> glyphs;
  // Each match is the text after "[" or "|" up to the next "|" or "]".
  const std::regex glyph(R"re([\[|]([^|\]]+))re");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), glyph); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1].str();
    // An unnamed glyph comes as "gid" and its number, e.g. "gid12"; stripping the prefix leaves
    // "12", the number form the trace uses.
    if (name.rfind("gid", 0) == 0) name.erase(0, 3);
    glyphs.push_back(name);
  }
  return glyphs;
}

}  // namespace

TEST(StampCli, EveryScriptIsShapedOrderedAndExtractedAsTyped) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Blank());
  struct Case {
    std::string script, text;
    std::string face;  // empty: the default face, with the faces that have what it lacks
    bool rightToLeft = false;
    // pdftotext orders a line of both directions by its own rules, which differ from the
    // bidirectional algorithm's; MuPDF reads the glyphs in the order typed.
    bool bothDirections = false;
  } cases[] = {
      {"Arabic", "مرحبا بالعالم", "DejaVu Sans", true},
      {"Arabic ligature", "لا إله إلا الله", "DejaVu Sans", true},
      {"Hebrew", "שלום עולם", "DejaVu Sans", true},
      {"Devanagari", "नमस्ते दुनिया हिन्दी", "Lohit Devanagari"},
      {"Thai", "สวัสดีชาวโลก", "Garuda"},
      {"Chinese", "你好世界", "Droid Sans Fallback"},
      {"Japanese", "こんにちは世界", "Droid Sans Fallback"},
      {"Korean", "안녕하세요", "NanumGothic"},
      {"Cyrillic", "Привет мир", "DejaVu Sans"},
      {"Greek", "Γειά σου Κόσμε", "DejaVu Sans"},
      {"Arabic by fallback", "مرحبا بالعالم", "", true},
      {"Devanagari with Latin and digits", "Version 2 हिन्दी 2024", ""},
      {"Chinese with Latin and digits", "版本 2.0 Release 你好", ""},
      {"Korean with Latin", "Seoul 서울 2024", ""},
      {"Arabic with Latin and digits", "Hello مرحبا 123 world", "", false, true},
      {"Hebrew with digits", "שלום 2024", "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string out = dir.Path("out.pdf");
    // An empty face leaves --font out, so the default face and its fallbacks are used.
    const std::string face = c.face.empty() ? "" : " --font=" + Quote(c.face);
    const CliRun r = Convert(dir, "--stamp=" + Quote(c.text) + face + " --embed=full -- " + Quote(in) + " " + Quote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Extracted("mutool draw -q -F txt -o - " + Quote(out) + " 2>/dev/null"), c.text);
    if (!c.bothDirections) {
      EXPECT_EQ(Extracted("pdftotext " + Quote(out) + " -"), c.text);
    }
    EXPECT_EQ(Shell("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0);
    // Glyphs are compared only for a named face, since ShapedGlyphs shapes the text with that one
    // face and no fallback.
    if (c.face.empty()) continue;
    // The glyphs are HarfBuzz's for the face, drawn in the order typed (right-to-left
    // text from its right end). Blank glyphs that only carry a ligature's further
    // characters for readers are left out.
    std::vector<std::string> drawn = TracedGlyphs(out);
    // The trace lists right-to-left glyphs in the order typed; reversed, they run left to right as
    // hb-shape prints them.
    if (c.rightToLeft) std::reverse(drawn.begin(), drawn.end());
    std::vector<std::string> shaped = ShapedGlyphs(c.face, c.text);
    ASSERT_FALSE(shaped.empty());
    std::vector<std::string> visible;
    // i walks the drawn glyphs and k the shaped ones: a glyph equal to the next shaped one is
    // kept, any other must be "space". Drawn [a, space, b] against shaped [a, b] keeps [a, b].
    for (size_t i = 0, k = 0; i < drawn.size(); ++i) {
      if (k < shaped.size() && drawn[i] == shaped[k]) {
        visible.push_back(drawn[i]);
        ++k;
      } else {
        EXPECT_EQ(drawn[i], "space") << i;
      }
    }
    EXPECT_EQ(visible, shaped);
  }
  // Text whose characters all fall back leaves the stamp's own face out.
  const std::string chinese = dir.Path("chinese.pdf");
  // With no face given and only Chinese text, the one font listed must be the Droid Sans Fallback
  // subset.
  ASSERT_EQ(Convert(dir, "--stamp='你好世界' --embed=subset -- " + Quote(in) + " " + Quote(chinese)).status, 0);
  const std::vector<std::string> fonts = Fonts(chinese);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_THAT(fonts[0], HasSubstr("+DroidSansFallback "));
  // Only a character no installed face has is left out, and told.
  const std::string out = dir.Path("private.pdf");
  // U+10FFFD is a private-use character; it is dropped with status 3 and a count of 1, while the
  // spaces around it stay, leaving two blanks between the words.
  const CliRun r = Convert(dir, "--stamp='Мир \U0010FFFD 你好' -- " + Quote(in) + " " + Quote(out));
  EXPECT_EQ(r.status, 3);
  EXPECT_THAT(r.err, HasSubstr("cannot show 1 character(s)"));
  EXPECT_EQ(Extracted("mutool draw -q -F txt -o - " + Quote(out) + " 2>/dev/null"), "Мир  你好");
}

TEST(StampCli, EachLineIsAlignedOnItsOwn) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Blank());
  // Lines of three lengths, with underlines that must follow their lines; a simple and a
  // composite font.
  for (const std::string text : {"Short\\nA much longer line\\nMid line", "Коротко\\nСтрока подлиннее\\nСредняя"}) {
    for (const std::string align : {"left", "center", "right"}) {
      SCOPED_TRACE(text + " " + align);
      const std::string out = dir.Path("out.pdf");
      const CliRun r = Convert(dir, "--stamp='" + text + "' --halign=" + align + " --style=underline -- " + Quote(in) +
                                        " " + Quote(out));
      // Status 3 is allowed too, since the Cyrillic text, as in the test above, brings an embedded
      // composite font and a warning.
      ASSERT_TRUE(r.status == 0 || r.status == 3) << r.err;
      // The extent of each line's words (a line's own box may leave out its first word).
      std::vector<std::array<double, 2>> lines;  // xMin, xMax
      const std::string xml = Shell("pdftotext -bbox-layout " + Quote(out) + " -").out;
      // Every "<" is visited: "<line " opens a new extent starting inverted at {1e9, -1e9}, and a
      // "<word" tag after it widens the latest line; any other tag fails the sscanf and is
      // ignored.
      for (size_t at = 0; (at = xml.find('<', at)) != std::string::npos; ++at) {
        if (xml.compare(at, 6, "<line ") == 0) lines.push_back({1e9, -1e9});
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (!lines.empty() &&
            std::sscanf(xml.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x1, &y1, &x2,
                        &y2) == 4)
          lines.back() = {std::min(lines.back()[0], x1), std::max(lines.back()[1], x2)};
      }
      ASSERT_EQ(lines.size(), 3u) << xml;
      for (const auto& line : lines) {
        // The page is 300 points wide: left lines must start at 0, centred lines have their middle
        // at 150 and right lines end at 300, each within a point.
        const double expected = align == "left" ? 0 : align == "center" ? 150 : 300;
        EXPECT_NEAR(align == "left" ? line[0] : align == "center" ? (line[0] + line[1]) / 2 : line[1], expected, 1);
      }
      // The underlines span the lines: the ink is as wide as the longest line.
      const Box ink = Render(dir, out, 1).Ink();
      // lines[1] is the longest line in both texts, so the ink, underlines included, must span
      // exactly its words.
      EXPECT_NEAR(ink.x1, lines[1][0], 1.5);
      EXPECT_NEAR(ink.x2, lines[1][1], 1.5);
    }
  }
}

TEST(StampCli, DelimitersAreDrawnNotObeyed) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Numbered(1));
  for (const std::string extra : {"", "--vertical"}) {
    const std::string out = dir.Path("out.pdf");
    // Inside the shell's single quotes the C++ "\\d" reaches the converter as a backslash and d;
    // the text holds PDF string delimiters, a backslash and the name of the Tj operator, all of
    // which must come out as characters.
    ASSERT_EQ(Convert(dir, "--stamp='a(b)c\\d) Tj' " + extra + " -- " + Quote(in) + " " + Quote(out)).status, 0);
    EXPECT_EQ(Shell("qpdf --check " + Quote(out) + " >/dev/null 2>&1").status, 0) << extra;
    std::string text = PageText(out, 1);
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    // The vertical text extracts without the blank before Tj, so that case expects "a(b)c\d)Tj".
    EXPECT_THAT(text, HasSubstr(extra.empty() ? "a(b)c\\d) Tj" : "a(b)c\\d)Tj")) << extra;
  }
}

TEST(StampCli, RefusalsAndWarnings) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Numbered(2)), out = dir.Path("out.pdf");
  // A bad --halign value is a usage error, status 1, with the allowed values listed.
  CliRun usage = Convert(dir, "--stamp=x --halign=middle -- " + Quote(in) + " " + Quote(out));
  EXPECT_EQ(usage.status, 1);
  EXPECT_THAT(usage.err, HasSubstr("halign must be left, center, right or x"));
  // Without the "--" after the stamp's options the command is refused with status 1 as well.
  CliRun open = Convert(dir, "--stamp=x " + Quote(in) + " " + Quote(out));
  EXPECT_EQ(open.status, 1);
  // A refused encoding ends with status 2 and leaves no output file, as the check below shows.
  CliRun expert = Convert(dir, "--stamp=x --encoding=macexpert -- " + Quote(in) + " " + Quote(out));
  EXPECT_EQ(expert.status, 2);
  EXPECT_THAT(expert.err, HasSubstr("MacExpert"));
  EXPECT_FALSE(fs::exists(out));
  // Under --charset=ansi the check mark cannot be shown; it is dropped with status 3 and counted
  // in the warning.
  CliRun dropped = Convert(dir, "--stamp='x ✓' --charset=ansi -- " + Quote(in) + " " + Quote(out));
  EXPECT_EQ(dropped.status, 3);
  EXPECT_THAT(dropped.err, HasSubstr("cannot show 1 character(s)"));
}

// ---- pictures ----

namespace {

// Both helpers write little-endian: Put32 of 0x12345678 appends 78 56 34 12.
void Put16(std::string& s, uint32_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8); }
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

// A 24-bit BMP of width x 1 pixels given as RGB triples.
std::string Bmp(const std::vector<std::array<uint8_t, 3>>& row) {
  std::string pixels;
  // BMP stores pixels as blue, green, red and pads each row to a multiple of four bytes: two
  // pixels take 6 bytes, padded to 8.
  for (const auto& p : row) pixels += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
  while (pixels.size() % 4) pixels += '\0';
  std::string s = "BM";
  // The file header: total size 54 + 8 = 62 for two pixels, a reserved zero, and pixel data at
  // offset 54, after the 14-byte file header and the 40-byte info header.
  Put32(s, static_cast<uint32_t>(54 + pixels.size())), Put32(s, 0), Put32(s, 54);
  // The info header: its size 40, width row.size(), height 1, one plane, 24 bits, no compression.
  Put32(s, 40), Put32(s, static_cast<uint32_t>(row.size())), Put32(s, 1), Put16(s, 1), Put16(s, 24), Put32(s, 0);
  // Then the pixel data size, 2835 pixels per metre (about 72 dpi) each way, and no palette.
  Put32(s, static_cast<uint32_t>(pixels.size())), Put32(s, 2835), Put32(s, 2835), Put32(s, 0), Put32(s, 0);
  return s + pixels;
}

// An icon file with one square 32-bit image per (size, colour), in that order.
std::string Ico(const std::vector<std::pair<int, std::array<uint8_t, 3>>>& images) {
  std::string head, data;
  // The icon header: reserved 0, type 1 for an icon, the image count; image data starts after
  // these 6 bytes and 16 bytes per directory entry, at 38 for two images.
  Put16(head, 0), Put16(head, 1), Put16(head, static_cast<uint32_t>(images.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const auto& [size, c] : images) {
    std::string img;
    // Each image has an info header whose height is twice the size, covering the colour pixels and
    // the mask after them, at 32 bits per pixel.
    Put32(img, 40), Put32(img, size), Put32(img, 2 * size), Put16(img, 1), Put16(img, 32), Put32(img, 0);
    Put32(img, 0), Put32(img, 0), Put32(img, 0), Put32(img, 0), Put32(img, 0);
    for (int i = 0; i < size * size; ++i)
      img += {static_cast<char>(c[2]), static_cast<char>(c[1]), static_cast<char>(c[0]), static_cast<char>(255)};
    // Mask rows are padded to 32 bits: a 16-pixel icon takes 4 bytes per row, 64 in all, and a
    // 32-pixel one 128.
    img += std::string(static_cast<size_t>(((size + 31) / 32) * 4 * size), '\0');  // the mask: all shown
    // The directory entry: width and height as single bytes, no palette, a reserved zero, one
    // plane, 32 bits, then the image's size and its offset, which then advances past it for the
    // next image.
    head += {static_cast<char>(size), static_cast<char>(size), 0, 0};
    Put16(head, 1), Put16(head, 32), Put32(head, static_cast<uint32_t>(img.size())), Put32(head, offset);
    offset += static_cast<uint32_t>(img.size());
    data += img;
  }
  return head + data;
}

// pdfimages -list's rows for the stamped image: width, height, colour, bits, encoding.
std::string ImageRow(const std::string& pdf) {
  // awk skips the two header lines of pdfimages -list and prints one row per image, so a second
  // image would show as a second line.
  return Shell("pdfimages -list " + Quote(pdf) + " 2>/dev/null | awk 'NR > 2 {print $4, $5, $6, $8, $9}'").out;
}

}  // namespace

TEST(StampImageCli, ABitmapIsAnRgbImageAtTheCorner) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Blank()), out = dir.Path("out.pdf");
  const std::string bmp = dir.File("bluered.bmp", Bmp({{0, 0, 255}, {255, 0, 0}}));
  CliRun r = Convert(dir, "--stamp-image=" + Quote(bmp) + " --pages=1 --halign=right --valign=bottom --width=60 -- " +
                              Quote(in) + " " + Quote(out));
  ASSERT_EQ(r.status, 0) << r.err;
  // The 2 x 1 bitmap is stored at its own size as 8-bit RGB.
  EXPECT_EQ(ImageRow(out), "2 1 rgb 8 image\n");
  // Field 11 of the first image row is its object number; the trailing newline is cut before it
  // goes to qpdf.
  const std::string number = Shell("pdfimages -list " + Quote(out) + " | awk 'NR == 3 {print $11}'").out;
  EXPECT_EQ(Shell("qpdf --show-object=" + number.substr(0, number.size() - 1) + " --filtered-stream-data " + Quote(out) +
                  " | od -An -tx1")
                .out,
            " 00 00 ff ff 00 00\n");
  // 60 points wide and 30 high at the bottom right corner; blue then red.
  const Raster page = Render(dir, out, 1);
  const Box ink = page.Ink();
  EXPECT_NEAR(ink.x2, 299, 1);
  EXPECT_NEAR(ink.y2, 199, 1);
  // A 2 x 1 picture 60 points wide is 30 high, and at 72 dpi these are pixels; right and bottom
  // put its far corner at (299, 199).
  EXPECT_NEAR(ink.width(), 60, 1);
  EXPECT_NEAR(ink.height(), 30, 1);
  // Row 185 lies within the picture's rows 170 to 199; x 250 is in its left, blue half (240 to
  // 269) and x 290 in its right, red half.
  const size_t left = (static_cast<size_t>(185) * page.width + 250) * 3, right = (static_cast<size_t>(185) * page.width + 290) * 3;
  EXPECT_EQ(page.pixels.substr(left, 3), std::string("\0\0\xff", 3));
  EXPECT_EQ(page.pixels.substr(right, 3), std::string("\xff\0\0", 3));
}

TEST(StampImageCli, PicturesOfEachKind) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Blank());
  // The SVG is 40 x 20 and filled green; it is expected as a 40 x 20 RGB image.
  dir.File("x.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'><rect width='40' height='20' fill='#00ff00'/></svg>");
  // two.ico holds a blue 16-pixel and a red 32-pixel image; only the larger is stored, as 32 x 32.
  dir.File("two.ico", Ico({{16, {0, 0, 255}}, {32, {255, 0, 0}}}));
  struct Case {
    std::string file, row;
  } cases[] = {
      {"x.svg", "40 20 rgb 8 image\n"},
      {"two.ico", "32 32 rgb 8 image\n"},
  };
  for (const Case& c : cases) {
    const std::string out = dir.Path("out.pdf");
    CliRun r = Convert(dir, "--stamp-image=" + Quote(dir.Path(c.file)) + " -- " + Quote(in) + " " + Quote(out));
    ASSERT_EQ(r.status, 0) << c.file << r.err;
    EXPECT_EQ(ImageRow(out), c.row) << c.file;
  }
  // The icon's largest image is the red one.
  const Raster icon = Render(dir, dir.Path("out.pdf"), 1);
  EXPECT_EQ(icon.pixels.substr((static_cast<size_t>(10) * icon.width + 10) * 3, 3), std::string("\xff\0\0", 3));
}

TEST(StampImageCli, TransparentPixelsAreWhite) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Blank()), out = dir.Path("out.pdf");
  // A 2 x 1 PNG, RGBA: a transparent black pixel, an opaque green one.
  const std::string png =
      Shell("/usr/bin/python3 -c \"import struct,zlib,sys\n"
            "def c(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
            "raw=bytes([0,0,0,0,0,0,255,0,255])\n"
            "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',2,1,8,6,0,0,0))+"
            "c(b'IDAT',zlib.compress(raw))+c(b'IEND',b''))\" > " + Quote(dir.Path("t.png")))
          .out;
  ASSERT_EQ(Convert(dir, "--stamp-image=" + Quote(dir.Path("t.png")) + " -- " + Quote(in) + " " + Quote(out)).status, 0);
  const std::string number = Shell("pdfimages -list " + Quote(out) + " | awk 'NR == 3 {print $11}'").out;
  // The transparent black pixel comes out white, ff ff ff, and the green one 00 ff 00, in a
  // six-byte RGB stream.
  EXPECT_EQ(Shell("qpdf --show-object=" + number.substr(0, number.size() - 1) + " --filtered-stream-data " + Quote(out) +
                  " | od -An -tx1")
                .out,
            " ff ff ff 00 ff 00\n");
}

TEST(StampImageCli, RefusedPicturesWriteNothing) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Blank()), out = dir.Path("out.pdf");
  // 88 zero bytes with record type 1 at the start and " EMF" at offset 40 have the shape of an EMF
  // header, which the refusal is expected to name.
  std::string emf(88, '\0');
  emf[0] = 1;
  emf.replace(40, 4, " EMF");
  // A real JPEG whose frame header is then made to claim 65500 x 65500 pixels.
  Shell("pdftoppm -r 10 -jpeg -singlefile " + Quote(in) + " " + Quote(dir.Path("small")));
  std::string jpeg = ksfixture::ReadFile(dir.Path("small.jpg"));
  // After the SOF0 marker come two length bytes and one precision byte, so the height and width
  // start at sof + 5.
  const size_t sof = jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  jpeg.replace(sof + 5, 4, "\xff\xdc\xff\xdc");
  dir.File("huge.jpg", jpeg);
  // The same JPEG made progressive, claiming 16384 x 16384: its coefficients alone
  // would take gigabytes.
  Shell("pdftoppm -r 10 -jpeg -jpegopt progressive=y -singlefile " + Quote(in) + " " + Quote(dir.Path("prog")));
  std::string progressive = ksfixture::ReadFile(dir.Path("prog.jpg"));
  // SOF2 marks a progressive frame; its height and width sit at the same offsets.
  const size_t sof2 = progressive.find("\xff\xc2");
  ASSERT_NE(sof2, std::string::npos);
  progressive.replace(sof2 + 5, 4, std::string("\x40\x00\x40\x00", 4));
  dir.File("progressive.jpg", progressive);
  std::string bmp = Bmp({{0, 0, 255}, {255, 0, 0}});
  // A folder named folder.png must be refused as a folder, not opened as a picture.
  fs::create_directory(dir.Path("folder.png"));
  struct Case {
    std::string file, bytes, message;
  } cases[] = {
      {"notes.txt", "hello", "Unsupported image format (TXT)"},
      {"picture.emf", emf, "Unsupported image format (EMF)"},
      {"huge.jpg", "", "The picture is too large: 65500 x 65500 pixels"},
      {"progressive.jpg", "", "The picture is too large: 16384 x 16384 pixels take"},
      {"huge.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='16384' height='16384'/>", "The picture is too large"},
      {"zero.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='0' height='10'/>", "The picture has no pixels (0 x 10)"},
      {"empty.bmp", bmp.substr(0, 54), "The picture holds no pixel data"},
      {"folder.png", "", "it is a folder, not a picture file"},
  };
  for (const Case& c : cases) {
    // Rows with no bytes use a file made above or the folder; writing them here would overwrite
    // those.
    if (!c.bytes.empty()) dir.File(c.file, c.bytes);
    const std::string peak = dir.Path("time.txt");
    // /usr/bin/time -f %M writes the converter's peak resident memory, in kilobytes, to time.txt.
    const std::string command = "/usr/bin/time -f %M -o " + Quote(peak) + " " + std::string(PW_CONVERT_EXE) +
                                " --stamp-image=" + Quote(dir.Path(c.file)) + " -- " + Quote(in) + " " + Quote(out);
    // 2>&1 folds stderr into r.out, so the messages are checked there.
    ksshell::RunResult r = Shell(command + " 2>&1");
    EXPECT_EQ(r.status, 2) << c.file;
    EXPECT_THAT(r.out, HasSubstr(c.message)) << c.file;
    EXPECT_THAT(r.out, testing::Not(HasSubstr("CRITICAL"))) << c.file;
    EXPECT_FALSE(fs::exists(out)) << c.file;
    // time writes "Command exited with non-zero status 2" before the figure.
    std::string figures = ksfixture::ReadFile(peak);
    while (!figures.empty() && figures.back() == '\n') figures.pop_back();
    // The figure is the last line, after time's own note about the exit status.
    const std::string kilobytes = figures.substr(figures.rfind('\n') == std::string::npos ? 0 : figures.rfind('\n') + 1);
    ASSERT_FALSE(kilobytes.empty()) << figures;
    // 200 * 1024 KB is 200 MB, far below the memory the claimed picture sizes would need.
    EXPECT_LT(std::stol(kilobytes), 200 * 1024) << c.file << ": peak KB";
  }
}

// A picture cut short is drawn as far as it was read, with a warning and exit status 3.
TEST(StampImageCli, APictureCutShortIsAWarning) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Blank()), out = dir.Path("out.pdf");
  // At 72 dpi the 300 x 200 page becomes a 300 x 200 JPEG, large enough that cutting 200 bytes
  // leaves most of it.
  Shell("pdftoppm -r 72 -jpeg -singlefile " + Quote(dir.File("page.pdf", Numbered(1))) + " " + Quote(dir.Path("page")));
  const std::string jpeg = ksfixture::ReadFile(dir.Path("page.jpg"));
  ASSERT_GT(jpeg.size(), 1000u);
  const std::string cut = dir.File("cut.jpg", jpeg.substr(0, jpeg.size() - 200));
  CliRun r = Convert(dir, "--stamp-image=" + Quote(cut) + " -- " + Quote(in) + " " + Quote(out));
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_THAT(r.err, HasSubstr("is damaged; it was drawn as far as it could be read"));
  // The decoder's own message is passed on in the warning.
  EXPECT_THAT(r.err, HasSubstr("Premature end of JPEG file"));
  // The damaged picture is still stored at its full 300 x 200 size.
  EXPECT_EQ(ImageRow(out), "300 200 rgb 8 image\n");
}

TEST(FormattedTextCli, RunsOnOneLineAsAReaderSeesThem) {
  TempDir dir;
  const std::string in = dir.File("in.pdf", Blank()), out = dir.Path("out.pdf");
  // <BR> is drawn as text and shows in pdftotext's XML as "&lt;BR&gt;"; the stray </FONT> adds no
  // word.
  CliRun r = Convert(dir, "--formatted-text='<B>Bold</B> and <font size=\"24\" color=\"red\">big</font> <BR></FONT>' "
                          "--x=72 --y=72 --unit=points --pages=1 -- " + Quote(in) + " " + Quote(out));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string fonts = Shell("pdffonts " + Quote(out)).out;
  EXPECT_THAT(fonts, HasSubstr("Arial,Bold "));
  EXPECT_THAT(fonts, HasSubstr("\nArial "));
  // Words with their boxes, in order.
  struct Word {
    std::string text;
    double x1, y1, x2, y2;
  };
  std::vector<Word> words;
  const std::string xml = Shell("pdftotext -bbox " + Quote(out) + " -").out;
  for (size_t at = 0; (at = xml.find("<word ", at)) != std::string::npos; ++at) {
    Word w;
    char text[64] = "";
    // %63[^<] reads the word's text up to its closing tag and fits the 64-byte buffer.
    if (std::sscanf(xml.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%63[^<]", &w.x1, &w.y1,
                    &w.x2, &w.y2, text) == 5)
      words.push_back({text, w.x1, w.y1, w.x2, w.y2});
  }
  ASSERT_EQ(words.size(), 4u) << xml;
  EXPECT_EQ(words[0].text, "Bold");
  EXPECT_EQ(words[1].text, "and");
  EXPECT_EQ(words[2].text, "big");
  EXPECT_EQ(words[3].text, "&lt;BR&gt;");
  // "big" starts where "and " ends: the space is a quarter of 12 points and a little more.
  EXPECT_NEAR(words[2].x1, words[1].x2 + 0.278 * 12, 1);
  // --x=72 with --unit=points puts the first word's left edge at 72.
  EXPECT_NEAR(words[0].x1, 72, 0.5);
  // One baseline for runs of both sizes, below --y by the taller run's ascent (Liberation
  // Sans rises 0.905 of its size).
  const std::vector<Origin> origins = Origins(out);
  ASSERT_GE(origins.size(), 13u);
  // With y measured from the top, the shared baseline is 72 + 0.905 × 24 = 93.72 points down,
  // within 0.05 for every character.
  for (const Origin& o : origins) EXPECT_NEAR(o.y, 72 + 0.905 * 24, 0.05) << o.c;
  // Red inside "big".
  const Raster page = Render(dir, out, 1);
  bool red = false;
  // pdftotext's boxes are in points, which at 72 dpi are also pixel coordinates, so the scan stays
  // inside "big"; red means a red byte over 200 with green and blue under 60.
  for (int y = static_cast<int>(words[2].y1); y < static_cast<int>(words[2].y2) && !red; ++y)
    for (int x = static_cast<int>(words[2].x1); x < static_cast<int>(words[2].x2) && !red; ++x) {
      const size_t i = (static_cast<size_t>(y) * page.width + x) * 3;
      red = uint8_t(page.pixels[i]) > 200 && uint8_t(page.pixels[i + 1]) < 60 && uint8_t(page.pixels[i + 2]) < 60;
    }
  EXPECT_TRUE(red);

  // Runs in other scripts take the character set they need, as stamps do.
  const std::string cyrillic = dir.Path("cyrillic.pdf");
  CliRun r2 = Convert(dir, "--formatted-text='<B>Привет</B> мир' -- " + Quote(in) + " " + Quote(cyrillic));
  // Status 3 with no "cannot show" means a warning was given but no character was dropped.
  ASSERT_EQ(r2.status, 3) << r2.err;
  EXPECT_THAT(r2.err, Not(HasSubstr("cannot show")));
  EXPECT_EQ(PageText(cyrillic, 1), "Привет мир\n\n\f");

  // A non-numeric SIZE is refused with status 2; the name out + "2" keeps this run away from
  // out.pdf.
  CliRun bad = Convert(dir, "--formatted-text='<FONT SIZE=\"x\">a' -- " + Quote(in) + " " + Quote(out + "2"));
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, HasSubstr("'x' is not a valid integer value"));
}
