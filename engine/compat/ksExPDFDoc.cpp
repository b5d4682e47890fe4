// Formatted text: runs of equal formatting stamped one after the other, on lines whose
// runs share a baseline.
#include "compat/ksExPDFDoc.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "content/ksFormattedText.h"
#include "content/ksPDFFont.h"
#include "content/ksWatermark.h"

namespace {

// Pixels at the screen's resolution, as text is measured on a screen.
double ToPixels(TksMeasurementUnit unit, double value) {
  if (unit == muPixels) return value;
  return TksCustomPDFDocument::ToPoints(unit, value) * ksplatform::kScreenPixelsPerInch / 72;
}

}  // namespace

void TksExPDFDocument::DrawFormattedText(const std::u16string& text, const std::string& pageRange, double x,
                                         double y) {
  const TksMeasurementUnit unit = MeasurementUnit;
  // Put back on every way out: a later call would read its positions in pixels.
  struct RestoreUnit {
    TksMeasurementUnit& slot;
    TksMeasurementUnit value;
    ~RestoreUnit() { slot = value; }
  } restore{MeasurementUnit, unit};
  const double px = ToPixels(unit, x), py = ToPixels(unit, y);
  MeasurementUnit = muPixels;

  // The runs, cut at line feeds into the pieces of each line; the whole text is read
  // before anything is drawn, so a tag that cannot be read draws nothing.
  struct Piece {
    TksFont Font;
    std::u16string Text;
    double Ascent = 0, Descent = 0;  // pixels
  };
  std::vector<std::vector<Piece>> lines(1);
  const double toPixels = ksplatform::kScreenPixelsPerInch / 72.0;
  WalkFormattedText(text, [&](const TksFont& font, const std::u16string& run) {
    size_t start = 0;
    for (size_t i = 0; i <= run.size(); ++i) {
      if (i < run.size() && run[i] != u'\n') continue;
      Piece piece{font, run.substr(start, i - start)};
      // The metrics of the face the piece is drawn with (the character set its text needs
      // when none was named).
      TksFont face = font;
      if (face.Charset == 0) face.Charset = CharsetForText(ToCharacters(piece.Text));
      const TksPDFFont measure(face, false, true, this);
      piece.Ascent = measure.Info().Ascent * font.Size / 1000 * toPixels;
      piece.Descent = std::abs(measure.Info().Descent) * font.Size / 1000 * toPixels;
      lines.back().push_back(std::move(piece));
      if (i < run.size()) lines.emplace_back();
      start = i + 1;
    }
  });

  TksTextWatermarkTemplate t;
  t.RenderMode = 0;
  t.Overlay = true;
  t.HorzAlignment = 3;
  t.VertAlignment = 3;
  // The pieces of a line share its baseline, below the tallest one's ascent; the next
  // line starts below the line's deepest descent.
  double top = py;
  for (const std::vector<Piece>& line : lines) {
    double ascent = 0, descent = 0;
    for (const Piece& p : line) ascent = std::max(ascent, p.Ascent), descent = std::max(descent, p.Descent);
    t.X = px;
    for (const Piece& p : line) {
      if (p.Text.empty()) continue;
      t.Y = top + ascent - p.Ascent;
      t.AssignFont(p.Font);
      // Without a named character set, each page's text chooses its own, as stamps do.
      t.AutoCharset = p.Font.Charset == 0;
      t.Text = p.Text;
      ApplyWatermark(t, pageRange);
      t.X += t.LastDrawnWidth * toPixels;
    }
    top += ascent + descent;
  }
}

void TksExPDFDocument::DrawFormattedTextAllPages(const std::u16string& text, double x, double y) {
  DrawFormattedText(text, "1-" + std::to_string(PageCount()), x, y);
}

std::unique_ptr<TksPageObjectList> TksExPDFDocument::GetPageObjects(int32_t pageNo) {
  return TksCustomPDFDocument::GetPageObjects(pageNo);
}

void TksExPDFDocument::CollectPageObjects(TksPDFObject* value, TksPageObjectList& list,
                                          std::vector<TksPDFObject*>& pending) {
  TksCustomPDFDocument::CollectPageObjects(value, list, pending);
}
