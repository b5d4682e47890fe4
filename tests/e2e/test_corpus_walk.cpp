// The structure walk over every loadable unencrypted file of the shared corpus, through
// pagewright-convert --info, against what qpdf (a peer, read through jq) finds: pages,
// outline items, annotations on the pages, and form-field names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ksFixture.h"
#include "ksShell.h"

namespace {

// One manifest row reduced to the columns the walk keeps: the file name from column 0, the
// encryption from column 6 and the reader's verdict from column 8.
struct Row {
  std::string file, encryption, correctReader;
};

// gtest uses this overload to print a parameter in failure messages, so a failing case shows its
// file name instead of the raw bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.file; }

// Reads the manifest as tab-separated lines after a header line. It keeps a row only when it has
// at least nine fields, column 6 is exactly "none" and column 8 starts with "loads". A manifest
// that cannot be opened gives no rows, so the suite then has no instances.
std::vector<Row> LoadableRows() {
  std::vector<Row> rows;
  std::ifstream in(std::string(PW_CORPUS_DIR) + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    // Splitting on tabs keeps empty fields between two tabs, so each index still matches its
    // manifest column. A trailing tab adds no empty last field.
    for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
    // rfind(prefix, 0) == 0 is a prefix test. A row with "rc4-40" in column 6, or with a verdict
    // not starting with "loads", is skipped here.
    if (f.size() < 9 || f[6] != "none" || f[8].rfind("loads", 0) != 0) continue;
    rows.push_back({f[0], f[6], f[8]});
  }
  return rows;
}

using ksshell::Quote;

// A status of -1 means popen failed or the child did not exit normally. Only stdout is captured,
// and each command decides where its stderr goes.
struct ShellRun {
  int status = -1;
  std::string out;
};

// Runs the command through the shell and reads stdout in 4096-byte chunks until end of file.
// pclose then waits for the child and gives the wait status that is decoded below.
ShellRun Shell(const std::string& command) {
  ShellRun r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Splits on '\n'. A final newline adds no empty line, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Returns the rest of the first line that starts with "key: ". For example, key "pages" and line
// "pages: 2" give "2". Because the colon and space are part of the prefix, "pages_x: 2" does not
// match. A missing key gives a marker that cannot equal a peer count.
std::string Value(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines)
    if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
  return "(missing)";
}

// "pages outlines annotations" as qpdf counts them: the page objects of the tree (not
// the root's /Count), every outline item at any depth, the entries of each page's /Annots.
std::string PeerCounts(const std::string& pdf) {
  // The jq filter builds three counts. First, the length of qpdf's page list. Second, every object
  // under the outlines that has "kids", which means every item at any depth. Third, for each page,
  // its /Annots looked up in the object table: an absent entry counts 0, an inline array counts
  // its length, and a reference counts the length of the referenced array. "add // 0" turns the
  // null sum of a pageless file into 0.
  const char* filter =
      "[(.pages | length), ([.outlines | .. | objects | select(has(\"kids\"))] | length),"
      " (. as $r | [$r.pages[].object as $p | ($r.qpdf[1][\"obj:\" + $p].value[\"/Annots\"]) as $a"
      "   | if $a == null then 0 elif ($a | type) == \"array\" then ($a | length)"
      "     else ($r.qpdf[1][\"obj:\" + $a].value | length) end] | add // 0)] | map(tostring) | join(\" \")";
  // Only the three JSON keys needed are requested. qpdf's stderr is discarded, so a file qpdf
  // cannot read gives empty output.
  ShellRun r = Shell("qpdf --json=2 --json-key=outlines --json-key=pages --json-key=qpdf " + Quote(pdf) +
                " 2>/dev/null | jq -r " + Quote(filter));
  // Only the first output line is compared. Empty output becomes a marker that never equals the
  // converter's counts.
  return Lines(r.out).empty() ? "(qpdf gave nothing)" : Lines(r.out).front();
}

// Gives one full name per output line, and a name repeats for each widget of its field.
std::vector<std::string> PeerFieldNames(const std::string& pdf) {
  return Lines(Shell("qpdf --json=2 --json-key=acroform " + Quote(pdf) +
                     " 2>/dev/null | jq -r '.acroform.fields[].fullname'")
                   .out);
}

class CorpusWalk : public testing::TestWithParam<Row> {};

// --info runs under a 60-second timeout with stderr discarded. Any nonzero exit, including a
// timeout's, ends the case and prints the captured stdout.
TEST_P(CorpusWalk, AgreesWithThePeer) {
  const std::string pdf = std::string(PW_CORPUS_DIR) + "/" + GetParam().file;
  ShellRun info = Shell("timeout 60 " + Quote(PW_CONVERT_EXE) + " --info --quiet " + Quote(pdf) + " 2>/dev/null");
  ASSERT_EQ(info.status, 0) << info.out;
  std::vector<std::string> lines = Lines(info.out);

  // The three values are joined in the same order and with the same spaces as the peer's output,
  // so one comparison shows all three counts.
  EXPECT_EQ(Value(lines, "pages") + " " + Value(lines, "outlines") + " " + Value(lines, "annotations"),
            PeerCounts(pdf))
      << "[pages outlines annotations]";

  // The terminal fields by their full names: those qpdf lists (once per widget there).
  const std::vector<std::string> peer = PeerFieldNames(pdf);
  std::vector<std::string> fields;
  for (const std::string& line : lines)
    if (line.rfind("field: ", 0) == 0) fields.push_back(line.substr(7));
  // The "fields" count must equal the number of listed "field: " lines, whatever qpdf reports.
  EXPECT_EQ(Value(lines, "fields"), std::to_string(fields.size()));
  // Comparing as sets ignores order and drops the duplicate names that qpdf's per-widget listing
  // produces.
  EXPECT_EQ(std::set<std::string>(fields.begin(), fields.end()), std::set<std::string>(peer.begin(), peer.end()));
}

// Annotation 7 sits on both pages, inline on page 3 and through the array object 5 on page 4, so 3
// annotations are counted. Outline items 10 and 11 nest, giving 2. Field 6 has kids, so only 9 and
// 13 are terminal; 13's kid 14 has no /T and is its widget. The information strings use a literal
// octal byte and a hex string, and both are expected back as UTF-8.
TEST(InfoStructure, ShowsTheWalkAndTheInformationAsUtf8) {
  ksfixture::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R /PageMode /UseOutlines /PageLayout /TwoColumnLeft /Outlines 8 0 R "
              "/AcroForm << /Fields [6 0 R] >> >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Object(3, "<< /Type /Page /Annots [6 0 R 7 0 R] >>");
  b.Object(4, "<< /Type /Page /Annots 5 0 R >>");
  b.Object(5, "[7 0 R]");
  b.Object(6, "<< /Type /Annot /Subtype /Widget /T <FEFF00C4006E> /FT /Tx /Kids [9 0 R 13 0 R] >>");
  b.Object(7, "<< /Type /Annot /Subtype /Text >>");
  b.Object(8, "<< /First 10 0 R >>");
  // Terminal fields: one of its own type, one whose type and widget are its parent's and
  // kid's; the node above them is no field of its own.
  b.Object(9, "<< /T (kid) /FT /Tx /Parent 6 0 R >>");
  b.Object(10, "<< /Title (One) /First 11 0 R >>");
  b.Object(11, "<< /Title (Two) >>");
  b.Object(12, "<< /Title (Caf\\351) /Author <FEFF004A00F8> /CreationDate (D:20240101) >>");
  b.Object(13, "<< /T (b) /Parent 6 0 R /Kids [14 0 R] >>");
  b.Object(14, "<< /Type /Annot /Subtype /Widget /Parent 13 0 R >>");
  std::string path = ksfixture::WriteTempFile("info-structure.pdf", b.Build("/Root 1 0 R /Info 12 0 R"));
  ShellRun info = Shell(Quote(PW_CONVERT_EXE) + " --info " + Quote(path));
  ASSERT_EQ(info.status, 0);
  std::vector<std::string> lines = Lines(info.out);
  // The six dropped lines are the ones named. ElementsAre then fixes the order and the exact
  // content of every remaining line.
  lines.erase(lines.begin(), lines.begin() + 6);  // version, xref, objects, encrypted, encryption, pdfa
  EXPECT_THAT(lines, testing::ElementsAre("pages: 2", "page_mode: UseOutlines", "page_layout: TwoColumnLeft",
                                          "outlines: 2", "annotations: 3", "fields: 2", "field: \xC3\x84n.kid",
                                          "field: \xC3\x84n.b", "title: Caf\xC3\xA9", "author: J\xC3\xB8",
                                          "creation_date: D:20240101"));
}

// Each loadable manifest row becomes one instance. The name generator replaces every
// non-alphanumeric character with '_', because gtest names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusWalk, testing::ValuesIn(LoadableRows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           std::string name;
                           // The cast to unsigned char keeps isalnum defined for bytes above 127
                           // in file names.
                           for (char c : info.param.file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
