// Fonts for drawn text: measuring a face, its base font name, its character map and
// glyph widths, composite text, subsets, and the texts composite fonts are written with.
#include "content/ksPDFFont.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "base/ksExceptions.h"
#include "base/ksPDFResStrs.h"
#include "content/ksFontRegistry.h"
#include "content/ksPageEditor.h"
#include "content/ksTrueType.h"

namespace {

// StandardEncoding beyond ASCII, and the two ASCII codes it gives curly quotes.
constexpr std::pair<uint8_t, char32_t> kStandardEncoding[] = {
    {0x27, 0x2019}, {0x60, 0x2018}, {0xA1, 0x00A1}, {0xA2, 0x00A2}, {0xA3, 0x00A3}, {0xA4, 0x2044},
    {0xA5, 0x00A5}, {0xA6, 0x0192}, {0xA7, 0x00A7}, {0xA8, 0x00A4}, {0xA9, 0x0027}, {0xAA, 0x201C},
    {0xAB, 0x00AB}, {0xAC, 0x2039}, {0xAD, 0x203A}, {0xAE, 0xFB01}, {0xAF, 0xFB02}, {0xB1, 0x2013},
    {0xB2, 0x2020}, {0xB3, 0x2021}, {0xB4, 0x00B7}, {0xB6, 0x00B6}, {0xB7, 0x2022}, {0xB8, 0x201A},
    {0xB9, 0x201E}, {0xBA, 0x201D}, {0xBB, 0x00BB}, {0xBC, 0x2026}, {0xBD, 0x2030}, {0xBF, 0x00BF},
    {0xC1, 0x0060}, {0xC2, 0x00B4}, {0xC3, 0x02C6}, {0xC4, 0x02DC}, {0xC5, 0x00AF}, {0xC6, 0x02D8},
    {0xC7, 0x02D9}, {0xC8, 0x00A8}, {0xCA, 0x02DA}, {0xCB, 0x00B8}, {0xCD, 0x02DD}, {0xCE, 0x02DB},
    {0xCF, 0x02C7}, {0xD0, 0x2014}, {0xE1, 0x00C6}, {0xE3, 0x00AA}, {0xE8, 0x0141}, {0xE9, 0x00D8},
    {0xEA, 0x0152}, {0xEB, 0x00BA}, {0xF1, 0x00E6}, {0xF5, 0x0131}, {0xF8, 0x0142}, {0xF9, 0x00F8},
    {0xFA, 0x0153}, {0xFB, 0x00DF}};

// One table per encoding, code -> character (0: none), built once.
struct TksEncodingTable {
  // The character each code 0-255 shows in this encoding; codes below 32 and codes the encoding
  // leaves undefined hold 0.
  std::array<char32_t, 256> Characters{};
  // The reverse lookup, character to code. It holds one code per character, so a character reached
  // by two codes finds just one of them.
  std::unordered_map<char32_t, uint8_t> Codes;
};

// Only encodings 0 (WinAnsi), 1 (MacRoman) and 3 (Standard) get characters here. Any other index
// returns a table with every entry 0 and no codes, so FontEncodingCode finds nothing in it.
TksEncodingTable BuildTable(int32_t encoding) {
  TksEncodingTable table;
  if (encoding == 0 || encoding == 1) {
    // The code pages through the desktop's conversions; bytes they leave undefined stay 0.
    const int32_t codePage = encoding == 0 ? 1252 : 10000;
    // Each byte is decoded alone. A byte the code page does not map to exactly one UTF-16 unit, or
    // maps to the replacement character, keeps its 0.
    for (int code = 32; code < 256; ++code) {
      const std::string byte(1, static_cast<char>(code));
      const std::u16string text = ksplatform::DecodeCodePage(codePage, byte);
      if (text.size() == 1 && text[0] != u'\uFFFD') table.Characters[code] = text[0];
    }
  } else if (encoding == 3) {
    // StandardEncoding starts from printable ASCII. The table then overwrites some of it, so 0x27
    // and 0x60 show curly quotes and the plain apostrophe moves to 0xA9.
    for (int code = 32; code < 127; ++code) table.Characters[code] = static_cast<char32_t>(code);
    for (const auto& [code, character] : kStandardEncoding) table.Characters[code] = character;
  }
  // MacExpert (small capitals, fractions) and PDFDoc (no font encoding) show no text.
  for (int code = 255; code >= 32; --code)
    if (table.Characters[code] != 0) table.Codes[table.Characters[code]] = static_cast<uint8_t>(code);
  // The codes were filled in from 255 down to 32. So when several codes give the same character,
  // the lowest of them is the one Codes keeps.
  return table;
}

// All tables are built together on the first call, and std::call_once keeps concurrent first calls
// from building twice. Later calls only read them.
const TksEncodingTable& EncodingTable(int32_t encoding) {
  static std::once_flag once;
  static std::array<TksEncodingTable, kFontEncodingCount> tables;
  std::call_once(once, [] {
    for (int32_t i = 0; i < kFontEncodingCount; ++i) tables[i] = BuildTable(i);
  });
  // An index out of range is held to the ends. For example, -1 reads the WinAnsi table and 9 reads
  // the last table, which BuildTable leaves empty.
  return tables[std::clamp(encoding, 0, kFontEncodingCount - 1)];
}

// Only the low 16 bits are printed, always as four upper-case hex digits. For example, 36 gives
// "0024" and 0x12345 gives "2345".
std::string Hex4(uint32_t value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", value & 0xFFFF);
  return buf;
}

// A character as UTF-16BE hex digits (a surrogate pair beyond the Basic Multilingual Plane).
std::string Utf16Hex(char32_t c) {
  // A character beyond the Basic Multilingual Plane is split into two surrogates. For example,
  // U+1F600 gives v = 0xF600, so the high unit is 0xD800 + 0x3D and the low unit is 0xDC00 +
  // 0x200, and the result is "D83DDE00".
  if (c < 0x10000) return Hex4(c);
  const char32_t v = c - 0x10000;
  return Hex4(0xD800 + (v >> 10)) + Hex4(0xDC00 + (v & 0x3FF));
}

// The fourteen standard names, in groups of four (plain, bold, italic, bold-italic) for Times,
// Helvetica and Courier. ChooseBaseFontName picks among these by index arithmetic, so their order
// must stay as it is.
constexpr const char* kStandardNames[] = {
    "Times-Roman", "Times-Bold",        "Times-Italic",    "Times-BoldItalic",   "Helvetica",
    "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier", "Courier-Bold",
    "Courier-Oblique", "Courier-BoldOblique", "Symbol", "ZapfDingbats"};

std::string WithoutSpaces(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

// The source of request: the document's, found once per request; a font without a
// document finds its own.
std::shared_ptr<TksFontSource> FontSource(TksCustomPDFDocument* owner, const ksplatform::FontRequest& request,
                                          const std::optional<ksplatform::FontFace>& given) {
  // This makes a fresh source: it takes the given face, or finds one for the request, and opens
  // its file. The program is not read here; ReadProgram reads it on demand.
  const auto load = [&] {
    auto source = std::make_shared<TksFontSource>();
    source->Face = given ? *given : ksplatform::FindFontFace(request);
    source->File = std::make_shared<ksplatform::FontFile>(source->Face);
    return source;
  };
  // A font without a document gets a new source on every call, shared with no other font.
  if (!owner) return load();
  // The key joins the face name with weight, italic, charset and pitch, each after a NUL. For
  // example, "Arial" at weight 400 gives a different key from "Arial4" with an empty number after
  // it.
  std::string key = request.Face;
  for (int32_t v : {request.Weight, static_cast<int32_t>(request.Italic), static_cast<int32_t>(request.Charset),
                    static_cast<int32_t>(request.Pitch)})
    key += '\0' + std::to_string(v);
  // A face given by its file is its own source.
  if (given) key = '\1' + given->File + '\0' + std::to_string(given->Index);
  // The slot lives in the document's registry map. So the first font made from a key loads the
  // source, and every later font with the same key gets that same shared object.
  std::shared_ptr<TksFontSource>& slot = TksFontRegistry::Of(*owner).Sources[key];
  if (!slot) slot = load();
  return slot;
}

// Reads the program once and checks it, so a damaged program is found before the font is
// called embeddable. Faces without TrueType outlines are OpenType fonts of CFF outlines,
// or programs we cannot embed (Type 1 files, bitmaps): only the first are kept.
void ReadProgram(TksFontSource& source) {
  // The flag is set before parsing, so a program that failed to parse is not parsed again by the
  // next font of this source.
  if (source.ProgramRead) return;
  source.ProgramRead = true;
  std::string program = source.File->Program();
  if (program.empty()) return;
  try {
    TksTrueTypeProgram check(program);
    // A face without TrueType outlines is kept only when its program has both a "CFF " and a
    // "cmap" table. Otherwise it returns with Program still empty.
    if (!source.Face.TrueTypeOutlines && !(check.HasTable("CFF ") && check.HasTable("cmap"))) return;
    source.CharacterMap = check.CharacterMap();
    source.GlyphWidths = check.GlyphWidths();
    if (source.Face.TrueTypeOutlines) {
      source.TrueType = true;
    } else {
      source.Cff = true;
      source.CidKeyed = check.CidKeyedOutlines();
    }
    // Program is set last. So when the check throws, Program stays empty and the flags below are
    // cleared.
    source.Program = std::make_shared<const std::string>(std::move(program));
  } catch (const EFontProgramError& e) {
    // Damage is recorded only for TrueType faces, so that MeasureFont warns about them. A CFF
    // program that fails is left out without a word.
    if (source.Face.TrueTypeOutlines) source.Damage = e.what();
    source.TrueType = source.Cff = source.CidKeyed = false;
  }
}

}  // namespace

// Codes below 32 always give 0, because BuildTable never fills them.
char32_t FontEncodingCharacter(int32_t encoding, uint8_t code) { return EncodingTable(encoding).Characters[code]; }

// This returns the single code the table keeps for the character, which is the lowest when several
// codes show it.
std::optional<uint8_t> FontEncodingCode(int32_t encoding, char32_t character) {
  const auto& codes = EncodingTable(encoding).Codes;
  auto it = codes.find(character);
  if (it == codes.end()) return std::nullopt;
  return it->second;
}

std::optional<char32_t> PlainEquivalent(char32_t c) {
  // No-break, typographic (en quad to hair), narrow no-break, medium mathematical and
  // ideographic spaces.
  if (c == 0x00A0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000) return U' ';
  if (c == 0x2011) return U'-';
  return std::nullopt;
}

// The text is scanned in order, and the first character that WinAnsi cannot hold, that is not a
// line feed and that has no plain equivalent decides the result. Text that is empty or fully held
// gives 0.
uint8_t CharsetForText(std::u32string_view text) {
  for (char32_t c : text) {
    if (c == U'\n' || FontEncodingCode(0, c) || PlainEquivalent(c)) continue;
    // The ranges are tested in this order. For example, "Привет" returns 204 at its first letter,
    // U+041F.
    if (c >= 0x400 && c < 0x530) return 204;
    if (c >= 0x370 && c < 0x400) return 161;
    if (c >= 0x590 && c < 0x600) return 177;
    if (c >= 0x600 && c < 0x700) return 178;
    if (c >= 0xE00 && c < 0xE80) return 222;
    // Kana must be tested before the wider range from 0x2E80 below, which also contains it and
    // would otherwise give 134.
    if (c >= 0x3040 && c < 0x3100) return 128;
    if ((c >= 0xAC00 && c < 0xD7B0) || (c >= 0x1100 && c < 0x1200)) return 129;
    if (c >= 0x2E80 && c < 0xA000) return 134;
    // Any other character outside WinAnsi gives 238.
    return 238;
  }
  return 0;
}

std::u32string ToCharacters(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Only a high surrogate that is followed by a low one is combined. For example, D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A high surrogate at the end, or before any
    // other unit, is copied as it stands.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      out += static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// These are guesses in points, replaced when the face gives metrics. For a 12-point font, Height()
// is -16, so the underline sits at 0.6 with thickness 3.2 and the strikeout at 1.2. The strikeout
// thickness stays -1 until StrikeoutSize is known.
TksPDFFontInfo::TksPDFFontInfo(const TksFont& font, TksCustomPDFDocument* owner)
    : UnderlinePosition(font.Size / 20),
      UnderlineThickness(std::abs(font.Height()) / 5),
      StrikeoutPosition(font.Size / 10),
      StrikeoutThickness(-1),
      Owner(owner) {
  // Each width starts at 600, but MeasureFont overwrites all 224 entries.
  Widths.fill(600);
}

TksPDFFont::TksPDFFont(const TksFont& font, bool charsetCheck, bool glyphMode, TksCustomPDFDocument* owner)
    : GlyphMode(glyphMode), font_(font), info_(font, owner) {
  Build(charsetCheck);
}

TksPDFFont::TksPDFFont(const TksFont& font, const ksplatform::FontFace& face, TksCustomPDFDocument* owner)
    : GlyphMode(true), font_(font), info_(font, owner), givenFace_(face) {
  Build(false);
}

void TksPDFFont::Build(bool charsetCheck) {
  MeasureFont(charsetCheck);
  ChooseBaseFontName();
  // The character map and glyph widths are read only for TrueType or CFF fonts that are either
  // non-Western or in glyph mode. Every other font keeps glyphOf_ empty, so GlyphOf finds nothing
  // in it.
  if ((info_.FontKind == ftkTrueType || cff_) && (!IsWestern() || GlyphMode)) {
    ReadCMap();
    ReadGlyphWidths();
  }
}

TksPDFFont::~TksPDFFont() = default;

// Unlike ChooseBaseFontName, this adds the style suffix even for "Symbol".
std::string TksPDFFont::BaseFontText(const TksFont& font) {
  std::string text = WithoutSpaces(font.Name);
  if (font.Bold || font.Italic) text += ',';
  if (font.Bold) text += "Bold";
  if (font.Italic) text += "Italic";
  return text;
}

void TksPDFFont::MeasureFont(bool charsetCheck) {
  ksplatform::FontRequest request;
  request.Face = font_.Name;
  request.Weight = font_.Weight();
  request.Italic = font_.Italic;
  request.Charset = font_.Charset;
  request.Pitch = font_.Pitch;
  // The font keeps the shared source so that Shaper can store its shaper there for the other fonts
  // of the same face.
  std::shared_ptr<TksFontSource> source = FontSource(info_.Owner, request, givenFace_);
  source_ = source;
  face_ = source->Face;
  if (face_.Substituted && info_.Owner)
    TksPageEditor(*info_.Owner).Warning(ksFormat(ksres::SFontSubstituted, font_.Name.c_str(), face_.Family.c_str()));
  file_ = source->File;
  // program_ starts empty, so Program() and the empty-program checks work even when the charset
  // check skips reading the program.
  program_ = std::make_shared<const std::string>();
  const ksplatform::FontMetrics& m = file_->Metrics();
  const double perEm = m.UnitsPerEm;

  // With charsetCheck on and a face that lacks the charset, the program is never read. FontKind
  // then stays ftkOther, so ChooseBaseFontName picks a standard name.
  if (!charsetCheck || face_.CoversCharset) {
    ReadProgram(*source);
    program_ = source->Program;
    if (source->TrueType) info_.FontKind = ftkTrueType;
    cff_ = source->Cff;
    cidKeyed_ = source->CidKeyed;
    if (!source->Damage.empty() && info_.Owner)
      TksPageEditor(*info_.Owner).Warning(ksFormat(ksres::SFontNotEmbeddable, font_.Name.c_str(), source->Damage.c_str()));
  }
  info_.FixedPitch = m.FixedPitch;

  // The widths are those of WinAnsi codes 32-255. A code with no character, or a character without
  // a glyph, gets 0.
  for (int code = 32; code < 256; ++code) {
    const char32_t c = FontEncodingCharacter(0, static_cast<uint8_t>(code));
    info_.Widths[code - 32] = c ? CharacterWidth(c).value_or(0) : 0;
  }
  if (info_.FixedPitch && !GlyphMode) info_.MaxWidth = CharacterWidth(U' ').value_or(info_.MaxWidth);

  const int32_t family = static_cast<int32_t>(m.Family);
  // The flags are built by arithmetic. For example, a fixed-pitch face with family bit 0x10 and
  // neither italic nor charset 2 gets 33 + 2 = 35. The same face without fixed pitch gets 34.
  int32_t flags = 33;
  if (family & 0x10) flags += 2;
  if (family & 0x40) flags += 8;
  if (!info_.FixedPitch) flags -= 1;
  if (font_.Charset == 2) flags -= 28;
  if (font_.Italic) flags += 64;
  info_.DescriptorFlags = flags;

  info_.Ascent = m.Ascent * 1000.0 / perEm;
  // Descent is always made negative, whichever sign the metrics use. Ascent is scaled to 1000 per
  // em, so 1854 of 2048 units gives about 905.3.
  info_.Descent = -std::abs(m.Descent * 1000.0 / perEm);
  info_.CapHeight = info_.Ascent;
  // The widths pass through whole screen pixels at 1000 points, as measured on a screen.
  const auto pixelPoints = [&](int32_t units) {
    // The integer division keeps only whole multiples of the screen's pixels per inch, so the
    // result is always a multiple of 72. For example, a full em gives round(1000·P/72)/P = 13, and
    // 13 × 72 = 936.
    const int32_t pixels = static_cast<int32_t>(std::lround(units * 1000.0 * ksplatform::kScreenPixelsPerInch / 72.0 / perEm));
    return pixels / ksplatform::kScreenPixelsPerInch * 72;
  };
  info_.AvgWidth = pixelPoints(m.AvgWidth);
  if (!(info_.FixedPitch && !GlyphMode)) info_.MaxWidth = pixelPoints(m.MaxWidth);
  // The box's right edge is the maximum width and its top and bottom are the rounded ascent and
  // descent. The left edge is fixed at -250.
  info_.FontBBox = {-250, static_cast<int32_t>(std::lround(info_.Ascent)), info_.MaxWidth,
                    static_cast<int32_t>(std::lround(info_.Descent))};

  if (info_.FontKind == ftkTrueType) {
    info_.ItalicAngle = static_cast<int32_t>(std::lround(m.ItalicAngle));
    info_.StemV = 78;
  }
  // Any face the services open has its decoration metrics; they beat the guesses.
  if (m.UnderlineThickness > 0) {
    // Font units are scaled to points at the font's size. For example, a thickness of 102 units of
    // 2048 at 12 points gives about 0.6.
    info_.UnderlinePosition = m.UnderlinePosition * font_.Size / perEm;
    info_.UnderlineThickness = m.UnderlineThickness * font_.Size / perEm;
  }
  if (m.StrikeoutSize > 0) {
    info_.StrikeoutPosition = m.StrikeoutPosition * font_.Size / perEm;
    info_.StrikeoutThickness = m.StrikeoutSize * font_.Size / perEm;
  }
}

void TksPDFFont::ChooseBaseFontName() {
  if (info_.FontKind != ftkOther) {
    BaseFontName = WithoutSpaces(font_.Name);
    // A font named "Symbol" keeps its bare name, with no style suffix.
    if (font_.Name != "Symbol") {
      if (font_.Bold || font_.Italic) BaseFontName += ',';
      if (font_.Bold) BaseFontName += "Bold";
      if (font_.Italic) BaseFontName += "Italic";
    }
    return;
  }
  // A face whose name is exactly a standard name keeps that name, whatever its style.
  for (const char* name : kStandardNames)
    if (font_.Name == name) {
      BaseFontName = name;
      return;
    }
  if (font_.Charset == 2) {
    BaseFontName = "ZapfDingbats";
    return;
  }
  // Every non-Western charset gets "Symbol" here.
  if (!IsWestern()) {
    BaseFontName = "Symbol";
    return;
  }
  // The row starts at the bold-italic entry of a family and is lowered for plain styles. For
  // example, a Swiss face that is neither italic nor bold gives 7 - 2 - 1 = 4, "Helvetica", and a
  // bold Roman face gives 3 - 2 = 1, "Times-Bold".
  const auto family = file_ ? file_->Metrics().Family : ksplatform::FontFamilyClass::DontCare;
  int32_t row;
  if (family == ksplatform::FontFamilyClass::Swiss || family == ksplatform::FontFamilyClass::Modern)
    row = 7;
  else if (family == ksplatform::FontFamilyClass::Roman || family == ksplatform::FontFamilyClass::Decorative)
    row = 3;
  else if (info_.FixedPitch)
    row = 11;
  else {
    // A face of no known family that is not fixed pitch keeps its own name, spaces included.
    BaseFontName = font_.Name;
    return;
  }
  if (!font_.Italic) row -= 2;
  if (font_.Weight() < 700) row -= 1;
  BaseFontName = kStandardNames[row];
}

void TksPDFFont::ReadCMap() {
  // Read with the program when it was checked.
  const std::map<char32_t, uint16_t>& map = source_->CharacterMap;
  GlyphIDs.reserve(map.size());
  CodePoints.reserve(map.size());
  glyphOf_.reserve(map.size());
  // The source map is ordered by character, so GlyphIDs and CodePoints come out in ascending
  // character order.
  for (const auto& [character, glyph] : map) {
    GlyphIDs.push_back(glyph);
    CodePoints.push_back(character);
    glyphOf_.emplace(character, glyph);
  }
}

void TksPDFFont::ReadGlyphWidths() {
  GlyphWidths = source_->GlyphWidths;
}

std::optional<uint16_t> TksPDFFont::GlyphOf(char32_t character) const {
  auto it = glyphOf_.find(character);
  if (it == glyphOf_.end()) return std::nullopt;
  return it->second;
}

// Each shown character adds four hex digits. For example, "Aé" where é has no glyph gives four
// digits, and *dropped rises by 1 only when a counter is passed.
std::string TksPDFFont::EncodeTextForFont(std::u32string_view text, int32_t* dropped) {
  std::string out;
  out.reserve(text.size() * 4);
  for (char32_t c : text) {
    if (auto glyph = GlyphOf(c)) {
      UsedCodePoints.insert(c);
      UsedGlyphs.insert(*glyph);
      // emplace does not overwrite, so a glyph keeps the characters it was first recorded with.
      glyphText_.emplace(*glyph, std::u32string(1, c));
      out += Hex4(*glyph);
    } else if (dropped) {
      ++*dropped;
    }
  }
  return out;
}

void TksPDFFont::RecordDrawn(std::u32string_view text) {
  // Without a program no subset can be built, so nothing is recorded. A font whose character map
  // was not read also records nothing, since GlyphOf finds no glyph.
  if (program_->empty()) return;
  for (char32_t c : text)
    if (auto glyph = GlyphOf(c)) {
      UsedCodePoints.insert(c);
      UsedGlyphs.insert(*glyph);
    }
}

uint16_t TksPDFFont::CodeFor(uint16_t glyph, std::u32string_view characters) {
  UsedGlyphs.insert(glyph);
  const std::u32string text(characters);
  auto own = glyphText_.find(glyph);
  if (own == glyphText_.end()) {
    glyphText_.emplace(glyph, text);
    return glyph;
  }
  // A repeat of the same characters, or any CFF font, shows the glyph under its own number.
  if (own->second == text || cff_) return glyph;
  auto key = std::make_pair(glyph, text);
  if (auto it = codeOf_.find(key); it != codeOf_.end()) return it->second;
  // New codes start after the glyph count and after the last code already handed out. For example,
  // with 500 glyphs, the first extra text for glyph 36 gets 500 and the next new pair gets 501.
  // codeOf_ returns the same code when a pair is asked for again.
  const size_t next = std::max(GlyphWidths.size(), aliases_.empty() ? 0 : static_cast<size_t>(aliases_.rbegin()->first) + 1);
  if (next > 0xFFFF) return glyph;  // no code left: the first characters stand
  const auto code = static_cast<uint16_t>(next);
  aliases_.emplace(code, glyph);
  glyphText_.emplace(code, text);
  codeOf_.emplace(std::move(key), code);
  return code;
}

// The view points into a map node, which later insertions do not move. So it stays valid as long
// as the font does.
std::u32string_view TksPDFFont::GlyphText(uint16_t code) const {
  auto it = glyphText_.find(code);
  return it == glyphText_.end() ? std::u32string_view() : std::u32string_view(it->second);
}

const ksplatform::TextShaper& TksPDFFont::Shaper() const {
  if (!source_->Shaper) {
    if (program_->empty()) throw std::runtime_error("No font program to shape with");
    // The shaper is stored in the shared source, so every font of that source reuses it. The
    // const_cast is needed because source_ points to a const TksFontSource.
    auto& slot = const_cast<TksFontSource&>(*source_).Shaper;
    slot = std::make_shared<ksplatform::TextShaper>(program_);
  }
  return *source_->Shaper;
}

std::optional<int32_t> TksPDFFont::CharacterWidth(char32_t character) const {
  if (!file_) return std::nullopt;
  std::optional<int32_t> advance = file_->Advance(character);
  // Symbol faces map their characters into the private-use page.
  if (!advance && font_.Charset == 2 && character < 0x100) advance = file_->Advance(0xF000 + character);
  if (!advance) return std::nullopt;
  // The advance is scaled to 1000 per em and rounded. For example, 1139 units of 2048 gives 556.
  return static_cast<int32_t>(std::lround(*advance * 1000.0 / file_->Metrics().UnitsPerEm));
}

double TksPDFFont::MeasuredWidth(std::u32string_view text, double size) const {
  if (!file_) return 0;
  int64_t units = 0;
  for (char32_t c : text) {
    std::optional<int32_t> advance = file_->Advance(c);
    if (!advance && font_.Charset == 2 && c < 0x100) advance = file_->Advance(0xF000 + c);
    // Characters without an advance add 0, and the sum is kept in 64 bits. For example, three
    // advances of 1139 at 12 points over 2048 units give 3417 × 12 / 2048 ≈ 20.02.
    units += advance.value_or(0);
  }
  return static_cast<double>(units) * size / file_->Metrics().UnitsPerEm;
}

std::array<int32_t, 224> TksPDFFont::WidthsFor(int32_t encoding) const {
  // WinAnsi reuses the widths measured at construction. Any other index is measured afresh,
  // out-of-range indexes being held to the ends as in EncodingTable.
  if (encoding == 0) return info_.Widths;
  std::array<int32_t, 224> widths{};
  for (int code = 32; code < 256; ++code) {
    const char32_t c = FontEncodingCharacter(encoding, static_cast<uint8_t>(code));
    widths[code - 32] = c ? CharacterWidth(c).value_or(0) : 0;
  }
  return widths;
}

std::optional<ksplatform::FontSubset> TksPDFFont::BuildSubsetFont(bool keepGlyphNumbers) const {
  if (program_->empty()) return std::nullopt;
  // std::set yields both lists in ascending order.
  const std::vector<char32_t> characters(UsedCodePoints.begin(), UsedCodePoints.end());
  const std::vector<uint32_t> glyphs(UsedGlyphs.begin(), UsedGlyphs.end());
  std::optional<ksplatform::FontSubset> subset =
      ksplatform::SubsetFontProgram(*program_, characters, glyphs, keepGlyphNumbers);
  // A subset no smaller than the whole program is dropped, so the caller embeds the whole program
  // instead.
  if (!subset || subset->Program.size() >= program_->size()) return std::nullopt;
  return subset;
}

std::string ToUnicodeCMap(const std::vector<std::pair<uint16_t, char32_t>>& pairs) {
  std::map<uint16_t, std::u32string> byGlyph;
  // Since emplace keeps the first entry, a later pair for the same glyph is ignored.
  for (const auto& [glyph, character] : pairs) byGlyph.emplace(glyph, std::u32string(1, character));  // first wins
  return ToUnicodeCMap(byGlyph);
}

std::string ToUnicodeCMap(const std::map<uint16_t, std::u32string>& byGlyph) {
  std::string out =
      "/CIDInit /ProcSet findresource begin\r\n"
      "12 dict begin\r\n"
      "begincmap\r\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\r\n"
      "/CMapName /Adobe-Identity-UCS def\r\n"
      "/CMapType 2 def\r\n"
      "1 begincodespacerange\r\n"
      "<0000> <FFFF>\r\n"
      "endcodespacerange\r\n";
  // The entries are written in ascending code order, in blocks of at most 100. For example, 250
  // codes give blocks of 100, 100 and 50, each written as lines like "<0024> <0041>". An empty map
  // gives no block.
  auto it = byGlyph.begin();
  while (it != byGlyph.end()) {
    std::string block;
    int32_t count = 0;
    for (; it != byGlyph.end() && count < 100; ++it, ++count)
    {
      std::string text;
      for (char32_t c : it->second) text += Utf16Hex(c);
      block += "<" + Hex4(it->first) + "> <" + text + ">\r\n";
    }
    out += std::to_string(count) + " beginbfchar\r\n" + block + "endbfchar\r\n";
  }
  out +=
      "endcmap\r\n"
      "CMapName currentdict /CMap defineresource pop\r\n"
      "end\r\n"
      "end\r\n";
  return out;
}
