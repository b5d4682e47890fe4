/*
 * Parses PDF syntax straight from a byte buffer: a cursor pos_ walks the data, turning tokens into
 * boolean, null, number, reference, name, string, array, dictionary and indirect objects, and
 * separately reads the header, the startxref offset, the trailer and raw stream data. ParseObject
 * dispatches on the first byte and recurses through ReadArrayObject and ReadDictObject, which
 * count their depth with a NestingGuard and collect members in the reader-wide keyScratch_ and
 * valueScratch_ vectors through a ScratchGuard. In lenient mode a limited budget, recoveries_,
 * lets Recover skip bad tokens inside containers. Strings and streams are decrypted when a
 * decryptor is set, using the number recorded by the last object header. Stream extents are
 * settled against a lazily built, sorted index of every "endstream" in the data.
 */
#include "parse/ksPDFParsers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "base/ksPDFResStrs.h"
#include "base/ksSyntax.h"

namespace {

// Character classes as bit flags: kWhite marks parser white space, kTokenDelim marks a byte that
// ends a token (white space or a delimiter), kNameTerm marks a byte that ends a name.
enum : uint8_t { kWhite = 1, kTokenDelim = 2, kNameTerm = 4 };

// Built at compile time so each class test below is a single table lookup; one byte may carry
// several flags.
constexpr auto kClasses = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    if (ksIsParserWhiteSpace(static_cast<uint8_t>(c))) t[c] |= kWhite | kTokenDelim;
  // A name ends at white space other than NUL (a NUL is part of the name).
  for (int c = 1; c < 256; ++c)
    if (ksIsParserWhiteSpace(static_cast<uint8_t>(c))) t[c] |= kNameTerm;
  // Delimiters end both tokens and names, on top of any white-space flags set above.
  for (int c = 0; c < 256; ++c)
    if (ksIsDelimiter(static_cast<uint8_t>(c))) t[c] |= kTokenDelim | kNameTerm;
  return t;
}();

inline bool IsWhite(uint8_t c) { return kClasses[c] & kWhite; }
inline bool IsTokenDelim(uint8_t c) { return kClasses[c] & kTokenDelim; }
inline bool IsNameTerm(uint8_t c) { return kClasses[c] & kNameTerm; }
// ASCII letters and digits only; OR-ing 0x20 folds upper case onto lower case, so 'S' (0x53) tests
// as 's' (0x73).
inline bool IsAlnum(uint8_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

constexpr std::string_view kEndstream = "endstream";

// The character a parse error names: the byte found, or the end of the data.
std::string Found(int c) { return c < 0 ? std::string(ksres::SEndOfData) : std::string(1, static_cast<char>(c)); }

// Case is folded with the same 0x20 bit, which is only meaningful for letters; callers compare
// against letter keywords such as "obj" and "startxref".
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// Example: "+17" gives 17 and a leading "-" is accepted by std::from_chars itself, while "", "+",
// "+-3" and "12x" fail because nothing is left or the whole text is not consumed; a value out of
// range for T fails through the error code.
template <class T>
bool TryStrToInt(std::string_view text, T& value) {
  // The sign "+" is accepted as numbers in PDF files may carry it.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// chars_format::fixed admits no exponent, so "2.50" parses but "1.0e3" stops at "e" and fails the
// end check; "+" is handled as in TryStrToInt.
bool TryStrToReal(std::string_view text, double& value) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  return ec == std::errc() && end == text.data() + text.size();
}

std::string HexBodyToBytes(std::string_view body) { return HexDigitsToBytes(body); }

// Resolves the escapes of a literal string's body.
std::string UnescapeLiteral(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    // A backslash at the very end of the body is copied as an ordinary byte.
    if (c != '\\' || i + 1 >= body.size()) {
      out.push_back(c);
      continue;
    }
    char n = body[i + 1];
    switch (n) {
      case '(': case ')': case '\\': out.push_back(n); ++i; break;
      case 'b': out.push_back('\b'); ++i; break;
      case 'f': out.push_back('\f'); ++i; break;
      case 'n': out.push_back('\n'); ++i; break;
      case 'r': out.push_back('\r'); ++i; break;
      case 't': out.push_back('\t'); ++i; break;
      default:
        // Octal escape: "\101" gives 65 ('A'); a digit 8 simply adds 8 at its place, and the sum
        // is cut to a byte, so "\777" (511) gives 255.
        if (n >= '0' && n <= '8') {
          // One to three digits, the digit 8 accepted as files carry it.
          int value = 0, digits = 0;
          // Digits beyond the third are left as text: "\1234" gives the byte 83 followed by '4'.
          while (digits < 3 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '8') {
            value = value * 8 + (body[i + 1] - '0');
            ++digits;
            ++i;
          }
          out.push_back(static_cast<char>(value & 0xFF));
        } else {
          // i is not advanced, so the byte after the backslash is copied on the next pass as an
          // ordinary character.
          out.push_back('\\');  // an unknown escape keeps its backslash
        }
    }
  }
  return out;
}

}  // namespace

// Exported wrappers over the same rules: optional "+", no surrounding text, range checked for the
// target width.
bool ksTryStrToInt32(std::string_view text, int32_t& value) { return TryStrToInt(text, value); }
bool ksTryStrToInt64(std::string_view text, int64_t& value) { return TryStrToInt(text, value); }

// A constructor that throws has no destructor run, so the increment is undone here to keep depth_
// balanced.
TksPDFStreamReader::NestingGuard::NestingGuard(TksPDFStreamReader& r) : reader(r) {
  if (++reader.depth_ > kMaxNesting) {
    --reader.depth_;
    throw ENestingTooDeep(ksFormat(ksres::SNestingTooDeep, kMaxNesting));
  }
}

// keyBase and valueBase mark where this container's entries begin in the shared vectors; a nested
// container pushes above them and truncates back before the outer one goes on, so one pair of
// vectors serves every level. After a successful move the vectors are already at the bases and
// these resizes change nothing.
TksPDFStreamReader::ScratchGuard::~ScratchGuard() {
  // After an error, what the container had read so far is dropped here.
  reader.keyScratch_.resize(keyBase);
  reader.valueScratch_.resize(valueBase);
}

// Arrays have no keys, so only the values above valueBase are taken, in order, and the value
// vector truncated back.
void TksPDFStreamReader::ScratchGuard::MoveValues(std::vector<TksPDFObjectPtr>& to) {
  auto& from = reader.valueScratch_;
  to.reserve(from.size() - valueBase);
  for (size_t i = valueBase; i < from.size(); ++i) to.push_back(std::move(from[i]));
  from.resize(valueBase);
}

// Keys and values were pushed in pairs, so both spans have equal length; a value may be a null
// pointer for a key that had none before ">>". Both vectors are then truncated to the bases.
void TksPDFStreamReader::ScratchGuard::MoveInto(TksPDFDictObject& dict) {
  auto& keys = reader.keyScratch_;
  auto& values = reader.valueScratch_;
  dict.AppendEntries(std::span(keys).subspan(keyBase), std::span(values).subspan(valueBase));
  keys.resize(keyBase);
  values.resize(valueBase);
}

// A null data pointer forces size 0, so every read sees the end of the data.
TksPDFStreamReader::TksPDFStreamReader(const uint8_t* data, uint64_t size, int32_t documentID,
                                       TksPDFDecryptor* decryptor)
    : DocumentID(documentID), Decryptor(decryptor), data_(data), size_(data ? size : 0) {}

// Returns up to count bytes at the cursor without moving it: fewer near the end, none at or past
// it. The view points into the caller's buffer.
std::string_view TksPDFStreamReader::PeekString(uint64_t count) const {
  if (pos_ >= size_) return {};
  uint64_t n = std::min(count, size_ - pos_);
  return {reinterpret_cast<const char*>(data_ + pos_), static_cast<size_t>(n)};
}

std::string_view TksPDFStreamReader::ReadString(uint64_t count) {
  std::string_view s = PeekString(count);
  pos_ += s.size();
  return s;
}

void TksPDFStreamReader::SkipWhiteSpace() {
  pos_ = SkipWhiteSpaceFrom(pos_, size_);
}

// A token runs up to the next white space or delimiter; since the first byte is always taken, a
// lone "[" forms a one-byte token. White space after it is skipped, so "12 0 R" yields "12", "0",
// "R" on three calls. Empty only at the end of the data.
std::string_view TksPDFStreamReader::ReadTokenView() {
  if (pos_ >= size_) return {};
  uint64_t start = pos_++;  // the first byte is taken whatever it is, so "]" is a token
  while (pos_ < size_ && !IsTokenDelim(data_[pos_])) ++pos_;
  std::string_view token(reinterpret_cast<const char*>(data_ + start), static_cast<size_t>(pos_ - start));
  SkipWhiteSpace();
  return token;
}

std::string TksPDFStreamReader::ReadToken() { return std::string(ReadTokenView()); }

// Moves the cursor past white space and comments but leaves the word itself unread; the word stops
// at white space or a delimiter.
std::string TksPDFStreamReader::PeekWord() {
  SkipWhiteSpace();
  uint64_t end = pos_;
  while (end < size_ && !IsNameTerm(data_[end])) ++end;
  return std::string(reinterpret_cast<const char*>(data_ + pos_), static_cast<size_t>(end - pos_));
}

// Reads three tokens and then restores pos_: "12 0 obj" gives true with 12 and 0, "12 0 R" gives
// false, and the cursor is unchanged either way.
bool TksPDFStreamReader::PeekObjectHeader(int32_t& objectNumber, int32_t& generation) {
  uint64_t saved = pos_;
  SkipWhiteSpace();
  std::string_view t1 = ReadTokenView();
  std::string_view t2 = ReadTokenView();
  std::string_view t3 = ReadTokenView();
  pos_ = saved;
  return EqualsNoCase(t3, "obj") && TryStrToInt(t1, objectNumber) && TryStrToInt(t2, generation);
}

TksPDFObjectPtr TksPDFStreamReader::ParseObject() {
  SkipWhiteSpace();
  int c = PeekByte();
  // A null result, rather than an exception, tells ReadArrayObject and ReadDictObject that their
  // member list has ended; they check whether the byte is their own closing delimiter.
  switch (c) {
    case -1:
    case ')':
    case ']':
    case '>':
    case '}':
      return nullptr;  // no value: ends an array or dictionary
    case '[':
      return ReadArrayObject();
    case '/':
      return ReadNameObject();
    case '(':
      return ReadStringObject();
    case '<':
      // "<<" opens a dictionary; a single "<" opens a hex string.
      if (PeekString(2) == "<<") return ReadDictObject();
      return ReadStringObject();
    case 't':
      // The keyword bytes are consumed even when they do not match, and the error names the
      // expected keyword.
      if (ReadString(4) != "true") throw EBooleanError(ksFormat(ksres::SBooleanError, "true"));
      return std::make_unique<TksPDFBooleanObject>(true);
    case 'f':
      if (ReadString(5) != "false") throw EBooleanError(ksFormat(ksres::SBooleanError, "false"));
      return std::make_unique<TksPDFBooleanObject>(false);
    case 'n':
      if (ReadString(4) != "null") throw ENullObjectError(ksres::SNullObjectError);
      return std::make_unique<TksPDFNullObject>();
    default:
      // Any other first byte is taken as the start of a number, reference or object header; bytes
      // forming none of these end in ESyntaxError.
      return ParseNumberOrReference();
  }
}

// Looks at three tokens: "12 0 R" is a reference, "12 0 obj" starts an indirect object whose value
// is parsed recursively, and anything else is a single number, the two extra tokens being given
// back. At the end of the data the extra tokens are empty and match neither keyword.
TksPDFObjectPtr TksPDFStreamReader::ParseNumberOrReference() {
  SkipWhiteSpace();
  std::string_view t1 = ReadTokenView();
  uint64_t afterFirst = pos_;
  std::string_view t2 = ReadTokenView();
  std::string_view t3 = ReadTokenView();

  auto toInt32 = [](std::string_view t) {
    int32_t v = 0;
    if (!TryStrToInt(t, v)) throw ESyntaxError(ksFormat(ksres::SInvalidInteger, std::string(t).c_str()));
    return v;
  };
  // Generations must fit 16 bits: "5 70000 R" fails here rather than wrapping.
  auto toGeneration = [&](std::string_view t) {
    int32_t v = toInt32(t);
    if (v < 0 || v > 65535) throw ESyntaxError(ksFormat(ksres::SInvalidGeneration, std::string(t).c_str()));
    return static_cast<uint16_t>(v);
  };

  if (t3 == "R") {
    int32_t number = toInt32(t1);
    return std::make_unique<TksPDFIndirectReference>(DocumentID, number, toGeneration(t2));
  }
  if (EqualsNoCase(t3, "obj")) {
    int32_t number = toInt32(t1);
    uint16_t generation = toGeneration(t2);
    // The object counts as one nesting level, so headers quoted inside values also meet the depth
    // limit.
    NestingGuard guard(*this);
    // These stay set after the object is read; ReadStringObject passes them to the decryptor.
    CurrentObjectNumber = number;
    CurrentGeneration = generation;
    if (depth_ == 1) recoveries_ = kMaxRecoveries;  // a header quoted inside a value gives no more
    TksPDFObjectPtr value;
    // An object with nothing before "endobj" is taken as null.
    if (PeekWord() != "endobj") value = ParseObject();
    if (!value) value = std::make_unique<TksPDFNullObject>();
    // Only a dictionary may precede "stream". The cursor is left at the keyword, where
    // ReadStreamData expects it; the stream data are not read here.
    if (PeekWord() == "stream") {
      if (value->ObjectType != otDictionary) throw EStreamReadError(ksres::SStreamReadError);
      std::unique_ptr<TksPDFDictObject> dict(static_cast<TksPDFDictObject*>(value.release()));
      value = std::make_unique<TksPDFStreamObject>(std::move(dict));
    }
    return std::make_unique<TksPDFIndirectObject>(DocumentID, number, generation, std::move(value));
  }

  pos_ = afterFirst;  // the two tokens read ahead are given back
  // A dot selects a real: "3.5" gives 3.5, while "1.2.3" fails to parse and becomes the string
  // "(1.2.3)".
  if (t1.find('.') != std::string_view::npos) {
    double real = 0;
    if (TryStrToReal(t1, real)) return std::make_unique<TksPDFRealObject>(real);
    // Not a number after all: kept as a string holding the token, so nothing is lost.
    return std::make_unique<TksPDFStringObject>("(" + std::string(t1) + ")");
  }
  // The narrowest type that fits is chosen: "42" is an Int32, "3000000000" an Int64, and "abc" or
  // a number beyond int64 an error.
  int32_t i32 = 0;
  if (TryStrToInt(t1, i32)) return std::make_unique<TksPDFIntegerObject>(i32);
  int64_t i64 = 0;
  if (TryStrToInt(t1, i64)) return std::make_unique<TksPDFInt64Object>(i64);
  throw ESyntaxError(ksFormat(ksres::SInvalidInteger, std::string(t1).c_str()));
}

std::unique_ptr<TksPDFArrayObject> TksPDFStreamReader::ReadArrayObject() {
  SkipWhiteSpace();
  int c = PeekByte();
  // The error names the byte found in place of "[", or the end of the data.
  if (c != '[') throw EArrayReadError(ksFormat(ksres::SArrayReadError, Found(c).c_str()));
  ++pos_;
  NestingGuard guard(*this);
  ScratchGuard scratch(*this);
  SkipWhiteSpace();
  while (PeekByte() != ']') {
    TksPDFObjectPtr item;
    const uint64_t from = pos_;
    try {
      item = ParseObject();
    } catch (const ENestingTooDeep&) {
      throw;
    } catch (const Exception&) {
      // Any other failure skips the first token from the member's start and retries; once the
      // budget is spent or the data end, the original error propagates.
      if (!Recover(from)) throw;
      SkipWhiteSpace();
      continue;
    }
    // A null item means ParseObject met a closing delimiter or the end of the data; the check
    // below accepts only "]", so "[1 2 >" fails naming ">".
    if (!item) break;
    valueScratch_.push_back(std::move(item));
    SkipWhiteSpace();
  }
  c = ReadByte();
  // Only "]" closes an array: another closing delimiter or the end of the data is an error.
  if (c != ']') throw EArrayReadError(ksFormat(ksres::SArrayReadError, Found(c).c_str()));
  auto array = std::make_unique<TksPDFArrayObject>();
  // Members leave the scratch vector only on success; on any throw the ScratchGuard destructor
  // discards them.
  scratch.MoveValues(array->Items);
  return array;
}

std::unique_ptr<TksPDFDictObject> TksPDFStreamReader::ReadDictObject() {
  SkipWhiteSpace();
  std::string_view open = PeekString(2);
  if (open != "<<") {
    // The error names the first byte that breaks "<<": "x" names x, "<a" names a, and a lone "<"
    // at the end names the end of data.
    int bad = open.empty() ? -1 : (open[0] != '<' ? static_cast<uint8_t>(open[0])
                                                  : (open.size() < 2 ? -1 : static_cast<uint8_t>(open[1])));
    throw EDictionaryReadError(ksFormat(ksres::SDictionaryReadError, Found(bad).c_str()));
  }
  pos_ += 2;
  NestingGuard guard(*this);
  ScratchGuard scratch(*this);
  for (;;) {
    SkipWhiteSpace();
    int c = PeekByte();
    // The first ">" is taken as the start of the closing ">>" and two bytes are consumed.
    if (c == '>') {
      ReadString(2);
      break;
    }
    if (c < 0) throw EDictionaryReadError(ksFormat(ksres::SDictionaryReadError, ksres::SEndOfData));
    uint64_t from = pos_;
    std::string key;
    TksPDFObjectPtr value;
    try {
      // In lenient mode a member not starting with "/" is parsed and discarded, costing one
      // recovery: in "<< /A 1 2 /B 3 >>" the "2" is dropped. If it parses to nothing (a stray ")"
      // or "]"), Recover skips one token instead.
      if (c != '/' && Lenient && recoveries_ > 0) {
        // A value where a key should stand (its key was lost) is skipped whole.
        --recoveries_;
        if (!ParseObject() && !Recover(from)) throw EDictionaryReadError(ksFormat(ksres::SDictionaryReadError, Found(c).c_str()));
        continue;
      }
      // Outside that case a missing "/" throws ENameReadError, which the handler below may still
      // recover from.
      key = ReadNameText();
      // From here a failure skips from the value's start, and the key is not stored, since the
      // loop continues before the push below.
      from = pos_;
      value = ParseObject();  // none before ">>": the key is kept without a value
    } catch (const ENestingTooDeep&) {
      throw;
    } catch (const Exception&) {
      // A key whose value does not parse goes with the value's first token.
      if (!Recover(from)) throw;
      continue;
    }
    // Keys and values are pushed together so both vectors stay the same length above their bases.
    keyScratch_.emplace_back(key);
    valueScratch_.push_back(std::move(value));
  }
  auto dict = std::make_unique<TksPDFDictObject>();
  scratch.MoveInto(*dict);
  return dict;
}

// Each call spends one recovery even when it then reports failure. It moves the cursor to from,
// skips white space and one token, and reports whether data remain. Strict mode, an empty budget
// or a start at the end of the data refuse at once.
bool TksPDFStreamReader::Recover(uint64_t from) {
  if (!Lenient || recoveries_ <= 0 || from >= size_) return false;
  --recoveries_;
  pos_ = from;
  SkipWhiteSpace();
  const uint64_t start = pos_;
  const std::string_view token = ReadTokenView();
  // The object's own end is no junk inside it: the value was cut short.
  if (token == "endobj" || token == "endstream" || token == "stream") return false;
  // Forces at least one byte of progress, so a caller retrying in a loop cannot stay at the same
  // position.
  if (pos_ == start) ++pos_;
  // False when the skip reached the end, so the caller rethrows instead of looping there.
  return pos_ < size_;
}

std::unique_ptr<TksPDFNameObject> TksPDFStreamReader::ReadNameObject() {
  return std::make_unique<TksPDFNameObject>(ReadNameText());
}

// The returned text keeps its leading "/" and its bytes as written: "/Type 1" gives "/Type" and
// leaves the cursor at "1", one white-space byte after the name being consumed. A NUL byte does
// not end a name.
std::string TksPDFStreamReader::ReadNameText() {
  SkipWhiteSpace();
  int c = PeekByte();
  if (c != '/') throw ENameReadError(ksFormat(ksres::SNameReadError, Found(c).c_str()));
  uint64_t start = pos_++;
  while (pos_ < size_ && !IsNameTerm(data_[pos_])) ++pos_;
  std::string text(reinterpret_cast<const char*>(data_ + start), static_cast<size_t>(pos_ - start));
  if (pos_ < size_ && IsWhite(data_[pos_])) ++pos_;
  return text;
}

std::unique_ptr<TksPDFStringObject> TksPDFStreamReader::ReadStringObject() {
  SkipWhiteSpace();
  int c = ReadByte();
  if (c != '(' && c != '<') throw EStringReadError(ksFormat(ksres::SStringReadError, Found(c).c_str()));
  const uint8_t open = static_cast<uint8_t>(c);
  const uint8_t close = open == '(' ? ')' : '>';
  const bool hex = open == '<';
  std::string body;
  // depth counts unescaped nested openers, so "(a(b)c)" gives the body "a(b)c"; the outer
  // delimiters are not stored.
  int depth = 1;
  for (;;) {
    if (pos_ >= size_) throw EStringReadError(ksFormat(ksres::SStringReadError, ksres::SEndOfData));
    uint8_t b = data_[pos_++];
    // Escapes are kept as backslash plus byte for UnescapeLiteral, except a backslash before CR or
    // LF, which is dropped with that byte as a line continuation.
    if (b == '\\') {
      if (pos_ >= size_) throw EStringReadError(ksFormat(ksres::SStringReadError, ksres::SEndOfData));
      uint8_t n = data_[pos_++];
      if (n == 13 || n == 10) continue;  // line continuation; after CR an LF stays in the text
      body.push_back('\\');
      body.push_back(static_cast<char>(n));
      continue;
    }
    if (b == open) {
      ++depth;
    } else if (b == close && --depth == 0) {
      break;
    }
    body.push_back(static_cast<char>(b));
  }
  // Hex strings keep their digits as written; only literal strings have escapes resolved here.
  std::string content = hex ? std::move(body) : UnescapeLiteral(body);
  bool isHex = hex;
  if (Decryptor && !content.empty()) {
    // Empty strings skip decryption; otherwise this fails only when neither the object number nor
    // the generation has been set by a header.
    if (CurrentObjectNumber == -1 && CurrentGeneration == -1) throw EInvalidObjectNo(ksres::SInvalidObjectNo);
    // Hex digits become bytes first, since decryption works on bytes.
    if (hex) content = HexBodyToBytes(content);
    Decryptor->DecryptString(CurrentObjectNumber, CurrentGeneration, content);
    isHex = false;  // decrypted bytes are kept in literal form
  }
  // The string is stored with its delimiters: without a decryptor "<48 49>" is kept as "<48 49>"
  // with isHex true.
  std::string text;
  text.reserve(content.size() + 2);
  text.push_back(isHex ? '<' : '(');
  text += content;
  text.push_back(isHex ? '>' : ')');
  return std::make_unique<TksPDFStringObject>(std::move(text), isHex);
}

// The position <= size_ test keeps size_ - position from wrapping, and the length check keeps
// memcmp inside the data.
bool TksPDFStreamReader::EndstreamAt(uint64_t position) const {
  return position <= size_ && size_ - position >= kEndstream.size() &&
         std::memcmp(data_ + position, kEndstream.data(), kEndstream.size()) == 0;
}

// Runs once per reader: every "endstream" in the data, including any inside stream contents, is
// recorded in ascending offset order, which lets the searches below use std::lower_bound. Matches
// do not overlap because the scan resumes after each one.
void TksPDFStreamReader::IndexEndstreams() {
  if (endstreamsIndexed_) return;
  endstreamsIndexed_ = true;
  const uint8_t* p = data_;
  const uint8_t* end = data_ + size_;
  while (p && end - p >= static_cast<ptrdiff_t>(kEndstream.size())) {
    p = static_cast<const uint8_t*>(memmem(p, static_cast<size_t>(end - p), kEndstream.data(), kEndstream.size()));
    if (!p) break;
    endstreams_.push_back(static_cast<uint64_t>(p - data_));
    p += kEndstream.size();
  }
}

bool TksPDFStreamReader::FindEndstream(uint64_t start, uint64_t& found) {
  IndexEndstreams();
  auto it = std::lower_bound(endstreams_.begin(), endstreams_.end(), start);
  if (it == endstreams_.end()) return false;
  found = *it;
  return true;
}

// Like FindEndstream but passes over keywords not followed, within kMaxGapBeforeEndstream bytes of
// white space or comments, by "endobj". nextClosing_[i] holds the index of the first such keyword
// at or after index i, or count when none follows: with three keywords of which only the last is
// followed by "endobj", it is {2, 2, 2}.
bool TksPDFStreamReader::FindClosingEndstream(uint64_t start, uint64_t& found) {
  IndexEndstreams();
  if (!closingIndexed_) {
    closingIndexed_ = true;
    static constexpr std::string_view kEndobj = "endobj";
    // Filled from the end, so each keyword looks only at the few bytes after it.
    const auto count = static_cast<uint32_t>(std::min<size_t>(endstreams_.size(), UINT32_MAX));
    // count doubles as the "none" mark, so nextClosing_[i] >= count below means no closing
    // keyword.
    nextClosing_.assign(count, count);
    uint32_t next = count;
    for (uint32_t i = count; i-- > 0;) {
      const uint64_t after = endstreams_[i] + kEndstream.size();
      const uint64_t at = SkipWhiteSpaceFrom(after, after + kMaxGapBeforeEndstream);
      // at never exceeds size_ (SkipWhiteSpaceFrom clamps its limit), so the difference cannot
      // wrap and memcmp stays in bounds.
      if (size_ - at >= kEndobj.size() && std::memcmp(data_ + at, kEndobj.data(), kEndobj.size()) == 0) next = i;
      nextClosing_[i] = next;
    }
  }
  const auto it = std::lower_bound(endstreams_.begin(), endstreams_.end(), start);
  const auto i = static_cast<size_t>(it - endstreams_.begin());
  if (i >= nextClosing_.size() || nextClosing_[i] >= nextClosing_.size()) return false;
  found = endstreams_[nextClosing_[i]];
  return true;
}

// Stops at limit, clamped to size_; a comment running past limit also stops at it.
uint64_t TksPDFStreamReader::SkipWhiteSpaceFrom(uint64_t position, uint64_t limit) const {
  limit = std::min(limit, size_);
  while (position < limit) {
    const uint8_t c = data_[position];
    if (c == '%') {
      // A comment runs to the end of its line; the line end is skipped as white space.
      while (position < limit && data_[position] != 13 && data_[position] != 10) ++position;
    } else if (IsWhite(c)) {
      ++position;
    } else {
      break;
    }
  }
  return position;
}

// Returns where the unbroken run of white space ending at keyword begins: white bytes at 96 to 99
// and the keyword at 100 give 96. Comments do not count as part of this run.
uint64_t TksPDFStreamReader::WhiteRunBefore(uint64_t keyword) {
  // Kept per keyword: streams whose lengths all land in the run before one "endstream"
  // walk it once between them.
  auto [it, added] = whiteBefore_.try_emplace(keyword, keyword);
  if (added) {
    uint64_t q = keyword;
    while (q > 0 && IsWhite(data_[q - 1])) --q;
    it->second = q;
  }
  return it->second;
}

// Settles where data from start end and how well length fits, in order: the keyword just after the
// claimed end (exact), the keyword starting one or two bytes before it, the claimed end lying in
// the white space before the first keyword after start (exact), otherwise that first keyword with
// the fit measured. False only when no "endstream" follows start.
bool TksPDFStreamReader::LocateStreamData(uint64_t start, int64_t length, TksStreamExtent& extent, uint64_t limit) {
  start = std::min(start, size_);
  // inside holds when length is not negative and start + length stays within the data; claimed is
  // then that end, else 0.
  const bool inside = length >= 0 && static_cast<uint64_t>(length) <= size_ - start;
  const uint64_t claimed = inside ? start + static_cast<uint64_t>(length) : 0;
  uint64_t found = 0;
  bool slipped = false;
  if (inside && claimed <= limit) {
    // Only a short gap is looked at here: a long one is settled against the first
    // "endstream" below, so no run of white space is walked once per stream.
    const uint64_t gapEnd = claimed + std::min(kMaxGapBeforeEndstream, size_ - claimed);
    const uint64_t at = SkipWhiteSpaceFrom(claimed, gapEnd);
    if (EndstreamAt(at)) {
      extent = {static_cast<uint64_t>(length), at, lfExact};
      return true;
    }
    // A length that counts an end-of-line too many ends a byte or two into the keyword.
    for (uint64_t back = 1; back <= 2 && !slipped && claimed >= start + back; ++back)
      if (EndstreamAt(claimed - back)) {
        found = claimed - back;
        slipped = true;
      }
  }
  if (!slipped) {
    // The data end at the first "endstream" after their start: a length reaching past it
    // would take in the objects that follow, up to another stream's end (or, landing on
    // that end, hide the objects between).
    if (!FindEndstream(start, found)) return false;
    if (inside && claimed <= found && claimed >= WhiteRunBefore(found)) {
      // The length is right; only white space stands before the keyword.
      extent = {static_cast<uint64_t>(length), found, lfExact};
      return true;
    }
  }
  const uint64_t count = found - start;
  // A length that counts the end-of-line before "endstream", or leaves it out, whether
  // it is one byte or two, describes the same data.
  uint64_t content = count;
  // LF then CR are trimmed, so a CRLF, LF or CR before the keyword is removed: start 100, keyword
  // 112 and CR LF at 110 and 111 give count 12 and content 10, so a length of 10 to 12 rates
  // lfLineEnd while 40 or a negative length rates lfRecovered.
  if (content > 0 && data_[start + content - 1] == 10) --content;
  if (content > 0 && data_[start + content - 1] == 13) --content;
  const bool lineEnd = length >= 0 && static_cast<uint64_t>(length) >= content && static_cast<uint64_t>(length) <= content + 2;
  extent = {count, found, lineEnd ? lfLineEnd : lfRecovered};
  return true;
}

// Requires the cursor before "stream"; on success leaves it just after "endstream" and records in
// LastLengthFit how well length matched.
std::unique_ptr<TksMemoryStream> TksPDFStreamReader::ReadStreamData(int64_t length, int32_t objectNumber,
                                                                    int32_t generation, uint64_t limit) {
  SkipWhiteSpace();
  if (ReadString(6) != "stream") throw EStreamReadError(ksres::SStreamReadError);
  while (pos_ < size_ && (data_[pos_] == ' ' || data_[pos_] == '\t')) ++pos_;
  // Spaces and tabs, then an optional CR, then an optional LF are skipped, so "stream\r\n",
  // "stream\n" and "stream\r" all start the data on the next byte.
  if (pos_ < size_ && data_[pos_] == 13) ++pos_;
  if (pos_ < size_ && data_[pos_] == 10) ++pos_;
  const uint64_t start = std::min(pos_, size_);

  TksStreamExtent extent;
  // Reset first so a failed search does not leave the previous stream's fit.
  LastLengthFit = lfExact;
  if (!LocateStreamData(start, length, extent, limit)) {
    // On failure the cursor is moved to the end of the data.
    pos_ = size_;
    throw EEndStreamError(ksres::SEndStreamError);
  }
  LastLengthFit = extent.fit;
  const uint64_t count = extent.count;

  std::unique_ptr<TksMemoryStream> data;
  if (Decryptor) {
    // Both parts of the enclosing object's number must be set, though decryption itself uses the
    // numbers passed in.
    if (CurrentObjectNumber == -1 || CurrentGeneration == -1) throw EInvalidObjectNo(ksres::SInvalidObjectNo);
    data = std::make_unique<TksMemoryStream>();
    // The bytes are copied into the stream's own buffer and decrypted in place.
    data->Buffer().assign(data_ + start, data_ + start + count);
    Decryptor->DecryptStream(objectNumber, generation, data->Buffer());
  } else if (BorrowStreamData) {
    data = TksMemoryStream::Borrow(data_ + start, static_cast<size_t>(count));
  } else {
    data = std::make_unique<TksMemoryStream>(
        std::string_view(reinterpret_cast<const char*>(data_ + start), static_cast<size_t>(count)));
  }
  // The keyword was found above: the white space before it is not walked again.
  pos_ = extent.keyword + kEndstream.size();
  return data;
}

TksPDFVersion TksPDFStreamReader::ReadHeader() {
  // Reads from offset 0 whatever the cursor was, and leaves it after the header token and the
  // white space that follows.
  pos_ = 0;
  // The header is itself a comment: a "%" in it (a binary marker on the same line) stays
  // part of its token, so an error names what the file begins with.
  uint64_t end = size_ > 0 ? 1 : 0;
  while (end < size_ && (data_[end] == '%' || !IsTokenDelim(data_[end]))) ++end;
  std::string token(reinterpret_cast<const char*>(data_), static_cast<size_t>(end));
  pos_ = end;
  SkipWhiteSpace();
  // Example: "%PDF-1.4" gives pvPDF10 + 4, any "%PDF-2." gives pvPDF20, "%PDF-1.9" is unsupported,
  // and "%PDF-1.x" fails naming "x".
  std::string_view head = std::string_view(token).substr(0, 7);
  if (head != "%PDF-1." && head != "%PDF-2.")
    throw EInvalidHeader(ksFormat(ksres::SInvalidHeader, std::string(head).c_str()));
  if (head == "%PDF-2.") return pvPDF20;
  if (token.size() > 7 && token[7] >= '0' && token[7] <= '9') {
    int minor = token[7] - '0';
    if (minor >= 8) throw EUnsupportedVersion(ksFormat(ksres::SUnsupportedVersion, token.c_str()));
    return static_cast<TksPDFVersion>(pvPDF10 + minor);
  }
  throw ESyntaxError(ksFormat(ksres::SInvalidInteger, token.substr(7, 1).c_str()));
}

// Searches backward from the end, so the last "startxref" is taken, matched without case and
// rejected when a letter or digit touches either side. The offset is the first run of digits after
// it and must fit int64; keywordAt, when given, receives the keyword's position.
int64_t TksPDFStreamReader::FindStartXRef(uint64_t* keywordAt) const {
  static constexpr std::string_view kKeyword = "startxref";
  if (size_ < kKeyword.size()) throw ESyntaxError(ksres::SInvalidPDFFile);
  uint64_t match = 0;
  bool found = false;
  for (uint64_t i = size_ - kKeyword.size() + 1; i-- > 0;) {
    // A cheap first-byte test before the full comparison.
    if ((data_[i] | 0x20) != 's') continue;
    if (!EqualsNoCase(std::string_view(reinterpret_cast<const char*>(data_ + i), kKeyword.size()), kKeyword))
      continue;
    if (i > 0 && IsAlnum(data_[i - 1])) continue;
    uint64_t after = i + kKeyword.size();
    if (after < size_ && IsAlnum(data_[after])) continue;
    match = i;
    found = true;
    break;
  }
  if (!found) throw ESyntaxError(ksres::SInvalidPDFFile);
  if (keywordAt) *keywordAt = match;
  uint64_t p = match;
  while (p < size_ && (data_[p] < '0' || data_[p] > '9')) ++p;
  uint64_t digits = p;
  while (digits < size_ && data_[digits] >= '0' && data_[digits] <= '9') ++digits;
  int64_t offset = 0;
  if (digits == p ||
      !TryStrToInt(std::string_view(reinterpret_cast<const char*>(data_ + p), static_cast<size_t>(digits - p)), offset))
    throw EOffsetError(ksres::SOffsetError);
  return offset;
}

std::unique_ptr<TksPDFDictObject> TksPDFStreamReader::ReadTrailer() {
  // The first "t" at or after the cursor must begin "trailer"; the value after it must be a
  // dictionary, and anything else, or no value, throws ETrailerError.
  if (pos_ >= size_) throw ETrailerError(ksres::STrailerError);
  const void* t = std::memchr(data_ + pos_, 't', static_cast<size_t>(size_ - pos_));
  if (!t) {
    pos_ = size_;
    throw ETrailerError(ksres::STrailerError);
  }
  pos_ = static_cast<uint64_t>(static_cast<const uint8_t*>(t) - data_);
  if (ReadString(7) != "trailer") throw ETrailerError(ksres::STrailerError);
  TksPDFObjectPtr value = ParseObject();
  if (!value || value->ObjectType != otDictionary) throw ETrailerError(ksres::STrailerError);
  // ObjectType was checked above, so the downcast matches the object's type.
  return std::unique_ptr<TksPDFDictObject>(static_cast<TksPDFDictObject*>(value.release()));
}
