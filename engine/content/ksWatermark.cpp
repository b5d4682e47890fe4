// Stamping text onto pages: placeholders, the font, the placement on the page as it is
// shown, and the content stream of each page.
#include "content/ksWatermark.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <set>

#include "base/ksExceptions.h"
#include "base/ksPDFResStrs.h"
#include "content/ksFontResources.h"
#include "content/ksNumberText.h"
#include "content/ksPageEditor.h"
#include "content/ksShapedText.h"
#include "ksDates.h"

namespace {

// Only the ASCII capitals A to Z are lowered; every other code unit is compared exactly, so
// matching placeholders ignores case only for plain Latin letters.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Searches by trying each start position from `from` and comparing code units through Lower, so
// "<%TOTPAGE%>" matches "<%TotPage%>". An empty pattern, or one longer than the text, finds
// nothing.
size_t FindNoCase(const std::u16string& text, std::u16string_view what, size_t from) {
  if (what.empty() || text.size() < what.size()) return std::u16string::npos;
  // The window never runs past the end of text, and a `from` beyond the last possible start skips
  // the loop and returns npos.
  for (size_t i = from; i + what.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < what.size() && Lower(text[i + k]) == Lower(what[k])) ++k;
    if (k == what.size()) return i;
  }
  return std::u16string::npos;
}

// Each byte becomes one UTF-16 code unit, which is right for ASCII text such as the digits
// std::to_string produces, as the callers pass it.
std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Channels of 0 to 255 are scaled to 0 to 1 with four decimals; for example R 255, G 128, B 0 with
// "rg" gives "1.0000 0.5020 0.0000 rg" and a carriage return.
std::string Colour(const TksColor& c, const char* op) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%1.4f %1.4f %1.4f %s\r", c.R / 255.0, c.G / 255.0, c.B / 255.0, op);
  return buf;
}

// Literal-string escaping; a line feed ends the string, shows it and starts the next line.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      // The caller wraps the result in "(" and ") Tj", so "A\nB" becomes "(A)Tj T* (B) Tj". T*
      // moves down by the leading that BuildContent sets with TL.
      case '\n': out += ")Tj T* ("; break;
      default: out += c;
    }
  }
  return out;
}

// A coordinate too close to 0 to matter is written as 0.
double Snap(double v) { return std::abs(v) < 0.1 ? 0 : v; }

}  // namespace

// ---- placeholders ----

void ReplacePlaceholder(std::u16string& text, std::u16string_view placeholder, std::u16string_view value) {
  size_t at = 0;
  // Each search restarts where the last replacement ended, so a value that itself contains the
  // placeholder is never replaced again and the loop always ends.
  while ((at = FindNoCase(text, placeholder, at)) != std::u16string::npos) {
    text.replace(at, placeholder.size(), value);
    at += value.size();  // the value itself is never searched
  }
}

void ReplaceOncePlaceholders(TksCustomPDFDocument& document, std::u16string& text) {
  // Text with no "<%" at all returns at once, without reading the clock or formatting dates.
  if (FindNoCase(text, u"<%", 0) == std::u16string::npos) return;
  // One reading of the time serves every date and time placeholder, so the date and the time shown
  // agree.
  const int64_t now = ksplatform::StampTime();
  ReplacePlaceholder(text, u"<%TotPage%>", Utf16(std::to_string(document.PageCount())));
  // A date or time is formatted only when its placeholder is present.
  if (FindNoCase(text, u"<%ShortDate%>", 0) != std::u16string::npos)
    ReplacePlaceholder(text, u"<%ShortDate%>", ksplatform::FormatDate(now, ksplatform::DateStyle::Short));
  if (FindNoCase(text, u"<%ShortTime%>", 0) != std::u16string::npos)
    ReplacePlaceholder(text, u"<%ShortTime%>", ksplatform::FormatTime(now, ksplatform::DateStyle::Short));
  if (FindNoCase(text, u"<%LongDate%>", 0) != std::u16string::npos)
    ReplacePlaceholder(text, u"<%LongDate%>", ksplatform::FormatDate(now, ksplatform::DateStyle::Long));
  if (FindNoCase(text, u"<%LongTime%>", 0) != std::u16string::npos)
    ReplacePlaceholder(text, u"<%LongTime%>", ksplatform::FormatTime(now, ksplatform::DateStyle::Long));
  // The document information values go into the text unchanged. ApplyWatermark later runs the
  // per-page placeholders over this text, so a value that contains "<%name%>" is then offered to
  // the caller's callback as well.
  ReplacePlaceholder(text, u"<%Author%>", document.Info().Author());
  ReplacePlaceholder(text, u"<%Creator%>", document.Info().Creator());
  ReplacePlaceholder(text, u"<%Subject%>", document.Info().Subject());
  ReplacePlaceholder(text, u"<%Title%>", document.Info().Title());
}

// Builds a new string from left to right: text between placeholders is copied, and each "<%name%>"
// is replaced by what calc returns. calc runs once per name; names that differ only in ASCII case
// share the first value.
void ReplaceCallerPlaceholders(std::u16string& text,
                               const std::function<void(const std::u16string& name, std::u16string& value)>& calc) {
  std::u16string out;
  std::map<std::u16string, std::u16string> values;  // by the name in lower case
  size_t pos = 0;
  for (;;) {
    const size_t open = text.find(u"<%", pos);
    if (open == std::u16string::npos) break;
    // A "<%" with no "%>" after it ends the scan, and the remainder is copied as it stands after
    // the loop.
    const size_t close = text.find(u"%>", open + 2);
    if (close == std::u16string::npos) break;
    const size_t reopen = text.find(u"<%", open + 2);
    // Both "<%%>" (an empty name) and a span such as "<%a <%b%>", where another "<%" opens before
    // the close, are copied whole up to the "%>". The scan then resumes after it, so the inner
    // "<%b%>" stays as written.
    if (close - open - 2 < 1 || (reopen != std::u16string::npos && reopen < close)) {
      out.append(text, pos, close + 2 - pos);  // not a placeholder: kept as it stands
      pos = close + 2;
      continue;
    }
    // calc receives the name in its written case; only the cache key is lowered.
    const std::u16string name = text.substr(open + 2, close - open - 2);
    std::u16string key = name;
    for (char16_t& c : key) c = Lower(c);
    auto it = values.find(key);
    if (it == values.end()) {
      std::u16string value;
      // value starts empty, so a calc that leaves it untouched removes the placeholder from the
      // text.
      calc(name, value);
      it = values.emplace(key, std::move(value)).first;
    }
    out.append(text, pos, open - pos);
    out += it->second;  // appended, so never scanned again
    pos = close + 2;
  }
  // Copies whatever follows the last placeholder handled, including any unclosed "<%".
  out.append(text, pos, std::u16string::npos);
  text = std::move(out);
}

// ---- placement ----

TksPlacement PlaceBox(const TksCustomWatermarkTemplate& t, double u, double v, double left, double bottom,
                      double right, double top) {
  // The box turned by the angle, and the start that puts its bounds at the anchor.
  const double a = t.Angle * std::numbers::pi / 180;
  // The four corners of the box around the text origin are turned counterclockwise by Angle, and
  // their bounds are taken. u and v then move so that those bounds meet the anchor.
  const double ca = std::cos(a), sa = std::sin(a);
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (const auto& [px, py] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}}) {
    const double rx = px * ca - py * sa, ry = px * sa + py * ca;
    minX = std::min(minX, rx), maxX = std::max(maxX, rx), minY = std::min(minY, ry), maxY = std::max(maxY, ry);
  }
  // Horizontally, 1 centres the turned bounds on the anchor, 2 puts their right edge there, and 0
  // and 3 put their left edge there. For example, at angle 0 a box 100 wide centred on u=300
  // starts at u=250.
  switch (t.HorzAlignment) {
    case 1: u -= (minX + maxX) / 2; break;
    case 2: u -= maxX; break;
    default: u -= minX;
  }
  // Vertically, 1 centres the bounds, 2 puts their bottom at the anchor, and 0 and 3 put their top
  // there. The anchor for 3 is already measured from the top by BuildPageStream.
  switch (t.VertAlignment) {
    case 1: v -= (minY + maxY) / 2; break;
    case 2: v -= minY; break;
    default: v -= maxY;
  }
  // From the page as shown to the page's own space.
  const TksPageRect& b = t.Context.Box;
  TksPlacement p;
  // Maps the shown point onto the unrotated page. For a 0,0,612,792 box at rotation 90, shown
  // (0,0) becomes (612,0) and shown (10,20) becomes (592,10).
  switch (t.Context.Rotation) {
    case 90: p.X = b.x2 - v, p.Y = b.y1 + u; break;
    case 180: p.X = b.x2 - u, p.Y = b.y2 - v; break;
    case 270: p.X = b.x1 + v, p.Y = b.y2 - u; break;
    default: p.X = b.x1 + u, p.Y = b.y1 + v;
  }
  // Snap replaces only values within 0.1 of zero, so rounding residue such as 1e-13 is written as
  // 0.
  p.X = Snap(p.X), p.Y = Snap(p.Y);
  // Adding the page's rotation makes the text stand at Angle once the page is shown turned. The
  // sum can exceed 360 (350 + 270) and is used only through cos and sin.
  p.Angle = t.Angle + t.Context.Rotation;
  return p;
}

// ---- the template ----

TksTextWatermarkTemplate::TksTextWatermarkTemplate() { Font.Charset = 0; }

// Each field must lie between 0 and its bound inclusive; the error names the field, its value and
// the bound. All of these checks run before any page changes.
void TksTextWatermarkTemplate::CheckFields() const {
  const auto check = [](int32_t value, int32_t high, const char* field) {
    if (value < 0 || value > high) throw EInvalidValueError(ksFormat(ksres::SStampFieldOutOfRange, field, value, high));
  };
  check(HorzAlignment, 3, "HorzAlignment");
  check(VertAlignment, 3, "VertAlignment");
  check(Direction, 1, "Direction");
  check(RenderMode, 7, "RenderMode");
  check(FontEmbedding, 2, "FontEmbedding");
  check(Encoding, kFontEncodingCount - 1, "Encoding");
  // The size must be finite, above 0 and at most 10000. A NaN or infinite size is reported as 0 in
  // the message.
  if (!std::isfinite(Font.Size) || Font.Size <= 0 || Font.Size > 10000)
    throw EInvalidValueError(ksFormat(ksres::SStampFontSize, FloatToStrDot(std::isfinite(Font.Size) ? Font.Size : 0).c_str()));
  CheckFontRequest(FontEmbedding, Encoding);
}

// Splits the text into lines, or single characters for vertical text, and encodes or shapes each
// one. It then works out character spacing and the text box, places the box with PlaceBox, and
// writes a text object followed by any underline or strike-out. Context.Font must already be set
// by the caller.
void TksTextWatermarkTemplate::BuildContent(const std::string& fontResourceName, const std::string& gstateResourceName,
                                            std::string& content, TksMeasurementUnit unit, double x, double y) {
  (void)unit;
  TksStampContext& ctx = Context;
  if (!ctx.Font) throw EUnexpectedError(ksres::SStampWithoutFont);
  TksPDFFont& font = *ctx.Font;
  const double size = Font.Size;
  // Simple fonts get a width table of 224 entries for codes 32 to 255. Composite fonts take widths
  // from GlyphWidths by glyph number.
  const bool composite = !font.IsWestern();
  const std::array<int32_t, 224> widths = composite ? std::array<int32_t, 224>{} : font.WidthsFor(ctx.Encoding);

  // The lines (or, for vertical text, the characters) as they will be shown.
  struct Piece {
    std::u32string Characters;  // those the font shows
    std::string Codes;          // bytes of a simple font
    TksShapedLine Shaped;       // the glyphs of a composite one
  };
  // A composite font's characters go to the first of its fonts that has them.
  std::vector<TksPDFFont*> fonts{&font};
  // names[i] is the resource name of fonts[i], with the stamp's font at 0 and the fallbacks after
  // it in Context order. The Font indices that ShapeLine writes into glyphs therefore select from
  // names.
  std::vector<std::string> names{fontResourceName};
  for (const TksStampFont& f : ctx.Fallbacks) fonts.push_back(f.Font), names.push_back(f.Name);
  std::vector<Piece> pieces;
  const std::u32string all = ToCharacters(Text);
  // Whether the font shows c: a glyph of a composite font, a code of the encoding whose
  // glyph an embeddable face has.
  const auto shows = [&](char32_t c) {
    // A simple font needs a code for the character in the encoding. A TrueType face also needs a
    // glyph for it, except for the space, which is always accepted.
    if (composite) return font.GlyphOf(c).has_value();
    return FontEncodingCode(ctx.Encoding, c) && (font.Info().FontKind != ftkTrueType || font.GlyphOf(c) || c == U' ');
  };
  const auto add = [&](std::u32string_view chars) {
    Piece p;
    if (composite) {
      // ShapeLine counts the characters it cannot draw in ctx.Dropped, the same counter the simple
      // path uses.
      p.Shaped = ShapeLine(chars, fonts, ctx.Dropped);
      p.Characters = p.Shaped.Text;
      pieces.push_back(std::move(p));
      return;
    }
    for (char32_t c : chars) {
      if (!shows(c)) {
        // A character with a plain equivalent is drawn as it, and is not missed.
        const std::optional<char32_t> plain = PlainEquivalent(c);
        // A character the font cannot show, with no showable plain equivalent, is left out and
        // counted once per occurrence.
        if (!plain || !shows(*plain)) { ++ctx.Dropped; continue; }
        c = *plain;
      }
      p.Codes += static_cast<char>(*FontEncodingCode(ctx.Encoding, c));
      p.Characters += c;
    }
    font.RecordDrawn(p.Characters);
    pieces.push_back(std::move(p));
  };
  // Vertical text makes each character other than a line feed its own piece, so every character
  // stands on its own line.
  if (Direction == 1) {
    for (char32_t c : all)
      if (c != U'\n') add(std::u32string_view(&c, 1));
  } else {
    size_t start = 0;
    // Checking i == all.size() closes the last line. "A\nB\n" gives three pieces, "A", "B" and an
    // empty one, and the empty line still counts in the box height.
    for (size_t i = 0; i <= all.size(); ++i)
      if (i == all.size() || all[i] == U'\n') {
        add(std::u32string_view(all).substr(start, i - start));
        start = i + 1;
      }
  }

  // The spacing that makes the PDF widths add up to the width the face measures.
  const auto pdfWidth = [&](char32_t c, std::string_view code) -> double {
    if (composite) {
      auto glyph = font.GlyphOf(c);
      return glyph && *glyph < font.GlyphWidths.size() ? font.GlyphWidths[*glyph] : 0;
    }
    const auto b = static_cast<unsigned char>(code[0]);
    // Byte b indexes the table at b - 32; control codes below 32 have width 0.
    return b >= 32 ? widths[b - 32] : 0;
  };
  double measured = 0, sum = 0;
  int64_t count = 0;
  std::vector<double> lineWidth;  // in points, with the spacing
  for (const Piece& p : pieces) {
    if (composite) {
      // Shaped glyphs stand where the shaper put them.
      lineWidth.push_back(p.Shaped.Width * size / 1000);
      continue;
    }
    double w = 0;
    for (size_t i = 0; i < p.Characters.size(); ++i)
      w += pdfWidth(p.Characters[i], composite ? std::string_view() : std::string_view(p.Codes).substr(i, 1));
    sum += w;
    measured += font.MeasuredWidth(p.Characters, size);
    count += static_cast<int64_t>(p.Characters.size());
    lineWidth.push_back(w * size / 1000);
  }
  // Spreads the gap between the face's measured width and the summed PDF widths evenly over the
  // characters. For example, at size 10 with a measured width of 52 pt, a width sum of 5000 and 10
  // characters, tc is (52 - 50) / 10 = 0.2 pt. Composite text leaves count at 0, so tc stays 0.
  double tc = count > 0 ? (measured - sum * size / 1000) / static_cast<double>(count) : 0;
  if (std::abs(tc) < 0.0001) tc = 0;
  if (!composite)
    for (size_t i = 0; i < pieces.size(); ++i) lineWidth[i] += tc * static_cast<double>(pieces[i].Characters.size());

  // The text's box around the first baseline's start, and the start that puts the box,
  // turned by the angle, at the anchor on the page as shown.
  const double ascent = font.Info().Ascent * size / 1000;
  // The box runs from the ascent above the first baseline down to the descent below the last one,
  // with baselines one font size apart. For example, 3 lines at size 20 with descent 4 put the
  // bottom at -4 - 40 = -44.
  const double descent = std::abs(font.Info().Descent) * size / 1000;
  const double step = size;
  const double boxWidth = lineWidth.empty() ? 0 : *std::max_element(lineWidth.begin(), lineWidth.end());
  const double boxBottom = -descent - static_cast<double>(std::max<size_t>(pieces.size(), 1) - 1) * step;
  const TksPlacement at = PlaceBox(*this, x, y, 0, boxBottom, boxWidth, ascent);
  // Centred and right-aligned lines each sit on their own in the box.
  std::vector<double> lineShift(pieces.size(), 0.0);
  // Only horizontal text is centred or right-aligned line by line. For example, boxWidth 100 and a
  // line of 60 give a shift of 20 when centred and 40 when right-aligned.
  if (Direction == 0 && (HorzAlignment == 1 || HorzAlignment == 2))
    for (size_t i = 0; i < pieces.size(); ++i)
      lineShift[i] = (boxWidth - lineWidth[i]) * (HorzAlignment == 1 ? 0.5 : 1.0);
  const bool shifted = std::any_of(lineShift.begin(), lineShift.end(), [](double d) { return d != 0; });
  // LastDrawnWidth is the last line's width for horizontal text and the widest piece for vertical
  // text; with no pieces it is 0.
  LastDrawnWidth = Direction == 0 && !lineWidth.empty() ? lineWidth.back() : boxWidth;
  const double angle = at.Angle * std::numbers::pi / 180;
  // The text matrix turns counterclockwise by the placement angle (four decimals) and moves the
  // origin to the placement point (three decimals).
  const std::string c = FloatToStrFDot(std::cos(angle), 10, 4), s = FloatToStrFDot(std::sin(angle), 10, 4),
                    ns = FloatToStrFDot(-std::sin(angle), 10, 4);
  const std::string matrix = c + " " + s + " " + ns + " " + c + " " + FloatToStrFDot(at.X, 10, 3) + " " +
                             FloatToStrFDot(at.Y, 10, 3);

  std::string out = "q\rBT\r";
  // Sets character spacing to tc, word spacing to 0 and horizontal scaling to 100%, and sets the
  // leading that T* uses to the rounded font size.
  out += FloatToStrFDot(tc, 18, 8) + " Tc 0 Tw 100 Tz " + std::to_string(std::lround(size)) + " TL \r";
  out += Colour(Font.Color, "rg");
  out += Colour(OutlineColor, "RG");
  out += std::to_string(RenderMode) + " Tr\r";
  // A composite stamp whose characters all fall back starts with the first fallback face.
  int32_t currentFont = fontResourceName.empty() && !ctx.Fallbacks.empty() ? 1 : 0;
  out += names[static_cast<size_t>(currentFont)] + " " + FloatToStrDot(size) + " Tf\r";
  out += matrix + " Tm\r";
  const std::string gs = gstateResourceName.empty() ? std::string() : " " + gstateResourceName + " gs \r";
  const std::string down = "0 " + FloatToStrDot(-step) + " Td\r";
  const auto shownLine = [&](const Piece& p) {
    return composite ? ShownLine(p.Shaped, names, size, currentFont) : "(" + Escaped(p.Codes) + ") Tj";
  };
  // Vertical pieces are shown one after another, each followed by a move down of one font size
  // from its start.
  if (Direction == 1) {
    for (const Piece& p : pieces) {
      out += gs;
      out += shownLine(p) + "\r";
      out += down;
    }
  } else if (shifted) {
    // Each line moved from the last one's start to its own.
    out += gs;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const double dx = lineShift[i] - (i ? lineShift[i - 1] : 0);
      // Td moves from the previous line's start, so each move is the difference between shifts.
      // For example, shifts 20 and 0 give "20 0 Td", then "-20 -size Td". A first line with no
      // shift needs no move.
      if (i || dx != 0) out += FloatToStrFDot(dx, 10, 3) + " " + (i ? FloatToStrDot(-step) : "0") + " Td ";
      out += shownLine(pieces[i]);
      out += i + 1 < pieces.size() ? " " : "\r";
    }
  } else {
    out += gs;
    std::string shown;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (composite) {
        out += (i ? "T* " : "") + shownLine(pieces[i]) + (i + 1 < pieces.size() ? " " : "");
      } else {
        // Simple lines are joined with line feeds into one string, and Escaped turns those into T*
        // breaks. Composite lines are separated by T* directly.
        shown += (i ? "\n" : "") + pieces[i].Codes;
      }
    }
    if (!composite) out += "(" + Escaped(shown) + ") Tj";
    out += "\r";
  }
  // Decorations are drawn after ET, because paths cannot be built inside a text object.
  out += "\rET\r";

  // Underline and strike-out: a line under (through) each run of non-blank characters.
  const auto decorate = [&](double position, double thickness) {
    if (thickness <= 0) return;
    const std::string w = FloatToStrDot(thickness) + " w\r";
    std::string path;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      const double baseline = -static_cast<double>(i) * step;
      double xPos = lineShift[i], runStart = -1;
      const size_t count = composite ? p.Shaped.Glyphs.size() : p.Characters.size();
      // k == count counts as a blank, which closes a run that reaches the end of the line.
      for (size_t k = 0; k <= count; ++k) {
        const bool blank =
            k == count || (composite ? p.Shaped.Glyphs[k].Blank : p.Characters[k] == U' ');
        if (composite)
          xPos = lineShift[i] + (k < count ? p.Shaped.Glyphs[k].X : p.Shaped.Width) * size / 1000;
        if (blank && runStart >= 0) {
          const double yy = baseline + position;
          path += FloatToStrFDot(runStart, 10, 3) + " " + FloatToStrFDot(yy, 10, 3) + " m " +
                  FloatToStrFDot(xPos, 10, 3) + " " + FloatToStrFDot(yy, 10, 3) + " l B\r";
          runStart = -1;
        }
        if (k == count) break;
        if (!blank && runStart < 0) runStart = xPos;
        // Simple characters advance by their PDF width plus tc, matching where the text itself put
        // them.
        xPos += composite ? p.Shaped.Glyphs[k].Advance * size / 1000
                          : pdfWidth(p.Characters[k], std::string_view(p.Codes).substr(k, 1)) * size / 1000 + tc;
      }
    }
    if (path.empty()) return;
    // cm reuses the text matrix, so the lines turn with the text. The B operator both fills and
    // strokes, which is why both colours are set.
    out += "q\r" + matrix + " cm\r" + w + Colour(Font.Color, "rg") + Colour(Font.Color, "RG") + path + "Q\r";
  };
  if (Font.Underline) decorate(font.Info().UnderlinePosition, font.Info().UnderlineThickness);
  if (Font.StrikeOut)
    decorate(font.Info().StrikeoutPosition - font.Info().StrikeoutThickness / 2, font.Info().StrikeoutThickness);
  // Q closes the q that opened the content, so the colours, spacing and graphics state set here do
  // not reach the page's own content.
  out += "Q\r\n";
  content = std::move(out);
}

// ---- the processor ----

size_t TksWatermarkProcessor::BoxHash::operator()(const TksPageRect& r) const {
  const std::hash<double> h;
  size_t seed = h(r.x1);
  // Mixes the four coordinates' hashes with the common hash_combine step, so equal boxes hash
  // alike while the order of the coordinates still matters.
  for (double v : {r.y1, r.x2, r.y2}) seed ^= h(v) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
  return seed;
}

int32_t TksWatermarkProcessor::FindPageRect(const TksPageRect& box) const {
  // Returns the index of the first stream built for an equal box, or -1 when none was built.
  auto it = boxIndex_.find(box);
  return it == boxIndex_.end() ? -1 : it->second;
}

TksPDFIndirectObject* TksWatermarkProcessor::BuildPageStream(const std::string& fontResourceName,
                                                             const std::string& gstateResourceName,
                                                             const TksPageRect& box) {
  auto* custom = dynamic_cast<TksCustomWatermarkTemplate*>(&template_);
  // The anchor on the page as shown, from its lower left corner.
  const int32_t rotation = custom ? custom->Context.Rotation : 0;
  const bool turned = rotation == 90 || rotation == 270;
  // At 90 or 270 the shown page is the box turned on its side. For example, a 612 by 792 box shows
  // as 792 wide and 612 high, and a centre anchor lands at (396, 306).
  const double width = turned ? box.y2 - box.y1 : box.x2 - box.x1;
  const double height = turned ? box.x2 - box.x1 : box.y2 - box.y1;
  double x = 0, y = height;
  if (custom) {
    switch (custom->HorzAlignment) {
      case 1: x = width / 2; break;
      case 2: x = width; break;
      case 3: x = TksCustomPDFDocument::ToPoints(unit_, custom->X); break;
      default: x = 0;
    }
    switch (custom->VertAlignment) {
      case 1: y = height / 2; break;
      case 2: y = 0; break;
      // Mode 3 measures Y from the top, so it is turned into a distance from the bottom here. X,
      // already measured from the left, is only converted to points.
      case 3: y = height - TksCustomPDFDocument::ToPoints(unit_, custom->Y); break;
      default: y = height;
    }
  }
  std::string content;
  template_.BuildContent(fontResourceName, gstateResourceName, content, unit_, x, y);
  TksPageEditor editor(document_);
  TksPDFIndirectObject* stream = editor.AddStream(content);
  stream->MarkUsed();
  streams_.push_back(stream->ReferenceTo());
  // boxIndex_ keeps the first index for each distinct box, while boxes_ and streams_ each grow by
  // one on every call.
  if (FindPageRect(box) < 0) boxIndex_.emplace(box, static_cast<int32_t>(boxes_.size()));
  boxes_.push_back(box);
  return stream;
}

// ---- pictures ----

std::pair<double, double> TksImageWatermarkTemplate::SizeInPoints(TksMeasurementUnit unit) const {
  // The picture's pixel size is converted to points at the screen resolution. A Width or Height of
  // 0 is derived from the other so the aspect ratio is kept: a 720 by 360 pt picture with Height
  // 144 pt gets width 144 × 720 / 360 = 288.
  const double pw = static_cast<double>(Picture->Width()) * 72 / ksplatform::kScreenPixelsPerInch;
  const double ph = static_cast<double>(Picture->Height()) * 72 / ksplatform::kScreenPixelsPerInch;
  double w = Width > 0 ? TksCustomPDFDocument::ToPoints(unit, Width) : 0;
  double h = Height > 0 ? TksCustomPDFDocument::ToPoints(unit, Height) : 0;
  if (w == 0 && h == 0) return {pw, ph};
  if (w == 0) w = h * pw / ph;
  if (h == 0) h = w * ph / pw;
  return {w, h};
}

// The font resource name carries the image XObject's name here. The image's unit square is scaled
// to w by h, turned, and moved so that its lower left corner lands at the placement point.
void TksImageWatermarkTemplate::BuildContent(const std::string& fontResourceName,
                                             const std::string& gstateResourceName, std::string& content,
                                             TksMeasurementUnit unit, double x, double y) {
  const auto [w, h] = SizeInPoints(unit);
  const TksPlacement at = PlaceBox(*this, x, y, 0, 0, w, h);
  const double a = at.Angle * std::numbers::pi / 180;
  const double ca = std::cos(a), sa = std::sin(a);
  std::string out = "q\r";
  if (!gstateResourceName.empty()) out += gstateResourceName + " gs\r";
  out += FloatToStrFDot(w * ca, 15, 4) + " " + FloatToStrFDot(w * sa, 15, 4) + " " + FloatToStrFDot(-h * sa, 15, 4) +
         " " + FloatToStrFDot(h * ca, 15, 4) + " " + FloatToStrFDot(at.X, 15, 3) + " " + FloatToStrFDot(at.Y, 15, 3) +
         " cm\r";
  out += fontResourceName + " Do\rQ\r\n";
  content = std::move(out);
}

namespace {

void ApplyImageWatermark(TksCustomPDFDocument& document, TksImageWatermarkTemplate& stamp,
                         const std::string& pageRange) {
  if (!stamp.Picture) throw EInvalidValueError(ksres::SStampWithoutPicture);
  const auto check = [](int32_t value, int32_t high, const char* field) {
    if (value < 0 || value > high) throw EInvalidValueError(ksFormat(ksres::SStampFieldOutOfRange, field, value, high));
  };
  check(stamp.HorzAlignment, 3, "HorzAlignment");
  check(stamp.VertAlignment, 3, "VertAlignment");
  if (!std::isfinite(stamp.Width) || !std::isfinite(stamp.Height) || stamp.Width < 0 || stamp.Height < 0)
    throw EInvalidValueError(ksres::SStampImageSize);
  // Opacity is clamped to 0 to 100. Angle keeps its sign after the remainder, so -450 becomes -90.
  const int32_t opacity = std::clamp(stamp.Opacity, 0, 100);
  stamp.Angle %= 360;
  const std::vector<int32_t> pages = TksCustomPDFDocument::ParsePageRange(pageRange, document.PageCount());
  struct Restore {
    TksImageWatermarkTemplate& t;
    // The destructor clears Context however the function ends, including when an exception is
    // thrown.
    ~Restore() { t.Context = TksStampContext(); }
  } restore{stamp};

  // One image object for every page; made before any page is touched.
  const std::string imageName = document.NewPageResourceName("/XObject", "/VelImg", pages);
  std::unique_ptr<TksPDFIndirectReference> image = document.AddImageResource(*stamp.Picture, imageName);
  std::unique_ptr<TksPDFIndirectReference> gstate;
  std::string gstateName;
  // At opacity 100 no graphics state is made, gstateName stays empty, and AddExtGStateToPage
  // receives null and adds nothing.
  if (opacity != 100) {
    gstate = document.CreateOpacityGState(opacity, opacity);
    gstateName = document.NewPageResourceName("/ExtGState", "/GS", pages);
  }
  TksPageEditor editor(document);
  TksWatermarkProcessor processor(document, document.MeasurementUnit, stamp);
  for (int32_t pageNo : pages) {
    TksPDFDictObject* resources = editor.Resources(pageNo, true);
    std::string name = imageName;
    if (TksPDFDictObject* xobjects = editor.Category(*resources, "/XObject"))
      if (xobjects->Lookup(name)) name = document.NewPageResourceName("/XObject", "/VelImg", {pageNo});
    document.AddPageResource(resources, "/XObject", name, *image);
    document.AddExtGStateToPage(pageNo - 1, gstateName, gstate.get());
    stamp.Context = TksStampContext();
    stamp.Context.Box = document.GetPageBox(pageNo, muPoints);
    // Reduces any /Rotate value to 0, 90, 180 or 270: -90 becomes 270, and 100 becomes 90.
    stamp.Context.Rotation = ((document.PageRotation(pageNo) % 360 + 360) % 360) / 90 * 90;
    TksPDFIndirectObject* stream = processor.BuildPageStream(name, gstateName, stamp.Context.Box);
    document.AppendPageContent(pageNo - 1, *stream->ReferenceTo(), stamp.Overlay);
  }
}

}  // namespace

// ---- applying a template ----

void TksCustomPDFDocument::ApplyWatermark(TksWatermarkTemplate& templ, const std::string& pageRange) {
  // Image templates take their own path; any other template that is not a text template is
  // refused.
  if (auto* picture = dynamic_cast<TksImageWatermarkTemplate*>(&templ)) {
    ApplyImageWatermark(*this, *picture, pageRange);
    return;
  }
  auto* stamp = dynamic_cast<TksTextWatermarkTemplate*>(&templ);
  if (!stamp) throw EInvalidValueError(ksres::SStampKindUnknown);
  // An empty text returns before anything else, so the range is not even parsed.
  if (stamp->Text.empty()) return;
  // Everything that can be refused is settled before the first page is touched.
  stamp->CheckFields();
  const int32_t opacity = std::clamp(stamp->Opacity, 0, 100);
  // The once-only placeholders are filled into the template's text, and that filled text becomes
  // the pattern for every page and what Restore puts back.
  ReplaceOncePlaceholders(*this, stamp->Text);
  const std::u16string pattern = stamp->Text;
  stamp->Angle %= 360;
  const std::vector<int32_t> pages = ParsePageRange(pageRange, PageCount());

  // The template keeps its pattern, however the application ends.
  struct Restore {
    TksTextWatermarkTemplate& t;
    std::u16string pattern;
    ~Restore() {
      t.Text = pattern;
      t.Context = TksStampContext();
    }
  } restore{*stamp, pattern};

  TksPageEditor editor(*this);
  TksFontRegistry& registry = TksFontRegistry::Of(*this);

  // The text of each page as drawn, and the character set it is drawn with.
  struct PageText {
    int32_t PageNo;
    std::u16string Text;
    uint8_t Charset;
  };
  std::vector<PageText> texts;
  texts.reserve(pages.size());
  for (int32_t pageNo : pages) {
    std::u16string text = pattern;
    // PageNo is replaced before the caller's placeholders, so OnCalcVariables never receives that
    // name.
    ReplacePlaceholder(text, u"<%PageNo%>", Utf16(std::to_string(pageNo)));
    if (OnCalcVariables)
      ReplaceCallerPlaceholders(text, [&](const std::u16string& name, std::u16string& value) {
        OnCalcVariables(this, name, value, pageNo);
      });
    // With AutoCharset each page's own text picks its character set, so pages of one application
    // can draw with different fonts.
    const uint8_t charset = stamp->AutoCharset ? CharsetForText(ToCharacters(text)) : stamp->Font.Charset;
    texts.push_back({pageNo, std::move(text), charset});
  }

  // One font per character set drawn; all made before any page is touched, so a font
  // that cannot be made changes nothing.
  // A face that draws characters the chosen one lacks (composite fonts only).
  struct Fallback {
    std::unique_ptr<TksPDFFont> Own;
    TksCreatedFont* Created = nullptr;
    std::string CreatedName;
  };
  struct StampFont {
    std::unique_ptr<TksPDFFont> Own;
    TksPDFFont* Measure = nullptr;
    TksWantedFont Wanted;
    TksCreatedFont* Created = nullptr;
    std::string CreatedName;
    std::vector<Fallback> Fallbacks;
    std::map<char32_t, size_t> FallbackOf;  // the characters the face lacks, with theirs
  };
  std::map<uint8_t, StampFont> stampFonts;
  // One font per character set that some non-empty page uses. It is only built here, not added to
  // the document; Measure serves for lookups until a resource is created.
  for (const PageText& t : texts) {
    if (t.Text.empty() || stampFonts.count(t.Charset)) continue;
    TksFont face = stamp->Font;
    face.Charset = t.Charset;
    StampFont f;
    f.Own = std::make_unique<TksPDFFont>(face, false, true, this);
    f.Measure = f.Own.get();
    // WantedFontOf can throw, and doing it here refuses the font before any page has changed.
    f.Wanted = WantedFontOf(*f.Measure, stamp->FontEmbedding, stamp->Encoding);
    stampFonts.emplace(t.Charset, std::move(f));
  }
  // The characters a composite font's face lacks are asked of the installed faces.
  const auto lacks = [](const TksPDFFont& font, char32_t c) {
    // Line feeds are never drawn, and a character whose plain equivalent the face has is drawn as
    // that equivalent, so neither is asked of other faces.
    if (c == U'\n' || font.GlyphOf(c)) return false;
    const std::optional<char32_t> plain = PlainEquivalent(c);
    return !plain || !font.GlyphOf(*plain);
  };
  for (auto& [charset, sf] : stampFonts) {
    if (!sf.Wanted.Composite) continue;
    std::set<char32_t> missing;
    for (const PageText& t : texts)
      if (t.Charset == charset)
        for (char32_t c : ToCharacters(t.Text))
          if (lacks(*sf.Measure, c)) missing.insert(c);
    if (missing.empty()) continue;
    const std::vector<char32_t> asked(missing.begin(), missing.end());
    const TksFont& font = sf.Measure->Font();
    ksplatform::FontRequest request;
    request.Face = font.Name;
    request.Weight = font.Weight();
    request.Italic = font.Italic;
    // found[i] answers asked[i]; an empty entry means no installed face has that character.
    const std::vector<std::optional<ksplatform::FontFace>> found = ksplatform::FindFallbackFaces(request, asked);
    // Characters found in the same file and face index share one fallback font. For example, two
    // characters from one font collection's face 0 both map to the same entry of sf.Fallbacks.
    std::map<std::pair<std::string, int32_t>, size_t> byFace;
    for (size_t i = 0; i < asked.size(); ++i) {
      if (!found[i]) continue;  // no installed face has it: dropped, and told
      const auto key = std::make_pair(found[i]->File, found[i]->Index);
      auto it = byFace.find(key);
      if (it == byFace.end()) {
        TksFont face = font;
        face.Name = found[i]->Family;
        Fallback fb;
        fb.Own = std::make_unique<TksPDFFont>(face, *found[i], this);
        WantedFontOf(*fb.Own, stamp->FontEmbedding, stamp->Encoding);  // refused before any page is touched
        it = byFace.emplace(key, sf.Fallbacks.size()).first;
        sf.Fallbacks.push_back(std::move(fb));
      }
      sf.FallbackOf.emplace(asked[i], it->second);
    }
  }
  std::unique_ptr<TksPDFIndirectReference> gstate;
  std::string gstateName;
  if (opacity != 100) {
    gstate = CreateOpacityGState(opacity, opacity);
    gstateName = NewPageResourceName("/ExtGState", "/GS", pages);
  }
  if (stamp->Overlay) EnsureBracketStreams();
  TksWatermarkProcessor processor(*this, MeasurementUnit, *stamp);

  int32_t dropped = 0;
  for (PageText& page : texts) {
    const int32_t pageNo = page.PageNo;
    // Set for every page, including empty ones, whose width stays 0. After the loop both fields
    // describe the last page of the range.
    stamp->LastDrawnText = page.Text;
    stamp->LastDrawnWidth = 0;
    if (page.Text.empty()) continue;  // nothing to draw on this page
    const std::u16string& text = page.Text;
    StampFont& sf = stampFonts.at(page.Charset);

    // The faces this page's characters may fall back on, in the order they were found, and
    // which of them (the stamp's own face first) the page's text draws with: a page
    // whose characters all fall back does without the stamp's own face.
    std::vector<size_t> candidates;
    std::vector<bool> drawing;
    if (!sf.FallbackOf.empty()) {
      std::set<size_t> used;
      for (char32_t c : ToCharacters(text))
        if (auto it = sf.FallbackOf.find(c); it != sf.FallbackOf.end()) used.insert(it->second);
      // candidates holds the indices into sf.Fallbacks that this page's characters need, in
      // ascending order.
      candidates.assign(used.begin(), used.end());
      std::vector<TksPDFFont*> faces{sf.Measure};
      for (size_t i : candidates)
        faces.push_back(sf.Fallbacks[i].Created ? sf.Fallbacks[i].Created->Font.get() : sf.Fallbacks[i].Own.get());
      drawing = FontsDrawing(ToCharacters(text), faces, stamp->Direction == 1);
    }
    // The stamp's own face is used when there are no fallbacks, when it draws some character, or
    // when no fallback draws anything, so a page always names at least one font.
    const bool ownFace =
        drawing.empty() || drawing[0] || std::find(drawing.begin() + 1, drawing.end(), true) == drawing.end();

    // The page's own equal font when it has one, else the one this application made.
    TksPDFDictObject* resources = editor.Resources(pageNo, true);
    TksPDFDictObject* fonts = editor.Category(*resources, "/Font");
    std::string name;
    int32_t number = -1;
    TksPDFFont* font = sf.Measure;
    if (fonts && ownFace)
      name = MatchingFontKey(editor, *fonts, sf.Wanted, stamp->Encoding, ToCharacters(text), &number);
    if (!ownFace) {
      // Named by the first face drawn with.
    } else if (!name.empty()) {
      // When the matched object is a font this registry made, its font object is used; otherwise
      // the font made here keeps measuring.
      if (TksCreatedFont* own = registry.FindObject(number)) font = own->Font.get();
    } else {
      if (!sf.Created) {
        // The font resource is made on the first page that needs it, under a name free on every
        // page of the range. A simple font is given that page's characters.
        sf.CreatedName = NewPageResourceName("/Font", "/VelFnt", pages);
        // A composite font records the glyphs its shaped text draws, not the characters.
        sf.Created = CreateFontResource(*this, std::move(sf.Own), sf.CreatedName, stamp->FontEmbedding,
                                        stamp->Encoding, sf.Wanted.Composite ? std::u32string() : ToCharacters(text));
        // sf.Own was moved into the created font, so Measure follows it.
        sf.Measure = sf.Created->Font.get();
      }
      font = sf.Created->Font.get();
      TksPDFIndirectReference ref(DocumentID, sf.Created->FontObject, 0);
      name = sf.CreatedName;
      // A page whose fonts hold this name for another object gets a name of its own.
      if (fonts && fonts->Lookup(name)) name = NewPageResourceName("/Font", "/VelFnt", {pageNo});
      AddPageResource(resources, "/Font", name, ref);
    }
    AddExtGStateToPage(pageNo - 1, gstateName, gstate.get());

    std::vector<TksStampFont> fallbacks;
    for (size_t k = 0; k < candidates.size(); ++k) {
      // drawing[0] is the stamp's own face, so candidate k is at k + 1.
      if (!drawing[k + 1]) continue;
      {
        Fallback& fb = sf.Fallbacks[candidates[k]];
        if (!fb.Created) {
          fb.CreatedName = NewPageResourceName("/Font", "/VelFnt", pages);
          fb.Created = CreateFontResource(*this, std::move(fb.Own), fb.CreatedName, stamp->FontEmbedding,
                                          stamp->Encoding, std::u32string());
        }
        std::string fallbackName = fb.CreatedName;
        // Read again, because AddPageResource may have just made the page's /Font dictionary.
        fonts = editor.Category(*resources, "/Font");
        if (fonts && fonts->Lookup(fallbackName)) {
          auto* held = AsRef(fonts->Lookup(fallbackName));
          // The name is kept when the page already holds it for this same font object, and
          // AddPageResource then leaves that entry as it is.
          if (!held || held->ObjectNumber != fb.Created->FontObject)
            fallbackName = NewPageResourceName("/Font", "/VelFnt", {pageNo});
        }
        AddPageResource(resources, "/Font", fallbackName, TksPDFIndirectReference(DocumentID, fb.Created->FontObject, 0));
        // Only fallbacks that draw on this page are passed, in candidate order; BuildContent
        // numbers them after the stamp's own font.
        fallbacks.push_back({fb.Created->Font.get(), fallbackName});
      }
    }

    stamp->Text = text;
    // A fresh context starts Dropped at 0, so each page's count is its own.
    stamp->Context = TksStampContext();
    stamp->Context.Font = font;
    stamp->Context.Fallbacks = std::move(fallbacks);
    stamp->Context.Encoding = stamp->Encoding;
    stamp->Context.Box = GetPageBox(pageNo, muPoints);
    stamp->Context.Rotation = ((PageRotation(pageNo) % 360 + 360) % 360) / 90 * 90;
    TksPDFIndirectObject* stream = processor.BuildPageStream(name, gstateName, stamp->Context.Box);
    dropped = std::max(dropped, stamp->Context.Dropped);  // the most any page lost
    AppendPageContent(pageNo - 1, *stream->ReferenceTo(), stamp->Overlay);
  }
  // A single warning after all pages, giving the largest number of characters any one page lost.
  if (dropped > 0) Warning(ksFormat(ksres::SStampCharactersDropped, stamp->Font.Name.c_str(), dropped));
}
