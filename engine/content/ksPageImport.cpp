// Pages of another document as form XObjects: copied with everything they reach, once,
// and placed over or under this document's pages.
#include "content/ksPageImport.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>

#include "base/ksExceptions.h"
#include "base/ksPDFResStrs.h"
#include "content/ksPageEditor.h"

namespace {

// How deep direct values nest in a copy; the parser allows less, so only a document
// built in memory reaches it.
constexpr int kMaxCopyDepth = 1000;
// What the content of an overlay page may decode to when its streams are joined.
constexpr uint64_t kOverlayContentCap = uint64_t{256} << 20;

// Objects a copy must not reach: they would pull the source's page tree in.
bool IsDocumentStructure(const TksPDFObject* value) {
  // A dictionary counts as structure only when its /Type is a name and is /Page, /Pages or
  // /Catalog; any other object, or a /Type that is not a name, stays copyable.
  const auto* dict = AsDict(value);
  const auto* type = dict ? AsName(dict->Lookup("/Type")) : nullptr;
  return type && (type->Text == "/Page" || type->Text == "/Pages" || type->Text == "/Catalog");
}

// A rotation as a quarter turn 0, 90, 180 or 270; readers ignore any other value.
int32_t QuarterTurn(int32_t rotation) {
  // Folds any integer into 0..359 before testing: -90 gives ((-90 % 360) + 360) % 360 = 270, 450
  // gives 90, and 45 is not a quarter turn so it becomes 0.
  const int32_t r = ((rotation % 360) + 360) % 360;
  return r % 90 == 0 ? r : 0;
}

// A matrix entry as content text: six decimals at most, no trailing zeros, no "-0".
std::string Number(double v) {
  // A non-finite value would print as text that content cannot parse, so it is refused here.
  if (!std::isfinite(v)) throw EInvalidValueError(ksFormat(ksres::SNumberNotFinite, "matrix"));
  char buf[400];  // the longest double written with six decimals fits
  std::snprintf(buf, sizeof buf, "%.6f", v);
  // "%.6f" always writes a point, so trimming zeros stops there: 2.0 gives "2.000000", then "2.",
  // then "2"; 1.5 gives "1.5"; -0.0000001 gives "-0.000000", then "-0", then "0".
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

}  // namespace

// ---- placement ----

TksAffine TksAffine::Then(const TksAffine& n) const {
  // Composes this map first and n second: a point goes through A..F, then through n, so
  // a.Then(b).Then(c) applies a, then b, then c.
  return {n.A * A + n.C * B, n.B * A + n.D * B, n.A * C + n.C * D,
          n.B * C + n.D * D, n.A * E + n.C * F + n.E, n.B * E + n.D * F + n.F};
}

TksAffine TksAffine::Inverse() const {
  // A zero or non-finite determinant has no inverse, so it is refused rather than producing
  // infinities.
  const double det = A * D - B * C;
  if (det == 0 || !std::isfinite(det)) throw EInvalidValueError(ksFormat(ksres::SNumberNotFinite, "matrix"));
  // Example: {2,0,0,2,10,20} has det 4 and gives {0.5,0,0,0.5,-5,-10}; the point (10,20) maps back
  // to (0,0).
  return {D / det, -B / det, -C / det, A / det, (C * F - D * E) / det, (B * E - A * F) / det};
}

// Maps the box's user space onto the page as shown, with the shown lower-left corner at the
// origin, so a turned page can be treated as an upright rectangle.
TksAffine ShownPageMap(const TksPageRect& box, int32_t rotation) {
  const double w = box.x2 - box.x1, h = box.y2 - box.y1;
  switch (QuarterTurn(rotation)) {
    // A quarter turn swaps sides: the corner (x2,y1) lands at the origin and the result spans h
    // across and w up.
    case 90: return {0, -1, 1, 0, -box.y1, w + box.x1};
    case 180: return {-1, 0, 0, -1, w + box.x1, h + box.y1};
    case 270: return {0, 1, -1, 0, h + box.y1, -box.x1};
    // Any rotation that is not a quarter turn only moves the lower-left corner (x1,y1) to the
    // origin.
    default: return {1, 0, 0, 1, -box.x1, -box.y1};
  }
}

// w and h are the shown size of what is placed, and pageWidth and pageHeight are the shown size of
// the page receiving it; the result scales and then shifts within that shown page.
TksAffine PlaceShownBox(double w, double h, double pageWidth, double pageHeight, TksPageFit fit, double margin,
                        uint8_t horzAlignment, uint8_t vertAlignment, double x, double y) {
  if (!(w > 0 && h > 0 && pageWidth > 0 && pageHeight > 0)) throw EInvalidValueError(ksres::SOverlayEmptyPage);
  if (!std::isfinite(margin) || !std::isfinite(x) || !std::isfinite(y))
    throw EInvalidValueError(ksFormat(ksres::SNumberNotFinite, "placement"));
  // Room is what is left inside the margin on both sides; a negative margin or one that leaves no
  // room is refused.
  const double roomW = pageWidth - 2 * margin, roomH = pageHeight - 2 * margin;
  if (margin < 0 || roomW <= 0 || roomH <= 0)
    throw EInvalidValueError(ksFormat(ksres::SOverlayMarginNoRoom, Number(margin).c_str()));
  double sx = 1, sy = 1;
  switch (fit) {
    // Contain keeps the whole source inside the room, and cover fills it with possible overflow.
    // Example: 612x792 into 595x842 with no margin gives min(0.972, 1.063) = 0.972, drawn as about
    // 595x770.
    case pfContain: sx = sy = std::min(roomW / w, roomH / h); break;
    case pfCover: sx = sy = std::max(roomW / w, roomH / h); break;
    case pfStretch: sx = roomW / w; sy = roomH / h; break;
    case pfNone: break;
  }
  const double drawnW = w * sx, drawnH = h * sy;
  // By default the box sits at the top-left inside the margin; bottom is derived from the top edge
  // because the coordinates grow upward.
  double left = margin, bottom = pageHeight - margin - drawnH;
  switch (horzAlignment) {
    // Code 1 centres, code 2 aligns to the right edge, and code 3 takes x as the left edge in
    // points from the page's left.
    case 1: left = margin + (roomW - drawnW) / 2; break;
    case 2: left = pageWidth - margin - drawnW; break;
    case 3: left = x; break;
    default: break;
  }
  switch (vertAlignment) {
    // Continuing the example, centring gives bottom = (842 - 770) / 2 = 36.
    case 1: bottom = margin + (roomH - drawnH) / 2; break;
    case 2: bottom = margin; break;
    // Code 3 measures y downward from the top of the page to the top of the drawn box.
    case 3: bottom = pageHeight - y - drawnH; break;
    default: break;
  }
  return {sx, 0, 0, sy, left, bottom};
}

// ---- copying ----

TksPDFObjectPtr TksPageImporter::CopyReference(const TksPDFIndirectReference& ref) {
  // Copies are keyed by object number alone, so each source object is copied at most once per
  // importer, and any cycle ends at the number already recorded.
  auto it = copied_.find(ref.ObjectNumber);
  if (it == copied_.end()) {
    const TksPDFIndirectObject* object = source_.FindLoaded(ref.ObjectNumber, ref.Generation);
    int32_t number = 0;
    // Missing, null and structure objects are recorded as 0, so later references to them are not
    // looked up again.
    if (object && object->Value && object->Value->ObjectType != otNull && !IsDocumentStructure(object->Value.get())) {
      // A null placeholder reserves the number before the value is copied, so references reached
      // during the copy can already point at it; CopyPending fills it in.
      TksPDFIndirectObject* copy = TksPageEditor(target_).AddObject(std::make_unique<TksPDFNullObject>());
      number = copy->ObjectNumber;
      pending_.emplace_back(object, copy);
      made_.push_back(copy);
      ++copies_;
    }
    it = copied_.emplace(ref.ObjectNumber, number).first;
  }
  // A reference that leads nowhere is null, as readers take it.
  if (it->second == 0) return std::make_unique<TksPDFNullObject>();
  // New objects take generation 0 in the target.
  return std::make_unique<TksPDFIndirectReference>(target_.DocumentID, it->second, 0);
}

TksPDFObjectPtr TksPageImporter::CopyValue(const TksPDFObject* value, int depth) {
  if (!value) return std::make_unique<TksPDFNullObject>();
  // Depth counts only direct nesting; crossing a reference starts again at 0 in CopyPending.
  if (depth > kMaxCopyDepth) throw EUnexpectedObjectError(ksres::SUnexpectedObject);
  switch (value->ObjectType) {
    case otIndirectReference: return CopyReference(*AsRef(value));
    case otArray: {
      auto array = std::make_unique<TksPDFArrayObject>();
      const auto& items = AsArray(value)->Items;
      array->Items.reserve(items.size());
      for (const TksPDFObjectPtr& item : items) array->Add(CopyValue(item.get(), depth + 1));
      return array;
    }
    case otDictionary: {
      const auto* dict = AsDict(value);
      auto copy = std::make_unique<TksPDFDictObject>();
      for (int32_t i = 0; i < dict->Count(); ++i)
        if (const TksPDFObject* v = dict->ValueAt(i)) copy->AddEntry(dict->KeyAt(i)->Text(), CopyValue(v, depth + 1));
      return copy;
    }
    case otStream: {
      const auto* stream = AsStream(value);
      // The dictionary is copied like any other, so /Filter and /DecodeParms come along and the
      // copied bytes stay encoded as they were.
      auto dict = stream->Dict ? std::unique_ptr<TksPDFDictObject>(static_cast<TksPDFDictObject*>(
                                     CopyValue(stream->Dict.get(), depth + 1).release()))
                               : std::make_unique<TksPDFDictObject>();
      // The bytes are the copy's own: the source's may be its mapped file.
      auto data = std::make_unique<TksMemoryStream>(stream->Data ? stream->Data->View() : std::string_view());
      // The writer sets the length from the bytes; a reference to one would be copied for nothing.
      dict->Remove("/Length");
      // Example: a source /Length given as a reference is replaced by the integer byte count of
      // the copied data, so the referenced length object is never pulled into the target.
      dict->AddInt64("/Length", static_cast<int64_t>(data->size()));
      return std::make_unique<TksPDFStreamObject>(std::move(dict), std::move(data));
    }
    default: return value->Clone();
  }
}

// Each CopyValue may queue more placeholders through CopyReference; the loop runs until none are
// left, taking the newest first.
void TksPageImporter::CopyPending() {
  // A list, not recursion: chains of references may be as long as the file.
  while (!pending_.empty()) {
    auto [object, copy] = pending_.back();
    pending_.pop_back();
    copy->Value = CopyValue(object->Value.get(), 0);
  }
}

// Returns the form's content bytes; with a single content stream it also copies that stream's
// filters into formDict so the bytes can stay encoded.
std::string TksPageImporter::PageContent(int32_t pageNo, TksPDFDictObject& formDict) {
  TksPageEditor editor(source_);
  TksPDFDictObject& page = editor.PageDictionary(pageNo);
  TksPDFObject* contents = editor.Resolve(page.Lookup("/Contents"));
  if (auto* stream = AsStream(contents)) {
    // One stream keeps its encoded bytes and filters.
    if (stream->Dict)
      for (const char* key : {"/Filter", "/DecodeParms"})
        if (TksPDFObject* v = editor.Resolve(stream->Dict->Lookup(key))) formDict.AddObject(key, CopyValue(v, 0));
    // A page whose /Contents is a stream without data gives empty content.
    return stream->Data ? std::string(stream->Data->View()) : std::string();
  }
  // Contents that are neither a stream nor an array, or that are absent, give an empty form.
  std::string joined;
  if (auto* array = AsArray(contents)) {
    // Several streams are one content when drawn: decoded and joined.
    for (const TksPDFObjectPtr& item : array->Items) {
      auto* part = AsStream(editor.Resolve(item.get()));
      // Parts that are not streams or carry no data are skipped, not refused.
      if (!part || !part->Data) continue;
      const TksDecodeBuffer data = source_.DecodeStreamData(
          *part, part->Dict ? editor.Resolve(part->Dict->Lookup("/Filter")) : nullptr, kOverlayContentCap,
          [pageNo](const std::string& limit) { return ksFormat(ksres::SPageContentTooLarge, pageNo, limit.c_str()); });
      // The cap covers the joined total as well as each decoded part, so many small parts cannot
      // exceed it together.
      if (joined.size() + data.size() > kOverlayContentCap)
        throw EDecodedSizeError(ksFormat(ksres::SPageContentTooLarge, pageNo, std::to_string(kOverlayContentCap).c_str()));
      joined.append(data.View());
      // A newline after each part keeps a token at the end of one part from merging with the start
      // of the next.
      joined += '\n';
    }
  }
  return joined;
}

TksPDFIndirectObject* TksPageImporter::Form(int32_t pageNo) {
  // Each source page becomes one form per importer; later placements of the same page reuse it.
  if (auto it = forms_.find(pageNo); it != forms_.end()) return it->second;
  TksPageEditor editor(source_);
  TksPDFDictObject& page = editor.PageDictionary(pageNo);
  const TksPageRect box = editor.VisibleBox(pageNo);
  auto dict = std::make_unique<TksPDFDictObject>();
  dict->AddName("/Type", "/XObject");
  dict->AddName("/Subtype", "/Form");
  dict->AddInteger("/FormType", 1);
  auto bbox = std::make_unique<TksPDFArrayObject>();
  for (double v : {box.x1, box.y1, box.x2, box.y2}) {
    // Whole values below 1e9 in magnitude fit an int32, so they are written as integers; all
    // others stay real.
    if (v == std::trunc(v) && std::fabs(v) < 1e9) bbox->Add(std::make_unique<TksPDFIntegerObject>(static_cast<int32_t>(v)));
    else bbox->Add(std::make_unique<TksPDFRealObject>(v));
  }
  dict->AddObject("/BBox", std::move(bbox));
  // Annotations are the page's, not its content: only what the content draws comes along.
  TksPDFObject* resources = page.Lookup("/Resources");
  dict->AddObject("/Resources", resources ? CopyValue(resources, 0) : TksPDFObjectPtr(std::make_unique<TksPDFDictObject>()));
  // The page's transparency group travels with the form so its content blends as it did on the
  // page.
  if (TksPDFObject* group = page.Lookup("/Group")) dict->AddObject("/Group", CopyValue(group, 0));
  // PageContent may add /Filter and /DecodeParms to dict, so /Length is set only after it returns.
  std::string content = PageContent(pageNo, *dict);
  dict->AddInt64("/Length", static_cast<int64_t>(content.size()));
  TksPDFIndirectObject* form = TksPageEditor(target_).AddObject(
      std::make_unique<TksPDFStreamObject>(std::move(dict), std::make_unique<TksMemoryStream>(content)));
  // Runs after the form exists so every object reached from the resources, group and filters is
  // filled before the form is returned.
  CopyPending();
  form->MarkUsed();
  // made_ holds only the placeholders created since the last form, and clearing it leaves the next
  // form to mark its own.
  for (TksPDFIndirectObject* copy : made_) copy->MarkUsed();
  made_.clear();
  forms_.emplace(pageNo, form);
  return form;
}

// ---- PDF/A ----

std::string PdfaConflict(TksCustomPDFDocument& source, int32_t pageNo, bool partOne) {
  // Walks everything the page's resources and group reach and returns the first reason the page
  // conflicts with the PDF/A part, or an empty string if none is found.
  TksPageEditor editor(source);
  TksPDFDictObject& page = editor.PageDictionary(pageNo);
  std::vector<TksPDFObject*> work{page.Lookup("/Resources"), page.Lookup("/Group")};
  // Only references are remembered: direct values cannot form a cycle, and a shared object is
  // checked once.
  std::unordered_map<int32_t, bool> seen;
  // Reads an integer or a real after resolving, so an opacity given by reference is still
  // compared.
  const auto number = [&](TksPDFObject* v) -> std::optional<double> {
    v = editor.Resolve(v);
    if (auto i = IntegerValue(v)) return static_cast<double>(*i);
    if (v && v->ObjectType == otReal) return static_cast<TksPDFRealObject*>(v)->Value;
    return std::nullopt;
  };
  // A list, not recursion: resources nest as deep as the file makes them.
  while (!work.empty()) {
    TksPDFObject* value = work.back();
    work.pop_back();
    if (!value) continue;
    if (auto* ref = AsRef(value)) {
      if (!seen.emplace(ref->ObjectNumber, true).second) continue;
      value = editor.Resolve(value);
      if (!value || IsDocumentStructure(value)) continue;
    }
    if (auto* array = AsArray(value)) {
      for (const TksPDFObjectPtr& item : array->Items) work.push_back(item.get());
      continue;
    }
    TksPDFDictObject* dict = AsDict(value);
    if (auto* stream = AsStream(value)) dict = stream->Dict.get();
    if (!dict) continue;
    const auto* subtype = AsName(editor.Resolve(dict->Lookup("/Subtype")));
    const auto* type = AsName(editor.Resolve(dict->Lookup("/Type")));
    // A font dictionary is one with /Type /Font, or with /BaseFont and one of these subtypes.
    const bool font = (type && type->Text == "/Font") || (subtype && dict->Lookup("/BaseFont") &&
                                                          (subtype->Text == "/Type1" || subtype->Text == "/TrueType" ||
                                                           subtype->Text == "/MMType1" || subtype->Text == "/CIDFontType0" ||
                                                           subtype->Text == "/CIDFontType2"));
    // Type0 and Type3 are not checked themselves; a Type0's descendant fonts are reached through
    // the walk and checked as their own dictionaries.
    if (font && subtype && subtype->Text != "/Type0" && subtype->Text != "/Type3") {
      const auto* descriptor = AsDict(editor.Resolve(dict->Lookup("/FontDescriptor")));
      // A descriptor with any one of the three font file keys counts as embedded.
      if (!descriptor || (!descriptor->Lookup("/FontFile") && !descriptor->Lookup("/FontFile2") &&
                          !descriptor->Lookup("/FontFile3"))) {
        const auto* name = AsName(editor.Resolve(dict->Lookup("/BaseFont")));
        return "a font that is not embedded (" + (name ? name->NameValue() : std::string("no name")) + ")";
      }
    }
    // The transparency checks apply only to part 1; other parts check fonts alone.
    if (partOne) {
      for (const char* key : {"/CA", "/ca"})
        if (auto v = number(dict->Lookup(key)); v && *v < 1) return "transparency (an opacity below 1)";
      // An /SMask of /None is no mask; any other value counts as transparency.
      if (const auto* mask = editor.Resolve(dict->Lookup("/SMask")); mask && !(AsName(mask) && AsName(mask)->Text == "/None"))
        return "transparency (a soft mask)";
      if (const auto* blend = AsName(editor.Resolve(dict->Lookup("/BM")));
          blend && blend->Text != "/Normal" && blend->Text != "/Compatible")
        return "transparency (a blend mode)";
      if (const auto* s = AsName(editor.Resolve(dict->Lookup("/S"))); s && s->Text == "/Transparency")
        return "transparency (a transparency group)";
    }
    for (int32_t i = 0; i < dict->Count(); ++i) {
      const std::string& key = dict->KeyAt(i)->Text();
      // /Parent and /P lead back toward the page tree and are not followed.
      if (key != "/Parent" && key != "/P") work.push_back(dict->ValueAt(i));
    }
  }
  return "";
}

// ---- applying ----

void ApplyPageOverlay(TksCustomPDFDocument& document, TksCustomPDFDocument& source, const TksPageOverlay& placement) {
  // Everything that can be refused is settled before the first page changes.
  const std::vector<int32_t> targets = TksCustomPDFDocument::ParsePageRange(placement.To, document.PageCount());
  // With FromNone no pages are taken in order, and only Repeat supplies source pages.
  const std::vector<int32_t> from = placement.FromNone ? std::vector<int32_t>()
                                                       : TksCustomPDFDocument::ParsePageRange(placement.From, source.PageCount());
  const std::vector<int32_t> repeat = placement.Repeat.empty()
                                          ? std::vector<int32_t>()
                                          : TksCustomPDFDocument::ParsePageRange(placement.Repeat, source.PageCount());
  const TksMeasurementUnit unit = document.MeasurementUnit;
  const double margin = TksCustomPDFDocument::ToPoints(unit, placement.Margin);
  const double x = TksCustomPDFDocument::ToPoints(unit, placement.X);
  const double y = TksCustomPDFDocument::ToPoints(unit, placement.Y);

  struct Step {
    int32_t target, source;
    TksAffine map;
  };
  std::vector<Step> steps;
  steps.reserve(targets.size());
  TksPageEditor targetEditor(document), sourceEditor(source);
  std::map<int32_t, std::pair<TksPageRect, int32_t>> sourcePages;  // box and turn, read once
  // Target k takes from[k], and then Repeat cycles. Example: From 1-2, Repeat 3 and five targets
  // give 1, 2, 3, 3, 3; with no Repeat, targets beyond From are left untouched.
  for (size_t k = 0; k < targets.size(); ++k) {
    int32_t sourcePage;
    if (k < from.size()) sourcePage = from[k];
    else if (!repeat.empty()) sourcePage = repeat[(k - from.size()) % repeat.size()];
    else break;
    auto it = sourcePages.find(sourcePage);
    if (it == sourcePages.end())
      it = sourcePages.emplace(sourcePage, std::make_pair(sourceEditor.VisibleBox(sourcePage), source.PageRotation(sourcePage))).first;
    const auto& [sourceBox, sourceTurn] = it->second;
    const int32_t targetPage = targets[k];
    const TksPageRect targetBox = targetEditor.VisibleBox(targetPage);
    const int32_t targetTurn = QuarterTurn(document.PageRotation(targetPage));
    const TksAffine shownSource = ShownPageMap(sourceBox, sourceTurn);
    const TksAffine shownTarget = ShownPageMap(targetBox, targetTurn);
    // Swapping width and height for a sideways page gives PlaceShownBox the sizes as they appear
    // on screen.
    const bool sourceSideways = QuarterTurn(sourceTurn) % 180 != 0, targetSideways = targetTurn % 180 != 0;
    const double sw = sourceBox.x2 - sourceBox.x1, sh = sourceBox.y2 - sourceBox.y1;
    const double tw = targetBox.x2 - targetBox.x1, th = targetBox.y2 - targetBox.y1;
    const TksAffine place = PlaceShownBox(sourceSideways ? sh : sw, sourceSideways ? sw : sh, targetSideways ? th : tw,
                                          targetSideways ? tw : th, placement.Fit, margin, placement.HorzAlignment,
                                          placement.VertAlignment, x, y);
    // A source point goes to the source's shown space, is placed on the target's shown page, and
    // returns to the target's user space through the inverse of its shown map.
    steps.push_back({targetPage, sourcePage, shownSource.Then(place).Then(shownTarget.Inverse())});
  }
  if (steps.empty()) return;
  // Every distinct source page used is checked before any page is changed, so a conflict leaves
  // the document as it was.
  if (!placement.KeepPdfa.empty()) {
    const std::string& level = placement.KeepPdfa;
    // Part 1 is a leading '1' not followed by a digit: "1", "1b" and "1a" count, while "2b" and
    // "12" do not.
    const bool partOne = level[0] == '1' && (level.size() == 1 || level[1] < '0' || level[1] > '9');
    for (const auto& [sourcePage, unused] : sourcePages)
      if (const std::string why = PdfaConflict(source, sourcePage, partOne); !why.empty())
        throw EInvalidValueError(ksFormat(ksres::SOverlayBreaksPdfa, sourcePage, why.c_str(), level.c_str()));
  }

  // One resource name per source page, free on every page that draws it.
  std::map<int32_t, std::vector<int32_t>> pagesOf;
  // Grouping targets by source lets each name be chosen free on all pages that will draw that
  // form.
  for (const Step& s : steps) pagesOf[s.source].push_back(s.target);
  std::map<int32_t, std::string> names;
  for (const auto& [sourcePage, pages] : pagesOf)
    names[sourcePage] = document.NewPageResourceName("/XObject", "/Pw", pages);

  TksPageImporter importer(document, source);
  // Pages that place the same form alike share one content stream.
  std::map<std::string, std::unique_ptr<TksPDFIndirectReference>> streams;
  for (const Step& s : steps) {
    TksPDFIndirectObject* form = importer.Form(s.source);
    const std::string& name = names[s.source];
    const TksAffine& m = s.map;
    // q and Q keep the placement matrix from affecting the page's own drawing that comes before or
    // after.
    std::string text = "q\n" + Number(m.A) + " " + Number(m.B) + " " + Number(m.C) + " " + Number(m.D) + " " +
                       Number(m.E) + " " + Number(m.F) + " cm\n" + name + " Do\nQ\n";
    auto& stream = streams[text];
    if (!stream) stream = document.AddContentStream(text);
    const std::unique_ptr<TksPDFIndirectReference> formRef = form->ReferenceTo();
    // Passing true to Resources asks for the target page's resource dictionary; the form is then
    // entered under its chosen name there.
    document.AddPageResource(targetEditor.Resources(s.target, true), "/XObject", name, *formRef);
    // Whether the stream goes above or below the page's existing content follows
    // placement.Overlay.
    document.AppendPageContent(s.target - 1, *stream, placement.Overlay);
  }
}
