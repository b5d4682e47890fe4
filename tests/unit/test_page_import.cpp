// Pages of another document as form XObjects: where a page lands on another page as
// shown (rotation, fit, alignment, margin), and what copying a page brings along.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/ksExceptions.h"
#include "content/ksPageImport.h"
#include "ksObjText.h"

using ksfixture::MemoryDoc;
using ksfixture::OneLineText;
using testing::HasSubstr;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

struct Point {
  double x, y;
};

Point Apply(const TksAffine& m, Point p) { return {m.A * p.x + m.C * p.y + m.E, m.B * p.x + m.D * p.y + m.F}; }

void ExpectNear(Point got, Point want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-9) << what;
  EXPECT_NEAR(got.y, want.y, 1e-9) << what;
}

}  // namespace

// ---- the page as shown ----

TEST(ShownPage, EachQuarterTurnPutsTheTopLeftCornerWhereViewersShowIt) {
  // A box 100 wide and 200 high, off the origin; its top left corner (10, 220).
  const TksPageRect box{10, 20, 110, 220};
  struct Case {
    int32_t rotation;
    Point topLeft, bottomLeft;  // where the two corners appear, from the lower left as shown
  } cases[] = {
      {0, {0, 200}, {0, 0}},
      {90, {200, 100}, {0, 100}},    // turned clockwise: the top edge is now on the right
      {180, {100, 0}, {100, 200}},
      {270, {0, 0}, {200, 0}},       // turned anticlockwise: the top edge is on the left
      {-90, {0, 0}, {200, 0}},       // as 270
      {450, {200, 100}, {0, 100}},   // as 90
      {45, {0, 200}, {0, 0}},        // no quarter turn: readers show the page upright
  };
  for (const Case& c : cases) {
    const TksAffine m = ShownPageMap(box, c.rotation);
    ExpectNear(Apply(m, {10, 220}), c.topLeft, "top left, rotation " + std::to_string(c.rotation));
    ExpectNear(Apply(m, {10, 20}), c.bottomLeft, "bottom left, rotation " + std::to_string(c.rotation));
    ExpectNear(Apply(m.Then(m.Inverse()), {37, 51}), {37, 51}, "inverse");
  }
}

// ---- fit, alignment, margin ----

TEST(PlaceShownBox, FitsAlignsAndKeepsTheMargin) {
  struct Case {
    const char* what;
    double w, h;
    TksPageFit fit;
    double margin;
    uint8_t halign, valign;
    double x, y;
    TksAffine want;  // on a page 400 wide and 200 high
  } cases[] = {
      {"contain, centred: the height decides", 100, 100, pfContain, 0, 1, 1, 0, 0, {2, 0, 0, 2, 100, 0}},
      {"contain, left top", 100, 100, pfContain, 0, 0, 0, 0, 0, {2, 0, 0, 2, 0, 0}},
      {"contain, right", 100, 100, pfContain, 0, 2, 1, 0, 0, {2, 0, 0, 2, 200, 0}},
      {"cover: the width decides, overhanging", 100, 100, pfCover, 0, 1, 1, 0, 0, {4, 0, 0, 4, 0, -100}},
      {"stretch: each axis", 100, 100, pfStretch, 0, 1, 1, 0, 0, {4, 0, 0, 2, 0, 0}},
      {"none: own size, top left", 100, 50, pfNone, 0, 0, 0, 0, 0, {1, 0, 0, 1, 0, 150}},
      {"none: bottom right", 100, 50, pfNone, 0, 2, 2, 0, 0, {1, 0, 0, 1, 300, 0}},
      {"none at x, y from the top left", 100, 50, pfNone, 0, 3, 3, 30, 40, {1, 0, 0, 1, 30, 110}},
      {"margin: inside it", 100, 100, pfContain, 20, 0, 0, 0, 0, {1.6, 0, 0, 1.6, 20, 20}},
      {"margin at the bottom right", 100, 50, pfNone, 10, 2, 2, 0, 0, {1, 0, 0, 1, 290, 10}},
      {"margin, centred", 100, 100, pfContain, 50, 1, 1, 0, 0, {1, 0, 0, 1, 150, 50}},
      {"stretch within the margin", 100, 100, pfStretch, 10, 1, 1, 0, 0, {3.8, 0, 0, 1.8, 10, 10}},
  };
  for (const Case& c : cases) {
    const TksAffine m = PlaceShownBox(c.w, c.h, 400, 200, c.fit, c.margin, c.halign, c.valign, c.x, c.y);
    EXPECT_NEAR(m.A, c.want.A, 1e-9) << c.what;
    EXPECT_NEAR(m.B, c.want.B, 1e-9) << c.what;
    EXPECT_NEAR(m.C, c.want.C, 1e-9) << c.what;
    EXPECT_NEAR(m.D, c.want.D, 1e-9) << c.what;
    EXPECT_NEAR(m.E, c.want.E, 1e-9) << c.what;
    EXPECT_NEAR(m.F, c.want.F, 1e-9) << c.what;
  }
}

TEST(PlaceShownBox, RefusesNoRoomAndNoArea) {
  EXPECT_THAT([] { PlaceShownBox(100, 100, 400, 200, pfContain, 100, 1, 1, 0, 0); },
              ThrowsMessage<EInvalidValueError>(StrEq("A margin of 100 points leaves no room on the page")));
  EXPECT_THAT([] { PlaceShownBox(100, 100, 400, 200, pfContain, -1, 1, 1, 0, 0); },
              ThrowsMessage<EInvalidValueError>(StrEq("A margin of -1 points leaves no room on the page")));
  EXPECT_THAT([] { PlaceShownBox(0, 100, 400, 200, pfContain, 0, 1, 1, 0, 0); },
              ThrowsMessage<EInvalidValueError>(StrEq("A page to draw or to draw on has no area")));
  EXPECT_THAT([] { PlaceShownBox(100, 100, 400, 0, pfNone, 0, 1, 1, 0, 0); },
              ThrowsMessage<EInvalidValueError>(StrEq("A page to draw or to draw on has no area")));
}

// ---- copying ----

namespace {

// A source of two pages sharing a font whose descriptor refers back to it (a loop), a
// page reference among the resources (/P) and a reference to nothing; the first page's
// content is two streams.
struct Source : MemoryDoc {
  Source() {
    Put(1, "<< /Type /Catalog /Pages 2 0 R >>");
    Put(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    Put(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /CropBox [10 10 190 90] "
           "/Resources << /Font << /F1 5 0 R >> /XObject << /Im 7 0 R >> /P 3 0 R /Gone 99 0 R >> "
           "/Contents [8 0 R 9 0 R] /Annots [10 0 R] /Group << /S /Transparency >> >>");
    Put(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources 11 0 R /Contents 12 0 R >>");
    Put(5, "<< /Type /Font /Subtype /TrueType /BaseFont /X /FontDescriptor 6 0 R >>");
    Put(6, "<< /Type /FontDescriptor /FontName /X /Back 5 0 R >>");
    ksfixture::PutStream(doc, 7, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                 "/ColorSpace /DeviceGray /Length 1 >>", "A");
    ksfixture::PutStream(doc, 8, "<< /Length 5 >>", "q 1 g");
    ksfixture::PutStream(doc, 9, "<< /Length 1 >>", "Q");
    Put(10, "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>");
    Put(11, "<< /Font << /F1 5 0 R >> >>");
    ksfixture::PutStream(doc, 12, "<< /Length 3 /Filter /FlateDecode >>", "xyz");
    doc.Pages = {Get(3), Get(4)};
  }
};

struct Target : MemoryDoc {
  Target() { Put(1, "<< /Type /Catalog >>"); }
};

}  // namespace

TEST(PageImporter, CopiesAPageOnceWithWhatItReachesAndNothingOfOtherPages) {
  Source source;
  Target target;
  TksPageImporter importer(target.doc, source.doc);
  TksPDFIndirectObject* form = importer.Form(1);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(importer.Form(1), form);  // made once
  const auto* stream = AsStream(form->Value.get());
  ASSERT_NE(stream, nullptr);
  const std::string dict = OneLineText(stream->Dict.get());
  EXPECT_THAT(dict, HasSubstr("/Subtype /Form"));
  EXPECT_THAT(dict, HasSubstr("/BBox [ 10 10 190 90 ]"));  // the visible box
  EXPECT_THAT(dict, HasSubstr("/Group << /S /Transparency >>"));
  EXPECT_THAT(dict, HasSubstr("/P null"));     // a page is never copied
  EXPECT_THAT(dict, HasSubstr("/Gone null"));  // nor what is not there
  EXPECT_THAT(dict, testing::Not(HasSubstr("/Annots")));
  // Two streams are one content: joined, each on its own line.
  EXPECT_EQ(stream->Data->ToString(), "q 1 g\nQ\n");
  EXPECT_GT(form->UseCount, 0);
  // Font, descriptor (its loop back to the font closed) and image: three copies.
  EXPECT_EQ(importer.CopiedObjects(), 4u);

  // The second page shares the font: only its resource dictionary is new, and its one
  // stream keeps its bytes and filter.
  TksPDFIndirectObject* second = importer.Form(2);
  EXPECT_EQ(importer.CopiedObjects(), 6u);
  const auto* secondStream = AsStream(second->Value.get());
  EXPECT_EQ(secondStream->Data->ToString(), "xyz");
  EXPECT_THAT(OneLineText(secondStream->Dict.get()), HasSubstr("/Filter /FlateDecode"));
  // Every copy is the target's, marked to be written, and refers only to the target's.
  int copies = 0;
  for (int32_t n = 2; n < 40; ++n)
    if (TksPDFIndirectObject* o = target.doc.Store->Find(target.doc.DocumentID, n, 0)) {
      ++copies;
      EXPECT_GT(o->UseCount, 0) << n;
    }
  EXPECT_EQ(copies, 6);
  const auto* fonts = AsDict(AsDict(stream->Dict->Lookup("/Resources"))->Lookup("/Font"));
  const auto* fontRef = AsRef(fonts->Lookup("/F1"));
  ASSERT_NE(fontRef, nullptr);
  EXPECT_EQ(fontRef->DocumentID, target.doc.DocumentID);
  const auto* copiedFont = AsDict(target.doc.Store->Find(target.doc.DocumentID, fontRef->ObjectNumber, 0)->Value.get());
  ASSERT_NE(copiedFont, nullptr);
  EXPECT_EQ(AsRef(copiedFont->Lookup("/FontDescriptor"))->DocumentID, target.doc.DocumentID);
}
