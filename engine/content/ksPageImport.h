// Pages of another document drawn over or under the pages of this one: each page used is
// copied once as a form XObject (its content and resources, with everything they refer
// to) and placed on every page that shows it.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/ksCstPDFDoc.h"

// How a box is fitted into another: kept at its size, as large as fits whole, as large
// as covers the other whole, or stretched to it on each axis.
enum TksPageFit : uint8_t { pfNone = 0, pfContain, pfCover, pfStretch };

// A 2-D affine map as PDF writes it: x' = A x + C y + E, y' = B x + D y + F.
struct TksAffine {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
  // This map, then next.
  TksAffine Then(const TksAffine& next) const;
  TksAffine Inverse() const;
};

// The map from a page's own space to the page as it is shown: the visible box's lower
// left corner at the origin, turned clockwise by rotation (any multiple of 90).
TksAffine ShownPageMap(const TksPageRect& box, int32_t rotation);

// Where a box of width w and height h as shown goes on a page shown as pageWidth by
// pageHeight (all in points): scaled by fit into the page less margin on every side and
// aligned as a stamp is (horizontal 0 left, 1 centre, 2 right, 3 at x from the left;
// vertical 0 top, 1 middle, 2 bottom, 3 at y from the top). The map takes the box's
// shown space to the page's shown space. EInvalidValueError when the margin leaves no
// room or a size is not above 0.
TksAffine PlaceShownBox(double w, double h, double pageWidth, double pageHeight, TksPageFit fit, double margin,
                        uint8_t horzAlignment, uint8_t vertAlignment, double x, double y);

// What --overlay and --underlay ask for. Target page k of To gets page k of From, then
// the pages of Repeat in turn once From has run out; without Repeat, the pages past
// From get nothing.
struct TksPageOverlay {
  bool Overlay = true;        // above the page's content; false: beneath it
  std::string To;             // target pages; "" all
  std::string From;           // source pages; "" all, unless FromNone
  bool FromNone = false;      // From names no page (only Repeat is used)
  std::string Repeat;         // source pages cycled after From; "" none
  TksPageFit Fit = pfContain;
  uint8_t HorzAlignment = 1;  // as TksCustomWatermarkTemplate's
  uint8_t VertAlignment = 1;
  double X = 0, Y = 0, Margin = 0;  // in the document's MeasurementUnit
  // The PDF/A level the document claims and must keep ("1b"; "" none): a source page
  // that draws with a font not embedded, or at part 1 with transparency, is refused.
  std::string KeepPdfa;
};

// Why drawing source page pageNo would break a PDF/A claim ("" when it would not): a font
// it draws with that is not embedded, and with partOne any transparency.
std::string PdfaConflict(TksCustomPDFDocument& source, int32_t pageNo, bool partOne);

// Copies pages of source into target as form XObjects. Every object is copied once for
// the importer's life, however many forms reach it; references to pages, page tree
// nodes and the catalog become null, so a copy never spreads into the source's pages.
// The source must stay open while the importer lives; the copies own their bytes.
class TksPageImporter {
 public:
  TksPageImporter(TksCustomPDFDocument& target, TksCustomPDFDocument& source) : target_(target), source_(source) {}
  // The form XObject of source page pageNo, made the first time it is asked for; it and
  // the objects it reaches are marked used then.
  TksPDFIndirectObject* Form(int32_t pageNo);
  // The number of objects copied so far, forms included.
  size_t CopiedObjects() const { return copies_ + forms_.size(); }

 private:
  TksPDFObjectPtr CopyValue(const TksPDFObject* value, int depth);
  TksPDFObjectPtr CopyReference(const TksPDFIndirectReference& ref);
  void CopyPending();
  std::string PageContent(int32_t pageNo, TksPDFDictObject& formDict);

  TksCustomPDFDocument& target_;
  TksCustomPDFDocument& source_;
  // Source object number -> the target's copy (0: leads nowhere or to a page: null).
  std::unordered_map<int32_t, int32_t> copied_;
  // Copies whose value is still to be filled: (source object, target object).
  std::vector<std::pair<const TksPDFIndirectObject*, TksPDFIndirectObject*>> pending_;
  std::vector<TksPDFIndirectObject*> made_;
  size_t copies_ = 0;
  std::unordered_map<int32_t, TksPDFIndirectObject*> forms_;
};

// Draws the pages of source on the pages of document as placement says. Ranges are read
// and placements settled before the first page changes.
void ApplyPageOverlay(TksCustomPDFDocument& document, TksCustomPDFDocument& source, const TksPageOverlay& placement);
