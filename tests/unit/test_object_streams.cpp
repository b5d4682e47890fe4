// Saves that pack objects into object streams (with a cross-reference stream), share
// identical objects, or make the /ID from the bytes: each output is read again by the
// engine's own loader, and the refusals carry their messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nettle/md5.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "document/ksCstPDFDoc.h"
#include "ksFixture.h"

namespace fs = std::filesystem;
using ksfixture::PdfBuilder;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Two pages drawing the same picture (a copy each), each with a text of its own; a form
// XObject, many small dictionaries, strings that an encrypted save must keep.
std::string Source(const std::string& header = "%PDF-1.5") {
  PdfBuilder b(header);
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
      .Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
                 "/Resources << /XObject << /Im 7 0 R >> >> /Extra 9 0 R >>")
      .Object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R "
                 "/Resources << /XObject << /Im 8 0 R >> >> /Extra 10 0 R >>")
      .Stream(5, "", "q 100 0 0 100 0 0 cm /Im Do Q")
      .Stream(6, "", "q 100 0 0 100 0 0 cm /Im Do Q")
      .Stream(7, "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
              "\x10\xF0")
      .Stream(8, "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
              "\x10\xF0")
      .Object(9, "<< /Note (Secret words of page one) /List 11 0 R >>")
      .Object(10, "<< /Note (Secret words of page two) /List 11 0 R >>");
  std::string list = "[";
  for (int i = 0; i < 250; ++i) list += " " + std::to_string(12 + i) + " 0 R";
  b.Object(11, list + " ]");
  for (int i = 0; i < 250; ++i) b.Object(12 + i, "<< /Item " + std::to_string(i) + " /Label (item " + std::to_string(i) + ") >>");
  return b.Build("/Root 1 0 R");
}

class ObjectStreamSave : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pw-objstm-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // doc loaded from the source text.
  void Load(TksCustomPDFDocument& doc, const std::string& text) {
    const std::string source = Path("source.pdf");
    std::ofstream(source, std::ios::binary) << text;
    doc.ShowSetupDialog = false;
    ASSERT_TRUE(doc.LoadFromFile(source));
  }
  std::string Save(TksCustomPDFDocument& doc, const std::string& name = "out.pdf") {
    doc.SaveToFile(Path(name), 2);
    return ksfixture::ReadFile(Path(name));
  }
  // The saved file opened by the engine, with password when it is encrypted.
  void Reopen(TksCustomPDFDocument& doc, const std::string& name, const std::u16string& password = u"") {
    doc.ShowSetupDialog = false;
    doc.OnPassword = [password](TksCustomPDFDocument*, std::u16string& given, bool& cont, int tries) {
      given = password;
      cont = tries == 0;
    };
    ASSERT_TRUE(doc.LoadFromFile(Path(name)));
    ASSERT_TRUE(doc.IsOpened());
  }
  // The texts of every /Note and /Label string the reopened document holds, in order of
  // the values found.
  static std::vector<std::string> Texts(const TksCustomPDFDocument& doc) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < doc.Store->Count(); ++i)
      if (const auto* dict = AsDict(doc.Store->Items(i)->Value.get()))
        for (const char* key : {"/Note", "/Label"})
          if (const auto* s = AsString(dict->Lookup(key))) texts.push_back(s->Bytes());
    std::sort(texts.begin(), texts.end());
    return texts;
  }

  std::string dir_;
};

TEST_F(ObjectStreamSave, GeneratePacksEveryObjectButStreamsAndReadsBack) {
  TksCustomPDFDocument doc;
  Load(doc, Source());
  const std::vector<std::string> before = Texts(doc);
  ASSERT_EQ(before.size(), 252u);
  doc.ObjectStreams = osGenerate;
  const std::string file = Save(doc);

  // 258 objects besides the four streams (catalog, information, page tree node, two
  // pages, two dictionaries, the list, 250 items): three object streams of up to 100.
  EXPECT_EQ(Occurrences(file, "/Type /ObjStm"), 3u);
  EXPECT_EQ(Occurrences(file, "/N 100\r\n"), 2u);
  EXPECT_EQ(Occurrences(file, " 0 obj\r\n"), 4u + 3u + 1u);  // streams, object streams, cross-reference stream
  EXPECT_EQ(file.find("\r\nxref\r\n"), std::string::npos);
  EXPECT_NE(file.find("/Type /XRef\r\n"), std::string::npos);
  EXPECT_NE(file.find("/DecodeParms << /Columns "), std::string::npos);
  EXPECT_NE(file.find(" /Predictor 12 >>"), std::string::npos);

  TksCustomPDFDocument again;
  Reopen(again, "out.pdf");
  EXPECT_EQ(again.XRefKind, xkStream);
  EXPECT_EQ(again.Pages.size(), 2u);
  EXPECT_EQ(Texts(again), before);
}

TEST_F(ObjectStreamSave, ObjectStreamsNeedVersionOnePointFive) {
  const struct {
    TksPDFVersion version;
    const char* message;
  } cases[] = {
      {pvPDF10, "Object streams need PDF 1.5 or later; the output is PDF 1.0"},
      {pvPDF14, "Object streams need PDF 1.5 or later; the output is PDF 1.4"},
  };
  for (const auto& c : cases) {
    TksCustomPDFDocument doc;
    Load(doc, Source());
    doc.ObjectStreams = osGenerate;
    doc.PDFVersion = c.version;
    EXPECT_THAT([&] { doc.SaveToFile(Path("refused.pdf"), 2); }, ThrowsMessage<ESaveError>(StrEq(c.message)));
    EXPECT_FALSE(fs::exists(Path("refused.pdf")));
  }
  // Preserving the groups of a source that has none writes the classic table at any version.
  TksCustomPDFDocument doc;
  Load(doc, Source("%PDF-1.4"));
  doc.ObjectStreams = osPreserve;
  const std::string file = Save(doc);
  EXPECT_NE(file.find("\r\nxref\r\n0 "), std::string::npos);
  EXPECT_EQ(file.find("/ObjStm"), std::string::npos);
}

// The object streams are encrypted as streams and the strings inside them are not
// encrypted again: the texts come back as they were, and none is in the file in clear.
TEST_F(ObjectStreamSave, EncryptedOutputKeepsItsStrings) {
  for (TksPDFEncryptionLevel level : {el40bit, el128bit, elAES128, elAES256}) {
    SCOPED_TRACE(level);
    TksCustomPDFDocument doc;
    Load(doc, Source());
    const std::vector<std::string> before = Texts(doc);
    doc.ObjectStreams = osGenerate;
    doc.Encryption().SetEnabled(true);
    doc.Encryption().SetLevel(level);
    doc.Encryption().SetUserPassword("user");
    doc.Encryption().SetOwnerPassword("owner");
    const std::string file = Save(doc);
    EXPECT_EQ(file.find("Secret words"), std::string::npos);
    EXPECT_NE(file.find("/Encrypt "), std::string::npos);

    TksCustomPDFDocument again;
    Reopen(again, "out.pdf", u"user");
    EXPECT_EQ(Texts(again), before);
  }
}

// Groups of the source are kept: objects packed together stay together, objects framed
// alone stay framed.
TEST_F(ObjectStreamSave, PreserveKeepsTheSourcesGroups) {
  PdfBuilder b("%PDF-1.5");
  const ksfixture::ObjStm packed = ksfixture::MakeObjStm({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                           {5, "<< /Note (in the stream) >>"},
                                                           {6, "[ 1 2 3 ]"}});
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /A 5 0 R /B 6 0 R /C 7 0 R >>")
      .Stream(4, "", "0 0 1 rg 0 0 10 10 re f")
      .Stream(8, packed.dictEntries, packed.data)
      .Object(7, "<< /Note (framed) >>");
  const std::map<int, size_t> at = b.Offsets();
  std::vector<std::array<uint64_t, 3>> rows = {{0, 0, 65535}};
  for (int n = 1; n <= 8; ++n) {
    if (n == 1 || n == 5 || n == 6)
      rows.push_back({2, 8, n == 1 ? 0u : n == 5 ? 1u : 2u});
    else
      rows.push_back({1, at.at(n), 0});
  }
  b.Stream(9, "/Type /XRef /Size 9 /W [1 4 2] /Root 1 0 R", ksfixture::XRefStreamRows(rows, {1, 4, 2}));
  TksCustomPDFDocument doc;
  Load(doc, b.Finish(9));
  doc.ObjectStreams = osPreserve;
  const std::string file = Save(doc);
  // One object stream: the catalog's group, which also takes the information and the
  // page tree node the save builds, and the two objects packed with the catalog.
  EXPECT_EQ(Occurrences(file, "/Type /ObjStm"), 1u);
  EXPECT_NE(file.find("/N 5\r\n"), std::string::npos);
  EXPECT_NE(file.find("(framed)"), std::string::npos);
  EXPECT_EQ(file.find("(in the stream)"), std::string::npos);
  TksCustomPDFDocument again;
  Reopen(again, "out.pdf");
  EXPECT_EQ(again.Pages.size(), 1u);
}

TEST_F(ObjectStreamSave, DuplicatesAreWrittenOnceAndPagesStayApart) {
  TksCustomPDFDocument doc;
  Load(doc, Source());
  doc.DeduplicateObjects = true;
  const std::string file = Save(doc);
  // The picture, and the content stream both pages draw with, are written once each.
  EXPECT_EQ(Occurrences(file, "/Subtype /Image"), 1u);
  EXPECT_EQ(Occurrences(file, "/Im Do Q"), 1u);
  TksCustomPDFDocument again;
  Reopen(again, "out.pdf");
  ASSERT_EQ(again.Pages.size(), 2u);
  EXPECT_NE(again.Pages[0], again.Pages[1]);
  const auto* first = AsDict(again.Pages[0]->Value.get());
  const auto* second = AsDict(again.Pages[1]->Value.get());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(AsRef(first->Lookup("/Contents"))->ObjectNumber, AsRef(second->Lookup("/Contents"))->ObjectNumber);
  EXPECT_NE(AsRef(first->Lookup("/Extra"))->ObjectNumber, AsRef(second->Lookup("/Extra"))->ObjectNumber);
  EXPECT_EQ(Texts(again).size(), 252u);
}

// Copies that refer to copies are found in later rounds: two font dictionaries, each
// with its own copy of the same program, become one.
TEST_F(ObjectStreamSave, CopiesOfCopiesAreFoundToo) {
  PdfBuilder b("%PDF-1.5");
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                 "/Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> >>")
      .Object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor 6 0 R >>")
      .Object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor 7 0 R >>")
      .Object(6, "<< /Type /FontDescriptor /FontName /X /FontFile 8 0 R >>")
      .Object(7, "<< /Type /FontDescriptor /FontName /X /FontFile 9 0 R >>")
      .Stream(8, "/Length1 4", "prog")
      .Stream(9, "/Length1 4", "prog");
  TksCustomPDFDocument doc;
  Load(doc, b.Build("/Root 1 0 R"));
  doc.DeduplicateObjects = true;
  doc.ObjectStreams = osGenerate;
  const std::string file = Save(doc);
  TksCustomPDFDocument again;
  Reopen(again, "out.pdf");
  const auto* page = AsDict(again.Pages.at(0)->Value.get());
  const auto* fonts = AsDict(AsDict(page->Lookup("/Resources"))->Lookup("/Font"));
  ASSERT_TRUE(fonts);
  EXPECT_EQ(AsRef(fonts->Lookup("/F1"))->ObjectNumber, AsRef(fonts->Lookup("/F2"))->ObjectNumber);
  // Catalog, information, page tree node, page, font, descriptor, program, one object
  // stream and the cross-reference stream.
  EXPECT_NE(file.find("/Size 10\r\n"), std::string::npos);
}

std::string Md5Hex(std::string_view bytes) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t out[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof out, out);
  return BytesToHexDigits(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

TEST_F(ObjectStreamSave, DeterministicIDIsTheDigestOfWhatPrecedesIt) {
  for (TksObjectStreamMode mode : {osDisable, osGenerate}) {
    SCOPED_TRACE(mode);
    TksCustomPDFDocument doc;
    Load(doc, Source());
    doc.DeterministicID = true;
    doc.ObjectStreams = mode;
    const std::string file = Save(doc, "a.pdf");
    EXPECT_EQ(Save(doc, "b.pdf"), file);
    // Up to the trailer, or to the cross-reference stream's object.
    const size_t end = mode == osDisable ? file.rfind("trailer\r\n")
                                         : file.rfind("\r\n", file.rfind(" 0 obj\r\n<<\r\n/Type /XRef")) + 2;
    ASSERT_NE(end, std::string::npos);
    const std::string digest = Md5Hex(std::string_view(file).substr(0, end));
    EXPECT_NE(file.find("/ID [ <" + digest + "> <" + digest + "> ]\r\n"), std::string::npos) << digest;
  }
  // A source's identifier stays the first element.
  TksCustomPDFDocument doc;
  Load(doc, Source());
  auto id = std::make_unique<TksPDFArrayObject>();
  id->Add(std::make_unique<TksPDFStringObject>("<0A1B2C>", true));
  id->Add(std::make_unique<TksPDFStringObject>("<0A1B2C>", true));
  doc.Trailer.IDArray = std::move(id);
  doc.DeterministicID = true;
  const std::string file = Save(doc);
  EXPECT_NE(file.find("/ID [ <0A1B2C> <" + Md5Hex(std::string_view(file).substr(0, file.rfind("trailer\r\n"))) + "> ]"),
            std::string::npos);
}

TEST_F(ObjectStreamSave, DeterministicIDRefusesEncryption) {
  TksCustomPDFDocument doc;
  Load(doc, Source());
  doc.DeterministicID = true;
  doc.Encryption().SetEnabled(true);
  doc.Encryption().SetOwnerPassword("owner");
  EXPECT_THAT([&] { doc.SaveToFile(Path("refused.pdf"), 2); },
              ThrowsMessage<ESaveError>(StrEq("A deterministic /ID cannot go with encryption: the keys are made from an "
                                              "identifier chosen before anything is written")));
  EXPECT_FALSE(fs::exists(Path("refused.pdf")));
}

}  // namespace
