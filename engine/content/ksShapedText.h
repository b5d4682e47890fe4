// Lines of text for composite fonts laid out as a text engine would: each character given
// to the first of the line's fonts that has it (marks stay with their base), the line
// cut into direction runs shown in their visual order, and each run of one font and one
// script shaped into glyphs with their advances and offsets.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/ksPDFFont.h"

// One glyph as the content stream draws it; lengths in 1/1000 of the font size.
struct TksDrawnGlyph {
  int32_t Font = 0;     // index into the line's fonts
  uint16_t Glyph = 0;   // its code: composite fonts' codes are glyph numbers
  uint32_t Cluster = 0; // the first of its characters, in the line's text
  double X = 0;         // where it starts, from the line's start
  double Advance = 0;   // its PDF width
  double Rise = 0;      // above the baseline (marks placed on their base)
  bool Blank = false;   // it shows a space
};

struct TksShapedLine {
  // From left to right. They are drawn in the order typed (right-to-left runs from their
  // right end), which is the order readers take the text in.
  std::vector<TksDrawnGlyph> Glyphs;
  std::u32string Text;                // the characters drawn, in the order typed
  // The glyphs are not the characters one by one in the order typed (joined, reordered,
  // split or right to left): readers need the text spelled out.
  bool Spelled = false;
  bool RightToLeft = false;  // it has a right-to-left run
  double Width = 0;
};

// The font of fonts (none: -1) that draws character after the character drawn with font
// previous (-1 at a line's start).
int32_t ChooseFont(char32_t character, int32_t previous, const std::vector<TksPDFFont*>& fonts);

// Which of fonts draw some character of text, chosen as ShapeLine chooses them: lines
// start at line feeds, or every character on its own (vertical text) with eachAlone.
std::vector<bool> FontsDrawing(std::u32string_view text, const std::vector<TksPDFFont*>& fonts, bool eachAlone);

// Shapes line (no line feeds) with fonts, the first the one asked for; records the glyphs
// drawn in their fonts. Characters no font has (nor their plain equivalents) are left out
// and counted in dropped.
TksShapedLine ShapeLine(std::u32string_view line, const std::vector<TksPDFFont*>& fonts, int32_t& dropped);

// The glyphs of line as content: text-showing operators from the first glyph's start,
// switching fonts by names (the resource name of each font) at size; inside /ActualText
// marked content when the line is Spelled.
std::string ShownLine(const TksShapedLine& line, const std::vector<std::string>& names, double size,
                      int32_t& currentFont);

// A text string of UTF-16BE with its byte-order mark, in hex ("<FEFF...>").
std::string Utf16HexString(std::u32string_view text);
