// Text as a text engine lays it out: the order of its direction runs (the Unicode
// bidirectional algorithm, through ICU) and the glyphs a face draws for a run of one
// script and direction (HarfBuzz's shaper). The engine sees only these types.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ksplatform {

// A run of one direction within a line, in the order the runs are shown from left to right.
struct DirectionRun {
  size_t Start = 0, Length = 0;  // characters of the line
  bool RightToLeft = false;
};
// The direction runs of one line (no line feeds), its base direction taken from its first
// strong character (left to right without one).
std::vector<DirectionRun> VisualRuns(std::u32string_view line);

// The script of a character as an ISO 15924 tag ('Arab', 'Latn', ...); 'Zyyy' for
// characters common to scripts and 'Zinh' for those that inherit their neighbour's.
uint32_t ScriptOf(char32_t character);
inline constexpr uint32_t kScriptCommon = 0x5A797979;     // 'Zyyy'
inline constexpr uint32_t kScriptInherited = 0x5A696E68;  // 'Zinh'
// A combining mark (it belongs with the character before it).
bool IsMark(char32_t character);

// One glyph as shaped, in font units; Cluster is the index in the text of the first
// character of the cluster it belongs to.
struct ShapedGlyph {
  uint32_t Glyph = 0;
  uint32_t Cluster = 0;
  int32_t XAdvance = 0, XOffset = 0, YOffset = 0;
  int32_t NominalAdvance = 0;  // the glyph's own advance, before kerning and positioning
};

// A face's program opened for shaping; shaping from several threads at once is safe.
class TextShaper {
 public:
  // program is kept for the shaper's life. std::runtime_error when it is no font.
  explicit TextShaper(std::shared_ptr<const std::string> program);
  ~TextShaper();
  TextShaper(const TextShaper&) = delete;
  TextShaper& operator=(const TextShaper&) = delete;
  int32_t UnitsPerEm() const { return unitsPerEm_; }
  // The glyphs of text[start, start + length) in the order they are shown from left to
  // right, the rest of text being their context; script a tag of ScriptOf.
  std::vector<ShapedGlyph> Shape(std::u32string_view text, size_t start, size_t length, bool rightToLeft,
                                 uint32_t script) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int32_t unitsPerEm_ = 1000;
};

}  // namespace ksplatform
