// Shaped lines for composite fonts: fonts per character, direction runs, shaping, and the
// operators that show the glyphs where the shaper put them.
#include "content/ksShapedText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "content/ksNumberText.h"
#include "ksShaping.h"

namespace {

// Characters that only steer shaping (joiners, variation selectors) go with the
// character before them, whether the font maps them or not.
bool Steers(char32_t c) {
  return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

std::string Hex4(uint32_t value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", value & 0xFFFF);
  return buf;
}

std::string Number(double v) { return std::to_string(static_cast<long long>(std::llround(v))); }

}  // namespace

int32_t ChooseFont(char32_t c, int32_t previous, const std::vector<TksPDFFont*>& fonts) {
  if (previous >= 0) {
    if (Steers(c)) return previous;
    // Marks stay with their base; spaces, digits and punctuation with the text around them.
    const uint32_t script = ksplatform::ScriptOf(c);
    if ((ksplatform::IsMark(c) || script == ksplatform::kScriptCommon || script == ksplatform::kScriptInherited) &&
        fonts[static_cast<size_t>(previous)]->GlyphOf(c))
      return previous;
  }
  for (size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i]->GlyphOf(c)) return static_cast<int32_t>(i);
  return -1;
}

std::vector<bool> FontsDrawing(std::u32string_view text, const std::vector<TksPDFFont*>& fonts, bool eachAlone) {
  std::vector<bool> used(fonts.size(), false);
  int32_t previous = -1;
  for (char32_t c : text) {
    if (c == U'\n' || eachAlone) previous = -1;
    if (c == U'\n') continue;
    int32_t f = ChooseFont(c, previous, fonts);
    if (f < 0)
      if (const std::optional<char32_t> plain = PlainEquivalent(c)) f = ChooseFont(*plain, previous, fonts);
    if (f < 0) continue;
    used[static_cast<size_t>(f)] = true;
    previous = f;
  }
  return used;
}

TksShapedLine ShapeLine(std::u32string_view line, const std::vector<TksPDFFont*>& fonts, int32_t& dropped) {
  TksShapedLine out;
  // The characters drawn and the font of each.
  std::vector<int32_t> fontOf;
  int32_t previous = -1;
  for (char32_t c : line) {
    int32_t f = ChooseFont(c, previous, fonts);
    if (f < 0) {
      // A character with a plain equivalent is drawn as it, and is not missed.
      if (const std::optional<char32_t> plain = PlainEquivalent(c)) {
        f = ChooseFont(*plain, previous, fonts);
        if (f >= 0) c = *plain;
      }
      if (f < 0) {
        ++dropped;
        continue;
      }
    }
    out.Text += c;
    fontOf.push_back(f);
    previous = f;
  }
  const std::u32string& text = out.Text;
  if (text.empty()) return out;

  // Scripts, with common and inherited characters taking their neighbour's.
  std::vector<uint32_t> script(text.size());
  uint32_t last = ksplatform::kScriptCommon;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t s = ksplatform::ScriptOf(text[i]);
    if (s != ksplatform::kScriptCommon && s != ksplatform::kScriptInherited) last = s;
    script[i] = last;
  }
  for (size_t i = text.size() - 1; i-- > 0;)  // the leading ones take the first real script
    if (script[i] == ksplatform::kScriptCommon) script[i] = script[i + 1];

  double pen = 0;    // where the next glyph goes
  size_t shown = 0;  // characters shown so far
  for (const ksplatform::DirectionRun& run : ksplatform::VisualRuns(text)) {
    if (run.RightToLeft) out.RightToLeft = true;
    // The run's pieces of one font and one script, in the order they are shown.
    std::vector<std::pair<size_t, size_t>> pieces;
    for (size_t i = run.Start; i < run.Start + run.Length;) {
      size_t j = i + 1;
      while (j < run.Start + run.Length && fontOf[j] == fontOf[i] && script[j] == script[i]) ++j;
      pieces.emplace_back(i, j - i);
      i = j;
    }
    if (run.RightToLeft) std::reverse(pieces.begin(), pieces.end());
    for (const auto& [start, length] : pieces) {
      TksPDFFont& font = *fonts[static_cast<size_t>(fontOf[start])];
      const ksplatform::TextShaper& shaper = font.Shaper();
      const double scale = 1000.0 / shaper.UnitsPerEm();
      const std::vector<ksplatform::ShapedGlyph> glyphs =
          shaper.Shape(text, start, length, run.RightToLeft, script[start]);
      // Where each cluster's characters end: at the next cluster's start.
      std::set<uint32_t> starts;
      for (const auto& g : glyphs) starts.insert(g.Cluster);
      const auto blankGlyph = font.GlyphOf(U' ');
      for (size_t a = 0; a < glyphs.size();) {
        // The glyphs of one cluster, in the order shown (and drawn).
        size_t b = a + 1;
        while (b < glyphs.size() && glyphs[b].Cluster == glyphs[a].Cluster) ++b;
        const uint32_t cluster = glyphs[a].Cluster;
        auto next = starts.upper_bound(cluster);
        const size_t end = next == starts.end() ? start + length : *next;
        const std::u32string_view characters = std::u32string_view(text).substr(cluster, end - cluster);
        const size_t count = b - a;
        if (characters.size() != 1 || count != 1 || cluster != shown) out.Spelled = true;
        // Readers take the cluster's characters from its glyphs in the order drawn: each
        // glyph carries its share. Right to left, readers turn a glyph's characters
        // around, so there each carries one, and the rest are carried by blank glyphs
        // drawn just left of the cluster.
        const size_t carried = run.RightToLeft && blankGlyph ? std::min(count, characters.size()) : characters.size();
        double left = 1e300;
        for (size_t k = a; k < b; ++k) {
          const ksplatform::ShapedGlyph& g = glyphs[k];
          const size_t from = (k - a) * carried / count, to = (k - a + 1) * carried / count;
          const uint16_t glyph = static_cast<uint16_t>(g.Glyph);
          TksDrawnGlyph d;
          d.Font = fontOf[start];
          d.Glyph = font.CodeFor(glyph, characters.substr(from, to - from));
          d.Cluster = cluster;
          d.Advance = glyph < font.GlyphWidths.size() ? font.GlyphWidths[glyph] : 0;
          d.X = pen + g.XOffset * scale;
          d.Rise = g.YOffset * scale;
          d.Blank = characters.size() == 1 && characters[0] == U' ';
          left = std::min(left, d.X);
          // The PDF width stands for the glyph's own advance; what shaping changes of it
          // (kerning, marks set on their base) moves the pen on.
          pen += d.Advance + (g.XAdvance - g.NominalAdvance) * scale;
          out.Glyphs.push_back(d);
        }
        for (size_t c = carried; c < characters.size(); ++c) {
          TksDrawnGlyph d;
          d.Font = fontOf[start];
          d.Glyph = font.CodeFor(*blankGlyph, characters.substr(c, 1));
          d.Cluster = cluster;
          d.Advance = *blankGlyph < font.GlyphWidths.size() ? font.GlyphWidths[*blankGlyph] : 0;
          d.X = left - static_cast<double>(c - carried + 1);
          out.Glyphs.push_back(d);
        }
        shown += characters.size();
        a = b;
      }
    }
  }
  if (shown != text.size()) out.Spelled = true;
  out.Width = pen;
  return out;
}

std::string Utf16HexString(std::u32string_view text) {
  std::string out = "<FEFF";
  for (char32_t c : text) {
    if (c >= 0x10000 && c <= 0x10FFFF) {
      out += Hex4(0xD800 + ((c - 0x10000) >> 10));
      out += Hex4(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += Hex4(c);
    }
  }
  return out + ">";
}

std::string ShownLine(const TksShapedLine& line, const std::vector<std::string>& names, double size,
                      int32_t& currentFont) {
  std::string out;
  // Readers that take /ActualText lay it out from left to right and would turn a
  // right-to-left text around; those lines are read from their glyphs' codes alone.
  const bool spelled = line.Spelled && !line.RightToLeft;
  if (spelled) out += "/Span << /ActualText " + Utf16HexString(line.Text) + " >> BDC ";
  // The glyphs in the order typed; each is moved to from where the last one left the pen
  // by a TJ number, in whole thousandths, so the widths' rounding is made up once it
  // reaches half of one.
  std::vector<const TksDrawnGlyph*> order;
  order.reserve(line.Glyphs.size());
  for (const TksDrawnGlyph& g : line.Glyphs) order.push_back(&g);
  std::stable_sort(order.begin(), order.end(),
                   [](const TksDrawnGlyph* a, const TksDrawnGlyph* b) { return a->Cluster < b->Cluster; });
  double pen = 0, rise = 0;
  size_t i = 0;
  while (i < order.size()) {
    const TksDrawnGlyph& head = *order[i];
    if (head.Font != currentFont) {
      out += names[static_cast<size_t>(head.Font)] + " " + FloatToStrDot(size) + " Tf ";
      currentFont = head.Font;
    }
    if (head.Rise != rise) {
      out += FloatToStrFDot(head.Rise * size / 1000, 10, 3) + " Ts ";
      rise = head.Rise;
    }
    // A run of one font and one rise; with moves, it is shown with TJ.
    std::string shown;
    bool moved = false, open = false;
    size_t j = i;
    for (; j < order.size() && order[j]->Font == head.Font && order[j]->Rise == head.Rise; ++j) {
      const TksDrawnGlyph& g = *order[j];
      const double move = std::round(pen - g.X);
      if (move != 0) {
        if (open) shown += ">";
        shown += Number(move);
        open = false;
        moved = true;
      }
      if (!open) shown += "<";
      open = true;
      shown += Hex4(g.Glyph);
      pen = pen - move + g.Advance;
    }
    shown += ">";
    out += moved ? "[" + shown + "] TJ " : shown + " Tj ";
    i = j;
  }
  if (rise != 0) out += "0 Ts ";
  if (spelled) out += "EMC ";
  if (!out.empty()) out.pop_back();
  return out;
}
