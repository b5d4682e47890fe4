// Direction runs through ICU's bidirectional algorithm, glyphs through HarfBuzz.
#include "ksShaping.h"

#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubidi.h>

#include <stdexcept>

namespace ksplatform {

// The line is converted to UTF-16 for ICU, its visual runs are read in display order, and each
// run's unit bounds are mapped back to character indices through characterAt. If ICU fails, the
// whole line is returned as one left-to-right run.
std::vector<DirectionRun> VisualRuns(std::u32string_view line) {
  // ICU works on UTF-16: the runs' bounds are mapped back to characters.
  std::u16string units;
  // There is one entry per UTF-16 unit, so both halves of a surrogate pair name the same
  // character. For "a😀b", units has four entries and characterAt is {0,1,1,2}.
  std::vector<size_t> characterAt;  // the character of each unit
  units.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    const char32_t c = line[i];
    // For example, U+1F600 becomes 0xD800 + (0xF600 >> 10) = 0xD83D followed by 0xDC00 + 0x200 =
    // 0xDE00. Values above 0x10FFFF fall to the else branch and become one U+FFFD unit, which
    // keeps units and characterAt the same length.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      characterAt.push_back(i);
      characterAt.push_back(i);
    } else {
      units += static_cast<char16_t>(c <= 0xFFFF ? c : 0xFFFD);
      characterAt.push_back(i);
    }
  }
  std::vector<DirectionRun> runs;
  // An empty line gives no runs, and ICU is never opened.
  if (units.empty()) return runs;
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(units.size()), 0, &status);
  if (U_SUCCESS(status))
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                  UBIDI_DEFAULT_LTR, nullptr, &status);
  // Each ICU step runs only while status is still a success, so the first failure skips the rest.
  const int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi, &status) : 0;
  for (int32_t i = 0; U_SUCCESS(status) && i < count; ++i) {
    int32_t start = 0, length = 0;
    const UBiDiDirection dir = ubidi_getVisualRun(bidi, i, &start, &length);
    if (length <= 0) continue;
    // start and length count UTF-16 units. Mapping the first and last units gives a length in
    // characters, with a pair counted once.
    const size_t first = characterAt[static_cast<size_t>(start)];
    const size_t last = characterAt[static_cast<size_t>(start + length - 1)];
    runs.push_back({first, last - first + 1, dir == UBIDI_RTL});
  }
  // bidi is closed on the failure path too, because it may be open even when setPara failed.
  if (bidi) ubidi_close(bidi);
  if (U_FAILURE(status)) return {{0, line.size(), false}};  // shown as typed
  return runs;
}

uint32_t ScriptOf(char32_t character) {
  return static_cast<uint32_t>(hb_unicode_script(hb_unicode_funcs_get_default(), character));
}

bool IsMark(char32_t character) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), character)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return character == 0x200C || character == 0x200D;  // the joiners bind as marks do
  }
}

// The destructor releases the objects in reverse order of creation.
struct TextShaper::Impl {
  std::shared_ptr<const std::string> program;
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  ~Impl() {
    if (font) hb_font_destroy(font);
    if (face) hb_face_destroy(face);
    if (blob) hb_blob_destroy(blob);
  }
};

TextShaper::TextShaper(std::shared_ptr<const std::string> program) : impl_(std::make_unique<Impl>()) {
  impl_->program = std::move(program);
  const std::string& bytes = *impl_->program;
  // Larger sizes are refused because the length is passed to HarfBuzz as unsigned.
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) throw std::runtime_error("No font program to shape with");
  // The bytes stay in the shaper's copy of the program for the blob's whole life.
  impl_->blob = hb_blob_create_or_fail(bytes.data(), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                       nullptr, nullptr);
  if (!impl_->blob) throw std::runtime_error("The font program cannot be shaped with");
  // Face 0 is used, which is the first face of a collection.
  impl_->face = hb_face_create(impl_->blob, 0);
  // hb_face_create returns a face even for bytes that are not a font, so a glyph count of zero is
  // what detects such bytes.
  if (hb_face_get_glyph_count(impl_->face) == 0) throw std::runtime_error("The font program has no glyphs");
  impl_->font = hb_font_create(impl_->face);
  const unsigned upem = hb_face_get_upem(impl_->face);
  // A face reporting zero units per em falls back to 1000.
  unitsPerEm_ = upem > 0 ? static_cast<int32_t>(upem) : 1000;
  // Positions in font units, unhinted, as the PDF widths are.
  hb_font_set_scale(impl_->font, unitsPerEm_, unitsPerEm_);
  hb_font_make_immutable(impl_->font);
}

TextShaper::~TextShaper() = default;

std::vector<ShapedGlyph> TextShaper::Shape(std::u32string_view text, size_t start, size_t length,
                                           bool rightToLeft, uint32_t script) const {
  std::vector<ShapedGlyph> out;
  // These inputs give no glyphs. A text size above 0x7FFFFFFF is refused because HarfBuzz takes
  // the lengths as int.
  if (length == 0 || start + length > text.size() || text.size() > 0x7FFFFFFF) return out;
  hb_buffer_t* buffer = hb_buffer_create();
  // The whole text goes in as context, but only [start, start + length) is shaped. Clusters are
  // therefore indices into the whole text.
  hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), static_cast<int>(text.size()),
                      static_cast<unsigned>(start), static_cast<int>(length));
  hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  // Common and Inherited are left unset, so the guess on the next line takes the script from the
  // text itself.
  if (script != kScriptCommon && script != kScriptInherited)
    hb_buffer_set_script(buffer, static_cast<hb_script_t>(script));
  hb_buffer_guess_segment_properties(buffer);  // the language, and a script still unset
  hb_shape(impl_->font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  out.reserve(count);
  for (unsigned i = 0; i < count; ++i)
    out.push_back({info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset,
                   hb_font_get_glyph_h_advance(impl_->font, info[i].codepoint)});
  hb_buffer_destroy(buffer);
  return out;
}

}  // namespace ksplatform
