// The document's page operations: page ranges, units, rotation and boxes, transitions,
// resources and their names, and collecting the objects one page needs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/ksPDFResStrs.h"
#include "document/ksCstPDFDoc.h"
#include "ksObjText.h"

using ksfixture::MemoryDoc;
using ksfixture::OneLineText;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::StrEq;
using testing::ThrowsMessage;

namespace {

// A document of the given page dictionaries (objects 3, 4, ...), in page order.
struct PagesDoc : MemoryDoc {
  explicit PagesDoc(const std::vector<std::string>& pages) {
    for (size_t i = 0; i < pages.size(); ++i) {
      Put(static_cast<int32_t>(3 + i), pages[i]);
      doc.Pages.push_back(Get(static_cast<int32_t>(3 + i)));
    }
  }
  // Page numbers here are 1-based, as in the document's own calls: page n is doc.Pages[n - 1],
  // shown as one line of text. Page 0 or one past the end throws std::out_of_range from at(), not
  // the document's page error.
  std::string Page(int32_t pageNo) { return OneLineText(doc.Pages.at(static_cast<size_t>(pageNo - 1))->Value.get()); }
  // Assumes the page's value is a dictionary; AsDict's result is dereferenced without a check.
  TksPDFDictObject& PageDict(int32_t pageNo) { return *AsDict(doc.Pages.at(static_cast<size_t>(pageNo - 1))->Value.get()); }
};

// Five identical letter-size pages, objects 3 to 7, for tests that change some pages and compare
// the rest to the untouched text.
PagesDoc FivePages() { return PagesDoc(std::vector<std::string>(5, "<< /Type /Page /MediaBox [0 0 612 792] >>")); }

}  // namespace

// ---- page ranges ----

TEST(PageRange, ParsesInTheOrderWritten) {
  struct Case {
    std::string text;
    std::vector<int32_t> pages;
  } cases[] = {
      {"", {1, 2, 3, 4, 5}},
      {"-3", {1, 2, 3}},
      {"4-", {4, 5}},
      {"2 - 4", {2, 1, 2, 3, 4, 5, 4}},  // blanks separate: "2", "-", "4"
      {"\"2 - 4\"", {2, 3, 4}},          // quotes group
      {"5,1-3,3", {5, 1, 2, 3, 3}},
      {" 1 , 3 ", {1, 3}},
      {"3-3", {3}},
      {"-", {1, 2, 3, 4, 5}},
      {"+2", {2}},
      // Pages counted from the end, and every other entry of the list.
      {"z", {5}},
      {"r1", {5}},
      {"r5", {1}},
      {"r2-z", {4, 5}},
      {"2-r2", {2, 3, 4}},
      {"z-", {5}},
      {"-r4", {1, 2}},
      {"1-z:even", {2, 4}},
      {"1-z:odd", {1, 3, 5}},
      {":even", {2, 4}},                 // the whole document
      {"2-5:odd", {2, 4}},               // by position in the list, not by page number
      {"5,1-3 :odd", {5, 2}},
      {"z,1:even", {1}},
      {"3:even", {}},
  };
  // ElementsAreArray checks order and repeats, so "5,1-3,3" must give 5 first and 3 twice; with a
  // page count of 5, the empty text means every page.
  for (const Case& c : cases) EXPECT_THAT(TksCustomPDFDocument::ParsePageRange(c.text, 5), ElementsAreArray(c.pages)) << c.text;
}

// The message quotes the single item when its numbers are out of range or reversed ("1,4-9" names
// "4-9"), but the whole text when an item does not parse at all ("1,a").
TEST(PageRange, RefusesWithTheItemOrTheWholeText) {
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {"0", "Invalid page number (0)"},
      {"6", "Invalid page number (6)"},
      {"1,6", "Invalid page number (6)"},
      {"3-2", "Invalid page range (3-2)"},      // reversed: the item
      {"1,4-9", "Invalid page range (4-9)"},    // past the end: the item
      {"0-2", "Invalid page range (0-2)"},
      {"1-2147483647", "Invalid page range (1-2147483647)"},
      {"a", "Invalid page range (a)"},          // no number: the whole text
      {"1,a", "Invalid page range (1,a)"},
      {"2-x", "Invalid page range (2-x)"},
      {"1-2-3", "Invalid page range (1-2-3)"},
      {"1-99999999999", "Invalid page range (1-99999999999)"},
      {"1,,3", "Invalid page range (1,,3)"},   // an empty item is no number
      {"1,", "Invalid page range (1,)"},
      {"r6", "Invalid page range (r6)"},        // before the first page
      {"r0", "Invalid page range (r0)"},
      {"1,r9-z", "Invalid page range (r9-z)"},
      {"z-1", "Invalid page range (z-1)"},      // reversed
      {"r", "Invalid page range (r)"},
      {"r-1", "Invalid page range (r-1)"},
      {"Z", "Invalid page range (Z)"},
      {"1-z:all", "Invalid page range (1-z:all)"},
      {"1-z:odd:even", "Invalid page range (1-z:odd)"},
      {"6:odd", "Invalid page number (6)"},
  };
  // Every case must throw EInvalidPageError with exactly this message; the lambda takes c by
  // reference inside the loop.
  for (const Case& c : cases)
    EXPECT_THAT([&] { TksCustomPDFDocument::ParsePageRange(c.text, 5); },
                ThrowsMessage<EInvalidPageError>(StrEq(c.message)))
        << c.text;
  // With no pages, the empty text still stands for the range from 1 to the count, 1-0, and is
  // refused as reversed.
  EXPECT_THAT([] { TksCustomPDFDocument::ParsePageRange("", 0); },
              ThrowsMessage<EInvalidPageError>(StrEq("Invalid page range (1-0)")));
}

// A document of 2 pages allows at most 64 × 2 = 128 entries in the parsed list, repeats included.
TEST(PageRange, ListIsCappedAtSixtyFourTimesThePages) {
  std::string text = "1-2";
  // Sixty-four items of "1-2", each giving two pages: exactly the cap.
  for (int i = 1; i < 64; ++i) text += ",1-2";
  EXPECT_EQ(TksCustomPDFDocument::ParsePageRange(text, 2).size(), 128u);
  // One page more is refused, and the message names the item that crossed the cap, not the whole
  // text.
  EXPECT_THAT([&] { TksCustomPDFDocument::ParsePageRange(text + ",2", 2); },
              ThrowsMessage<EInvalidPageError>(StrEq("Invalid page range (2)")));
  // Even a one-page range is refused once the list is full.
  EXPECT_THAT([&] { TksCustomPDFDocument::ParsePageRange(text + ",1-1", 2); },
              ThrowsMessage<EInvalidPageError>(StrEq("Invalid page range (1-1)")));
}

// ---- units ----

TEST(PageUnits, ConvertByTheTable) {
  struct Case {
    TksMeasurementUnit unit;
    double value, points;
  } cases[] = {
      {muPixels, 96, 72},  // 96 pixels per inch
      {muPoints, 12.5, 12.5},
      {muInches, 2, 144},
      {muMM, 10, 28.3464},  // the constant 2.83464, not 72 / 25.4
      {muTwips, 20, 1},
  };
  // Each unit is checked both ways: value to points and back. For millimetres, 10 × 2.83464 =
  // 28.3464, and 28.3464 converts back to 10.
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(TksCustomPDFDocument::ToPoints(c.unit, c.value), c.points) << c.unit;
    EXPECT_DOUBLE_EQ(TksCustomPDFDocument::FromPoints(c.unit, c.points), c.value) << c.unit;
  }
}

// ---- rotation and boxes ----

TEST(PageRotation, ReadsRotateOrZero) {
  // Six pages, objects 3 to 8. A missing /Rotate reads as 0, a reference is followed, -90 stays
  // negative, the real 180.0 reads as 180, and a name reads as 0.
  PagesDoc d({"<< /Type /Page >>", "<< /Type /Page /Rotate 90 >>", "<< /Type /Page /Rotate 10 0 R >>",
              "<< /Type /Page /Rotate -90 >>", "<< /Type /Page /Rotate 180.0 >>", "<< /Type /Page /Rotate /East >>"});
  // Object 10 is the target of page 3's /Rotate reference; it lies past the six page objects.
  d.Put(10, "270");
  std::vector<int32_t> rotations;
  for (int32_t page = 1; page <= d.doc.PageCount(); ++page) rotations.push_back(d.doc.PageRotation(page));
  EXPECT_THAT(rotations, ElementsAre(0, 90, 270, -90, 180, 0));
  // Page numbers are 1-based, so 0, -1 and 7 (one past six pages) are refused, each quoted in the
  // message.
  for (int32_t bad : {0, 7, -1})
    EXPECT_THAT([&] { d.doc.PageRotation(bad); },
                ThrowsMessage<EInvalidPageError>(StrEq("Invalid page number (" + std::to_string(bad) + ")")));
}

// The visible box is the crop box clipped to the media box, with corners put in order. A crop box
// wholly outside the media box, or null, gives way to the media box. With no usable media box, a
// letter-size box is assumed and a warning is given.
TEST(PageBox, VisibleBoxOfEachKindOfPage) {
  const TksPageRect letter{0, 0, 612, 792};
  const std::string noMediaBox = "Page 1 has no /MediaBox; it is taken as 612 x 792 points";
  struct Case {
    const char* name;
    std::string page;
    std::optional<TksPageRect> box;  // none: refused
    // Only whether warnings are expected is compared, and that each warning is the one message;
    // their count is not checked.
    std::vector<std::string> warnings;
  } cases[] = {
      {"media box", "/MediaBox [0 0 612 792]", letter, {}},
      {"crop box wins", "/MediaBox [0 0 612 792] /CropBox [0 0 300 400]", TksPageRect{0, 0, 300, 400}, {}},
      {"reals", "/MediaBox [0.5 1.25 595.5 842]", TksPageRect{0.5, 1.25, 595.5, 842}, {}},
      {"corners reversed", "/MediaBox [612 792 0 0]", letter, {}},
      {"mixed corners", "/MediaBox [612 0 0 792]", letter, {}},
      {"box held by reference", "/MediaBox 11 0 R", letter, {}},
      {"number held by reference", "/MediaBox [0 0 10 0 R 792]", letter, {}},
      {"64-bit integers", "/MediaBox [0 0 3000000000 792]", TksPageRect{0, 0, 3e9, 792}, {}},
      {"crop box clipped", "/MediaBox [0 0 612 792] /CropBox [-10 -20 700 400]", TksPageRect{0, 0, 612, 400}, {}},
      {"crop box beside the media box", "/MediaBox [0 0 612 792] /CropBox [700 800 900 900]", letter, {}},
      {"null crop box", "/MediaBox [0 0 612 792] /CropBox null", letter, {}},
      {"no box at all", "", letter, {noMediaBox}},
      {"media box leads nowhere", "/MediaBox 99 0 R", letter, {noMediaBox}},
      {"crop box alone", "/CropBox [0 0 100 100]", TksPageRect{0, 0, 100, 100}, {noMediaBox}},
      {"short", "/MediaBox [0 0 612]", std::nullopt, {}},
      {"five numbers", "/MediaBox [0 0 612 792 1]", std::nullopt, {}},
      {"a name inside", "/MediaBox [0 0 /W 792]", std::nullopt, {}},
      {"no array", "/MediaBox 612", std::nullopt, {}},
      {"bad crop box", "/MediaBox [0 0 612 792] /CropBox [0 0 (x) 5]", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    // A fresh one-page document per case, so warnings and objects do not carry over between cases.
    PagesDoc d({"<< /Type /Page " + c.page + " >>"});
    // Object 11 serves "box held by reference" and object 10 the single number held by reference;
    // both lie clear of the page object 3.
    d.Put(10, "612");
    d.Put(11, "[0 0 612 792]");
    // A malformed media box or crop box (wrong count, a name or string inside, no array) throws a
    // generic unexpected-object error. A crop box of the wrong kind is refused, not skipped as
    // null is.
    if (!c.box) {
      EXPECT_THAT([&] { d.doc.GetPageBox(1, muPoints); },
                  ThrowsMessage<EUnexpectedObjectError>(StrEq("Unexpected PDF object encountered")))
          << c.name;
      continue;
    }
    EXPECT_EQ(d.doc.GetPageBox(1, muPoints), *c.box) << c.name;
    // The size is the box's width and height. For "crop box clipped" that is 612 - 0 by 400 - 0.
    const auto [width, height] = d.doc.GetPageSize(1, muPoints);
    EXPECT_DOUBLE_EQ(width, c.box->x2 - c.box->x1) << c.name;
    EXPECT_DOUBLE_EQ(height, c.box->y2 - c.box->y1) << c.name;
    EXPECT_THAT(d.warnings, testing::Each(StrEq(noMediaBox))) << c.name;
    EXPECT_EQ(d.warnings.empty(), c.warnings.empty()) << c.name;
  }
}

TEST(PageBox, SizesAndBoxesInTheUnitAsked) {
  // The crop box, 300 × 400 points, decides the size in every unit.
  PagesDoc d({"<< /Type /Page /MediaBox [0 0 612 792] /CropBox [0 0 300 400] >>"});
  auto [w, h] = d.doc.GetPageSize(1, muInches);
  EXPECT_DOUBLE_EQ(w, 300.0 / 72);
  EXPECT_DOUBLE_EQ(h, 400.0 / 72);
  // Pixels are 96 per inch: 300 × 96 / 72 = 400 wide, and 400 × 96 / 72 ≈ 533.33 high.
  std::tie(w, h) = d.doc.GetPageSize(1, muPixels);
  EXPECT_DOUBLE_EQ(w, 400);
  EXPECT_DOUBLE_EQ(h, 400.0 * 96 / 72);
  // Twips are 20 per point, and every corner is scaled: 300 becomes 6000 and 400 becomes 8000.
  EXPECT_EQ(d.doc.GetPageBox(1, muTwips), (TksPageRect{0, 0, 6000, 8000}));
  // The document has a single page, so page 2 raises the page error.
  EXPECT_THAT([&] { d.doc.GetPageSize(2, muPoints); }, ThrowsMessage<EInvalidPageError>(StrEq("Invalid page number (2)")));
}

// ---- transitions ----

TEST(PageTransition, DictionaryOfEveryEffect) {
  // Indexed by effect number 0 to 16: the entries that follow /D for each effect.
  const char* expected[] = {
      "/S /R",
      "/S /Split /Dm /H /M /I",
      "/S /Split /Dm /H /M /O",
      "/S /Split /Dm /V /M /I",
      "/S /Split /Dm /V /M /O",
      "/S /Blinds /Dm /H",
      "/S /Blinds /Dm /V",
      "/S /Box /M /I",
      "/S /Box /M /O",
      "/S /Wipe /Di 0",
      "/S /Wipe /Di 90",
      "/S /Wipe /Di 180",
      "/S /Wipe /Di 270",
      "/S /Dissolve",
      "/S /Glitter /Di 0",
      "/S /Glitter /Di 270",
      "/S /Glitter /Di 315",
  };
  // Each dictionary starts with /Type /Trans and /D, the duration as a real written with ten
  // decimals (1.5 becomes 1.5000000000), then the effect's /S and its options.
  for (int effect = 0; effect <= 16; ++effect)
    EXPECT_EQ(OneLineText(TksCustomPDFDocument::CreateTransitionDict(static_cast<uint8_t>(effect), 1.5f).get()),
              std::string("<< /Type /Trans /D 1.5000000000 ") + expected[effect] + " >>")
        << effect;
  // Beyond the table: the first effect.
  for (int effect : {17, 255})
    EXPECT_EQ(OneLineText(TksCustomPDFDocument::CreateTransitionDict(static_cast<uint8_t>(effect), 1).get()),
              "<< /Type /Trans /D 1.0000000000 /S /R >>");
  // /Di is an integer object and /D a real one.
  auto wipe = TksCustomPDFDocument::CreateTransitionDict(9, 2);
  EXPECT_EQ(wipe->Lookup("/Di")->ObjectType, otInteger);
  EXPECT_EQ(wipe->Lookup("/D")->ObjectType, otReal);
  // A single-precision duration stands for the decimal it was written as.
  auto tenth = TksCustomPDFDocument::CreateTransitionDict(0, 0.1f);
  // Exact equality with the double 0.1: widening 0.1f as it is would give 0.100000001490116...,
  // which would fail here.
  EXPECT_EQ(static_cast<TksPDFRealObject*>(tenth->Lookup("/D"))->Value, 0.1);
}

TEST(PageTransition, SetsTheListedPagesOnly) {
  PagesDoc d = FivePages();
  // An existing integer /Dur is replaced by the real duration, not kept beside it.
  d.PageDict(2).SetInteger("/Dur", 9);  // replaced
  // Effect 13 is /Dissolve in the table above. Only pages 2 and 4 get /Dur and /Trans; pages 1, 3
  // and 5 must stay as they were.
  d.doc.SetPageTransition("2,4", 13, 2);
  const std::string plain = "<< /Type /Page /MediaBox [ 0 0 612 792 ] >>";
  const std::string set =
      "<< /Type /Page /MediaBox [ 0 0 612 792 ] /Dur 2.0000000000 /Trans << /Type /Trans /D 2.0000000000 /S /Dissolve >> >>";
  EXPECT_EQ(d.Page(1), plain);
  EXPECT_EQ(d.Page(2), set);
  EXPECT_EQ(d.Page(3), plain);
  EXPECT_EQ(d.Page(4), set);
  EXPECT_EQ(d.Page(5), plain);
}

TEST(PageTransition, RefusedBeforeAnyPageChanges) {
  struct Case {
    std::string range;
    float duration;
    std::string message;
  } cases[] = {
      {"1-3", -1, "Invalid transition duration (-1): it must be a finite number of seconds, 0 or more"},
      {"1-3", std::numeric_limits<float>::quiet_NaN(),
       "Invalid transition duration (NaN): it must be a finite number of seconds, 0 or more"},
      {"1-3", std::numeric_limits<float>::infinity(),
       "Invalid transition duration (Infinity): it must be a finite number of seconds, 0 or more"},
      {"1,7", 1, "Invalid page number (7)"},
      {"1,2-1", 1, "Invalid page range (2-1)"},
  };
  // Each case uses fresh pages. Even "1,7", whose page 1 is valid, must leave all five pages
  // unchanged, so the range and duration are checked before any page is written.
  for (const Case& c : cases) {
    PagesDoc d = FivePages();
    // The second argument is the effect (1 here) and the third the duration, which is under test.
    EXPECT_THAT([&] { d.doc.SetPageTransition(c.range, 1, c.duration); }, ThrowsMessage<EPDFException>(StrEq(c.message)))
        << c.range;
    for (int32_t page = 1; page <= 5; ++page) EXPECT_EQ(d.Page(page), "<< /Type /Page /MediaBox [ 0 0 612 792 ] >>");
  }
  PagesDoc d = FivePages();
  // A duration of zero is accepted and written as a real.
  d.doc.SetPageTransition("5", 0, 0);  // no time at all is a duration
  EXPECT_THAT(d.Page(5), testing::HasSubstr("/Dur 0.0000000000"));
}

// ---- resources ----

TEST(PageResource, AddsUnderTheCategory) {
  struct Case {
    const char* name;
    std::string resources;  // the page's /Resources value
    std::string expected;   // the resources afterwards (object 20 when that is where they go)
    // warned: exactly one warning is expected, saying that the category entry was replaced.
    bool warned;
  } cases[] = {
      {"no category yet", "<< /Font << /F1 9 0 R >> >>", "<< /Font << /F1 9 0 R >> /ExtGState << /GS1 8 0 R >> >>", false},
      {"category there", "<< /ExtGState << /GS0 7 0 R >> >>", "<< /ExtGState << /GS0 7 0 R /GS1 8 0 R >> >>", false},
      {"name taken: old entry stays", "<< /ExtGState << /GS1 7 0 R >> >>", "<< /ExtGState << /GS1 7 0 R >> >>", false},
      {"category null", "<< /ExtGState null >>", "<< /ExtGState << /GS1 8 0 R >> >>", true},
      {"category leads nowhere", "<< /ExtGState 99 0 R >>", "<< /ExtGState << /GS1 8 0 R >> >>", true},
      {"category of another kind", "<< /ExtGState [1 2] >>", "<< /ExtGState << /GS1 8 0 R >> >>", true},
      {"category held by reference", "<< /ExtGState 20 0 R >>", "<< /ExtGState 20 0 R >>", false},
  };
  for (const Case& c : cases) {
    PagesDoc d({"<< /Type /Page /Resources " + c.resources + " >>"});
    TksPDFIndirectObject* gstate = d.Put(8, "<< /Type /ExtGState /ca 0.5 >>");
    TksPDFIndirectObject* held = d.Put(20, "<< >>");
    // The new entry is added under the category of this resources dictionary, by reference to
    // object 8.
    d.doc.AddPageResource(AsDict(d.PageDict(1).Lookup("/Resources")), "/ExtGState", "/GS1", *gstate->ReferenceTo());
    EXPECT_EQ(OneLineText(d.PageDict(1).Lookup("/Resources")), c.expected) << c.name;
    // Only when the name is already used does nothing change; the object then stays unmarked
    // (UseCount 0), since no page names it.
    const bool added = std::string(c.name) != "name taken: old entry stays";
    EXPECT_EQ(gstate->UseCount > 0, added) << c.name << ": the object is written once a page names it";
    // A category held by reference stays a reference on the page, and the name is added inside
    // object 20 instead.
    if (std::string(c.name) == "category held by reference") {
      EXPECT_EQ(OneLineText(held->Value.get()), "<< /GS1 8 0 R >>");
    }
    // Null, dangling and array categories are each replaced by a new dictionary with one warning.
    // A reference that leads to a dictionary gives none.
    if (c.warned) {
      EXPECT_THAT(d.warnings, ElementsAre("The /ExtGState entry of a page's resources is not a dictionary; a new "
                                          "dictionary takes its place"))
          << c.name;
    } else {
      EXPECT_THAT(d.warnings, IsEmpty()) << c.name;
    }
  }
  // A null resources dictionary is refused with EUnexpectedError.
  PagesDoc d({"<< /Type /Page >>"});
  TksPDFIndirectReference ref(d.doc.DocumentID, 8, 0);
  EXPECT_THAT([&] { d.doc.AddPageResource(nullptr, "/ExtGState", "/GS1", ref); },
              ThrowsMessage<EUnexpectedError>(StrEq("Error inserting page resource")));
}

TEST(PageResource, ExtGStateOnPagesWithAndWithoutResources) {
  PagesDoc d({"<< /Type /Page >>", "<< /Type /Page /Resources 30 0 R >>", "<< /Type /Page /Resources 99 0 R >>",
              "<< /Type /Page /Resources 5 >>"});
  d.Put(30, "<< /Font << >> >>");
  TksPDFIndirectObject* gstate = d.Put(8, "<< /Type /ExtGState >>");
  // Here pages are 0-based indexes, 0 to 3, while the warnings number them from 1.
  for (int32_t index = 0; index < 4; ++index) d.doc.AddExtGStateToPage(index, "/GS1", gstate->ReferenceTo().get());
  EXPECT_EQ(d.Page(1), "<< /Type /Page /Resources << /ExtGState << /GS1 8 0 R >> >> >>");
  // Page 2's resources are held by reference; the reference stays, and object 30 receives the
  // /ExtGState entry.
  EXPECT_EQ(d.Page(2), "<< /Type /Page /Resources 30 0 R >>");
  EXPECT_EQ(OneLineText(d.Get(30)->Value.get()), "<< /Font << >> /ExtGState << /GS1 8 0 R >> >>");
  // A dangling reference (page 3) and a plain integer (page 4) are each replaced by a direct
  // dictionary, with one warning per page.
  EXPECT_EQ(d.Page(3), "<< /Type /Page /Resources << /ExtGState << /GS1 8 0 R >> >> >>");
  EXPECT_EQ(d.Page(4), "<< /Type /Page /Resources << /ExtGState << /GS1 8 0 R >> >> >>");
  EXPECT_THAT(d.warnings,
              ElementsAre("The /Resources of page 3 are not a dictionary; a new dictionary takes their place",
                          "The /Resources of page 4 are not a dictionary; a new dictionary takes their place"));
  // Without a graphics state nothing changes.
  PagesDoc bare({"<< /Type /Page >>"});
  // A null graphics state adds nothing, not even an empty /Resources.
  bare.doc.AddExtGStateToPage(0, "/GS1", nullptr);
  EXPECT_EQ(bare.Page(1), "<< /Type /Page >>");
}

TEST(PageResource, NewNamesAreFreeOnEveryPageAndRepeatable) {
  // Asks for count names in a row on one document. Each name differs from the last, so names
  // already handed out count as taken even though no page holds them yet.
  auto names = [](PagesDoc& d, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(d.doc.NewPageResourceName("/ExtGState", "/GS", {1, 2}));
    return out;
  };
  PagesDoc first({"<< /Type /Page >>", "<< /Type /Page >>"});
  PagesDoc second({"<< /Type /Page >>", "<< /Type /Page >>"});
  const std::vector<std::string> a = names(first, 3);
  // The same document gives the same names: the output does not change from run to run.
  EXPECT_EQ(names(second, 3), a);
  EXPECT_THAT(a[0], testing::MatchesRegex("/GS[0-9]+"));
  EXPECT_NE(a[0], a[1]);

  // A page that already uses the first name (for another object) makes it unusable.
  PagesDoc taken({"<< /Type /Page >>", "<< /Type /Page /Resources << /ExtGState << " + a[0] + " 7 0 R >> >> >>"});
  // The first candidate is skipped because page 2 uses it, and the next one in the same sequence
  // is taken, so the result is a[1].
  const std::string name = taken.doc.NewPageResourceName("/ExtGState", "/GS", {1, 2});
  EXPECT_NE(name, a[0]);
  EXPECT_EQ(name, a[1]);
  // A reset starts the names afresh.
  first.doc.Reset();
  first.Put(3, "<< /Type /Page >>");
  first.doc.Pages.push_back(first.Get(3));
  EXPECT_EQ(first.doc.NewPageResourceName("/ExtGState", "/GS", {1}), a[0]);
}

// ---- the objects one page needs ----

namespace {

std::vector<std::string> Identities(const TksPageObjectList& list) {
  // Each item as "number generation", in list order, so the tests can check both which objects
  // were reached and in what order.
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.Count(); ++i)
    out.push_back(std::to_string(list.Items(i)->ObjectNumber) + " " + std::to_string(list.Items(i)->Generation));
  return out;
}

// Page 3 with resources that refer back to themselves, an annotation that names the page
// and another page, and two objects whose unique IDs are one: (7, 12, 0) and (7, 1, 20)
// both read "7120". Object 214748365 has a negative unique ID.
struct ObjectsDoc : MemoryDoc {
  ObjectsDoc() {
    doc.DocumentID = 7;
    // /X and /Y make the page reach the two objects with odd IDs; /Annots reaches the annotation
    // that names pages 3 and 8.
    Put(3, "<< /Type /Page /Resources 4 0 R /Annots [6 0 R] /Contents 12 0 R /X 1 20 R /Y 214748365 0 R >>");
    Put(4, "<< /XObject << /Im 5 0 R >> >>");
    Put(5, "<< /Back 4 0 R /Self 5 0 R >>");
    Put(6, "<< /Type /Annot /P 3 0 R /Dest [8 0 R /Fit] /Parent 9 0 R >>");
    Put(8, "<< /Type /Page /Contents 12 0 R >>");
    Put(9, "<< /Type /Pages /Kids [3 0 R 8 0 R] >>");
    ksfixture::PutStream(doc, 12, "<< /Length 3 >>", "0 g");
    // Generation 20, not 0, is put straight into the store under document 7, so its unique ID
    // equals that of object 12.
    doc.Store->Add(std::make_unique<TksPDFIndirectObject>(7, 1, 20, ksfixture::ParseValue("<< /Kind (g20) >>", 7)));
    Put(214748365, "<< /Kind (far) >>");
    doc.Pages = {Get(3), Get(8)};
  }
};

// A document class of a later layer: it leaves annotations out of what a page needs.
class TksWithoutAnnotations : public TksCustomPDFDocument {
 protected:
  void CollectPageObjects(TksPDFObject* value, TksPageObjectList& list, std::vector<TksPDFObject*>& pending) override {
    // Any dictionary with /Annots, not only the page itself, is walked as a copy without it, so
    // what the annotations reach is never queued.
    if (auto* dict = AsDict(value); dict && dict->IndexOfKey("/Annots") >= 0) {
      auto copy = dict->CloneDict();
      copy->Remove("/Annots");
      // The copy is walked with the same list and pending stack as the base walk, so only the
      // /Annots entry is lost.
      TksCustomPDFDocument::CollectPageObjects(copy.get(), list, pending);
      held_.push_back(std::move(copy));  // pending points into it
      return;
    }
    TksCustomPDFDocument::CollectPageObjects(value, list, pending);
  }

 private:
  // Keeps every stripped copy alive until the document is destroyed. The list grows by one for
  // each dictionary with /Annots that is walked.
  std::vector<std::unique_ptr<TksPDFDictObject>> held_;
};

}  // namespace

TEST(PageObjects, WalksOnePageThroughCyclesAndAroundOtherPages) {
  ObjectsDoc d;
  // Two objects share one unique ID, so the list must tell objects apart by document, number and
  // generation, not by ID alone.
  ASSERT_EQ(UniqueID(7, 12, 0), UniqueID(7, 1, 20));
  ASSERT_LT(UniqueID(7, 214748365, 0), 0);
  // Page 1 is object 3. Pages 3 and 8 are listed as reached only through the walk's start, while
  // node 9 is entered.
  std::unique_ptr<TksPageObjectList> list = d.doc.GetPageObjects(1);
  // In the order reached; the annotation's page (3) and other page (8) are not entered,
  // the page tree node is taken.
  EXPECT_THAT(Identities(*list), ElementsAre("3 0", "4 0", "5 0", "6 0", "9 0", "12 0", "1 20", "214748365 0"));
  // IDs(7) is the eighth item's ID (0-based), the negative one, returned as it is.
  EXPECT_EQ(list->IDs(7), UniqueID(7, 214748365, 0));
  // Looking up by number and generation finds the generation-20 object, even though object 12 has
  // the same unique ID.
  EXPECT_EQ(OneLineText(list->Find(7, 1, 20)->Value.get()), "<< /Kind (g20) >>");
  // Page 8, reached through /Dest and /Kids, is not in the list.
  EXPECT_EQ(list->Find(7, 8, 0), nullptr);

  // Copies, owned by the list: changing one leaves the document alone.
  AsDict(list->Items(1)->Value.get())->Remove("/XObject");
  // Item 1 is the list's copy of object 4; taking /XObject out of it leaves the document's object
  // 4 unchanged.
  EXPECT_EQ(OneLineText(d.Get(4)->Value.get()), "<< /XObject << /Im 5 0 R >> >>");
  EXPECT_NE(list->Items(0), d.Get(3));

  // The other page: its content is shared with page 1 and taken again.
  EXPECT_THAT(Identities(*d.doc.GetPageObjects(2)), ElementsAre("8 0", "12 0"));
  // The document has two pages, so 0 and 3 are refused with the page number in the message.
  for (int32_t bad : {0, 3})
    EXPECT_THAT([&] { d.doc.GetPageObjects(bad); },
                ThrowsMessage<EInvalidPageError>(StrEq("Invalid page number (" + std::to_string(bad) + ")")));
}

TEST(PageObjects, LaterLayersExtendTheWalk) {
  TksWithoutAnnotations doc;
  doc.DocumentID = 7;
  ksfixture::Put(doc, 3, "<< /Type /Page /Resources 4 0 R /Annots [6 0 R] >>");
  ksfixture::Put(doc, 4, "<< /Font << >> >>");
  ksfixture::Put(doc, 6, "<< /Type /Annot /P 3 0 R >>");
  doc.Pages = {doc.Store->Find(7, 3, 0)};
  // Object 6, reachable only through /Annots, is gone from the list because the override walked a
  // copy without it.
  EXPECT_THAT(Identities(*doc.GetPageObjects(1)), ElementsAre("3 0", "4 0"));
}

TEST(PageObjects, LongChainsNeedNoCallStack) {
  // Deeper than any call stack would take one frame per object.
  constexpr int32_t kChain = 200000;
  MemoryDoc m;
  for (int32_t n = 1; n <= kChain; ++n) {
    auto dict = std::make_unique<TksPDFDictObject>();
    if (n == 1) dict->AddName("/Type", "/Page");
    // The last object has no /Next, so the chain ends there.
    if (n < kChain) dict->AddObject("/Next", std::make_unique<TksPDFIndirectReference>(m.doc.DocumentID, n + 1, 0));
    m.doc.Store->Add(std::make_unique<TksPDFIndirectObject>(m.doc.DocumentID, n, 0, std::move(dict)));
  }
  m.doc.Pages.push_back(m.Get(1));
  std::unique_ptr<TksPageObjectList> list = m.doc.GetPageObjects(1);
  // The whole chain is reached, and the last item is the last object, so items keep the order in
  // which the walk reached them.
  ASSERT_EQ(list->Count(), kChain);
  EXPECT_EQ(list->Items(kChain - 1)->ObjectNumber, kChain);
}
