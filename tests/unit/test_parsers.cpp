// The tokenizer and object parser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "parse/ksPDFParsers.h"
#include "base/ksPDFResStrs.h"

namespace {

using testing::StrEq;
using testing::ThrowsMessage;

// A reader over a test's bytes; the bytes live as long as the reader.
struct Source {
  // bytes is declared before reader, so it is built first and Data() already points into the moved
  // string when the reader is constructed; swapping the two fields would hand the reader a pointer
  // into an unbuilt string. Copying a Source would leave the copy's reader reading the original's
  // bytes. The third argument, 7, is the document ID that the reference and indirect-object tests
  // later expect.
  explicit Source(std::string b) : bytes(std::move(b)), reader(Data(), bytes.size(), 7) {}
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(bytes.data()); }
  // The reader's position is clamped to the buffer size, so substr never throws even when the
  // position has run past the end; at the end the result is "".
  std::string Rest() const { return bytes.substr(std::min<size_t>(reader.Position(), bytes.size())); }
  std::string bytes;
  TksPDFStreamReader reader;
};

// One ParseObject case: the input bytes, the object kind expected, and the text ObjectToText must
// produce for it.
struct ValueCase {
  const char* input;
  TksPDFObjectType type;
  const char* text;  // the value's text form
};

class ParseObjectValues : public testing::TestWithParam<ValueCase> {};

// ObjectToText normalizes what it prints. Arrays get a space inside each bracket, every dictionary
// entry goes on its own CRLF-terminated line, and reals show ten decimals, so "1.5" reads back as
// "1.5000000000".
TEST_P(ParseObjectValues, GivesKindAndText) {
  Source s(GetParam().input);
  TksPDFObjectPtr v = s.reader.ParseObject();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->ObjectType, GetParam().type);
  EXPECT_EQ(ObjectToText(v.get()), GetParam().text);
}

// "/Name/Other" shows that only the first object is read. "3000000000" does not fit 32 bits and
// becomes otInt64, while "-2147483648", the 32-bit minimum, stays otInteger. "<< /K >>" shows that
// a key with no value still yields an entry whose value text is empty.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ParseObjectValues,
    testing::Values(
        ValueCase{"[1 2 3]", otArray, "[ 1 2 3 ]"},
        ValueCase{"[]", otArray, "[ ]"},
        ValueCase{"[ ]", otArray, "[ ]"},
        ValueCase{"<<>>", otDictionary, "<<\r\n>>"},
        ValueCase{"<< /A 1 0 R /B [/X (y)] >>", otDictionary, "<<\r\n/A 1 0 R\r\n/B [ /X (y) ]\r\n>>"},
        ValueCase{"<</A/B/C<</D 1>>>>", otDictionary, "<<\r\n/A /B\r\n/C <<\r\n/D 1\r\n>>\r\n>>"},
        ValueCase{"<48 65 6C6C6F>", otString, "<48 65 6C6C6F>"},
        ValueCase{"/A#20B", otName, "/A#20B"},
        ValueCase{"/Name/Other", otName, "/Name"},
        ValueCase{"3000000000", otInt64, "3000000000"},
        ValueCase{"-2147483648", otInteger, "-2147483648"},
        ValueCase{"+7", otInteger, "7"},
        ValueCase{"1.5", otReal, "1.5000000000"},
        ValueCase{"-.5", otReal, "-0.5000000000"},
        ValueCase{"4.", otReal, "4.0000000000"},
        ValueCase{"true", otBoolean, "true"},
        ValueCase{"false", otBoolean, "false"},
        ValueCase{"null", otNull, "null"},
        ValueCase{"12 3 R", otIndirectReference, "12 3 R"},
        ValueCase{"  % a comment\r\n  %another\n 42", otInteger, "42"},
        ValueCase{"[1 2 R 3]", otArray, "[ 1 2 R 3 ]"},
        ValueCase{"[1 2 3 R]", otArray, "[ 1 2 3 R ]"},
        ValueCase{"<< /K >>", otDictionary, "<<\r\n/K \r\n>>"}));

// A comment ends the token it touches: a name, a number, a keyword.
INSTANTIATE_TEST_SUITE_P(
    CommentsEndTokens, ParseObjectValues,
    testing::Values(
        ValueCase{"/Page%note\n", otName, "/Page"},
        ValueCase{"[/a%c\n/b]", otArray, "[ /a /b ]"},
        ValueCase{"<</Type /Page%note\n/Count 3>>", otDictionary, "<<\r\n/Type /Page\r\n/Count 3\r\n>>"},
        ValueCase{"<</Type/Page%note\r>>", otDictionary, "<<\r\n/Type /Page\r\n>>"},
        ValueCase{"2 0 R%c\n", otIndirectReference, "2 0 R"},
        ValueCase{"[2 0 R%c\n 3]", otArray, "[ 2 0 R 3 ]"},
        ValueCase{"[2%c\n0%c\nR]", otArray, "[ 2 0 R ]"},
        ValueCase{"792%c", otInteger, "792"},
        ValueCase{"[0 0 612 792%c\n]", otArray, "[ 0 0 612 792 ]"},
        ValueCase{"-1.5%c\n", otReal, "-1.5000000000"},
        ValueCase{"3000000000%c", otInt64, "3000000000"},
        ValueCase{"true%c", otBoolean, "true"},
        ValueCase{"<</A null%c\n>>", otDictionary, "<<\r\n/A null\r\n>>"}));

// The expected Text keeps the string's own delimiters, parentheses or angle brackets, with escapes
// already resolved for literal strings.
struct StringCase {
  const char* input;
  std::string text;  // Text as stored, delimiters included
  bool isHex;
};

class ReadStrings : public testing::TestWithParam<StringCase> {};

// ReadStringObject is called directly, so the input must start at the opening delimiter.
TEST_P(ReadStrings, KeepDelimitersAndResolveEscapes) {
  Source s(GetParam().input);
  auto v = s.reader.ReadStringObject();
  EXPECT_EQ(v->Text, GetParam().text);
  EXPECT_EQ(v->IsHex, GetParam().isHex);
}

// Octal escapes take at most three digits. "\\101" is octal 101, which is 65, 'A'. In "\\0053" the
// digits 005 make byte 5 and the '3' stays a literal character. A backslash before a line end
// joins the lines, but after CR only the CR is dropped.
INSTANTIATE_TEST_SUITE_P(
    Escapes, ReadStrings,
    testing::Values(StringCase{"(a(b)c)", "(a(b)c)", false},       // balanced pair stays
                    StringCase{"(a\\)b)", "(a)b)", false},         // escaped ")" does not end it
                    StringCase{"(\\101)", "(A)", false},           // octal
                    StringCase{"(\\8)", std::string("(\x08)"), false},
                    StringCase{"(\\18)", std::string("(\x10)"), false},
                    StringCase{"(\\0053)", std::string("(\x05" "3)"), false},  // at most three digits
                    StringCase{"(\\q)", "(\\q)", false},           // unknown escape keeps the backslash
                    StringCase{"(\\n\\r\\t\\b\\f)", "(\n\r\t\b\f)", false},
                    StringCase{"(\\\\\\(\\))", "(\\())", false},
                    StringCase{"(a\\\nb)", "(ab)", false},         // line continuation
                    StringCase{"(a\\\r\nb)", "(a\nb)", false},     // after CR the LF stays
                    StringCase{"()", "()", false},
                    StringCase{"<48 65>", "<48 65>", true},        // white space kept in hex
                    StringCase{"<>", "<>", true}));

// name becomes the test's suffix through the generator at the end of the table. op performs the
// reader call under test, and expect runs that call and checks what it throws.
struct ErrorCase {
  const char* name;
  std::string input;
  std::function<void(TksPDFStreamReader&)> op;
  std::function<void(std::function<void()>)> expect;
};

// The returned checker requires f to throw E, or a class derived from E, whose what() equals
// message exactly. message is captured by value, so the checker outlives the call that built it.
template <class E>
std::function<void(std::function<void()>)> Throws(std::string message) {
  return [message](std::function<void()> f) { EXPECT_THAT(f, ThrowsMessage<E>(StrEq(message))); };
}

// These adapters discard each method's result, so readers whose return types differ all fit the
// single op signature.
void Parse(TksPDFStreamReader& r) { r.ParseObject(); }
void Array(TksPDFStreamReader& r) { r.ReadArrayObject(); }
void Dict(TksPDFStreamReader& r) { r.ReadDictObject(); }
void Name(TksPDFStreamReader& r) { r.ReadNameObject(); }
void String(TksPDFStreamReader& r) { r.ReadStringObject(); }
void Header(TksPDFStreamReader& r) { r.ReadHeader(); }
void StartXRef(TksPDFStreamReader& r) { r.FindStartXRef(); }
void Trailer(TksPDFStreamReader& r) { r.ReadTrailer(); }

class ParserErrors : public testing::TestWithParam<ErrorCase> {};

// The reader is captured by reference inside the lambda, so it must stay alive until expect has
// run the call.
TEST_P(ParserErrors, RaiseTheirClassAndMessage) {
  Source s(GetParam().input);
  GetParam().expect([&] { GetParam().op(s.reader); });
}

// Nested(3) gives "[[[]]]". With 600 levels, it and Repeat("<</A ", 600) both go past the
// 512-level nesting limit that the table expects.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Most messages quote the offending token, or say "end of data" on truncation. DictKeyNotName
// shows that a key which is not a name raises the name error, not the dictionary error. In these
// cases the invalid-header message quotes the first seven bytes, or fewer when the source is
// shorter. The generator names each test after its name field, which gtest requires to be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserErrors,
    testing::Values(
        ErrorCase{"ArrayWrongOpen", "(x)", Array, Throws<EArrayReadError>("Error reading PDF array (()")},
        ErrorCase{"ArrayAtEnd", "[1 2", Array, Throws<EArrayReadError>("Error reading PDF array (end of data)")},
        ErrorCase{"ArrayWrongClose", "[1 2 )", Parse, Throws<EArrayReadError>("Error reading PDF array ())")},
        ErrorCase{"NameWrongStart", "x", Name, Throws<ENameReadError>("Error reading PDF name string (x)")},
        ErrorCase{"DictWrongOpen", "<a", Dict, Throws<EDictionaryReadError>("Error reading PDF dictionary (a)")},
        ErrorCase{"DictNotAngle", "[", Dict, Throws<EDictionaryReadError>("Error reading PDF dictionary ([)")},
        ErrorCase{"DictAtEnd", "<< /A 1", Parse,
                  Throws<EDictionaryReadError>("Error reading PDF dictionary (end of data)")},
        ErrorCase{"DictKeyNotName", "<< 1 2 >>", Parse, Throws<ENameReadError>("Error reading PDF name string (1)")},
        ErrorCase{"StringWrongOpen", "x", String, Throws<EStringReadError>("Error reading PDF string (x)")},
        ErrorCase{"StringAtEnd", "(abc", Parse, Throws<EStringReadError>("Error reading PDF string (end of data)")},
        ErrorCase{"HexAtEnd", "<4142", Parse, Throws<EStringReadError>("Error reading PDF string (end of data)")},
        ErrorCase{"EscapeAtEnd", "(a\\", Parse, Throws<EStringReadError>("Error reading PDF string (end of data)")},
        ErrorCase{"True", "tru", Parse, Throws<EBooleanError>("Expected boolean (true) object")},
        ErrorCase{"False", "fals", Parse, Throws<EBooleanError>("Expected boolean (false) object")},
        ErrorCase{"Null", "nul", Parse, Throws<ENullObjectError>("Expected PDF null object")},
        ErrorCase{"NotANumber", "abc", Parse, Throws<Exception>("'abc' is not a valid integer value")},
        ErrorCase{"Exponent", "1e5", Parse, Throws<Exception>("'1e5' is not a valid integer value")},
        ErrorCase{"TooBig", "99999999999999999999", Parse,
                  Throws<Exception>("'99999999999999999999' is not a valid integer value")},
        ErrorCase{"BadReference", "x 0 R", Parse, Throws<Exception>("'x' is not a valid integer value")},
        ErrorCase{"BadGeneration", "1 70000 R", Parse, Throws<Exception>("Invalid generation number (70000)")},
        ErrorCase{"StreamWithoutDict", "1 0 obj 5 stream\nabc\nendstream", Parse,
                  Throws<EStreamReadError>("Error reading PDF stream")},
        ErrorCase{"TooDeep", Nested(600), Parse, Throws<Exception>("PDF objects nested deeper than 512 levels")},
        ErrorCase{"DeepDicts", Repeat("<</A ", 600), Parse,
                  Throws<Exception>("PDF objects nested deeper than 512 levels")},
        ErrorCase{"HeaderPostScript", "%!PS-Adobe-3.0\n", Header,
                  Throws<EInvalidHeader>("Invalid PDF Header (%!PS-Ad)")},
        ErrorCase{"HeaderEmpty", "", Header, Throws<EInvalidHeader>("Invalid PDF Header ()")},
        ErrorCase{"HeaderNotFirst", " %PDF-1.4\n", Header, Throws<EInvalidHeader>("Invalid PDF Header ( %PDF-1)")},
        ErrorCase{"Version19", "%PDF-1.9\n", Header, Throws<EUnsupportedVersion>("Unsupported PDF Version (%PDF-1.9)")},
        ErrorCase{"Version18", "%PDF-1.8 junk\n", Header,
                  Throws<EUnsupportedVersion>("Unsupported PDF Version (%PDF-1.8)")},
        ErrorCase{"VersionLetter", "%PDF-1.x\n", Header, Throws<Exception>("'x' is not a valid integer value")},
        ErrorCase{"VersionMissing", "%PDF-1.\n", Header, Throws<Exception>("'' is not a valid integer value")},
        ErrorCase{"NoStartXRef", "%PDF-1.4\ntrailer\n%%EOF", StartXRef, Throws<Exception>("Invalid PDF File")},
        ErrorCase{"StartXRefPartOfWord", "xstartxref 12", StartXRef, Throws<Exception>("Invalid PDF File")},
        ErrorCase{"StartXRefNoOffset", "startxref\n%%EOF", StartXRef,
                  Throws<EOffsetError>("Error reading document. Unable to read offset")},
        ErrorCase{"StartXRefTruncated", "startxref", StartXRef,
                  Throws<EOffsetError>("Error reading document. Unable to read offset")},
        ErrorCase{"StartXRefHuge", "startxref 99999999999999999999", StartXRef,
                  Throws<EOffsetError>("Error reading document. Unable to read offset")},
        ErrorCase{"NoTrailer", "xref\n0 1\n0000000000 65535 f\r\n", Trailer,
                  Throws<ETrailerError>("Error reading PDF trailer")},
        ErrorCase{"WrongTrailerWord", "xref\ntrail", Trailer, Throws<ETrailerError>("Error reading PDF trailer")},
        ErrorCase{"TrailerNotDict", "trailer [1]", Trailer, Throws<ETrailerError>("Error reading PDF trailer")}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Read leniently (damaged files), an entry whose key or value does not parse is left out,
// so junk inserted into a dictionary costs that entry, not the object; the object's own
// end, containers nested too deep, and more junk than a few entries still fail.
TEST(ParseObject, LenientReadingLeavesOutWhatDoesNotParse) {
  // An empty read marks a case where even lenient parsing must throw.
  const struct {
    const char* input;
    const char* read;  // what it reads as; empty: it fails
  } cases[] = {
      {"<< /Contents 5 0 R /Med\n% junk\niaBox [0 0 612 792] /Type /Page >>", "<< /Contents 5 0 R /Type /Page >>"},
      {"<< /Par\n% junk\nent 5 0 R /Type /Page >>", "<< /Type /Page >>"},
      {"<< /A (x) ) /B 2 >>", "<< /A (x) /B 2 >>"},
      {"<< /A << /B bad /C 1 >> /D 2 >>", "<< /A << /C 1 >> /D 2 >>"},
      {"[1 2 bad 3]", "[1 2 3]"},
      {"<< /Type /Page\nendobj\n2 0 obj << /Type /Pages >>", ""},
      {"<< /A 1 bad bad bad bad bad bad bad bad bad bad bad bad bad bad bad bad bad /B 2 >>", ""},
  };
  // For each case, the lenient parse must print the same text as a strict parse of the expected
  // clean form, and a strict parse of the damaged input must throw.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Copying into a std::string lets both the lenient and the strict Source take the same bytes.
    const std::string input = c.input;
    Source lenient(input);
    lenient.reader.Lenient = true;
    // The first character being NUL means read is empty, which is the failure marker.
    if (!*c.read) {
      EXPECT_THROW(lenient.reader.ParseObject(), Exception);
      continue;
    }
    Source clean(c.read);
    TksPDFObjectPtr expected = clean.reader.ParseObject();
    TksPDFObjectPtr value = lenient.reader.ParseObject();
    ASSERT_TRUE(value);
    EXPECT_EQ(ObjectToText(value.get()), ObjectToText(expected.get()));
    // Without leniency the same input fails.
    Source strict(input);
    EXPECT_THROW(strict.reader.ParseObject(), Exception);
  }
  // Leniency does not lift the nesting limit. Here the specific ENestingTooDeep class is checked,
  // while the error table checks only its message.
  Source deep(Nested(600));
  deep.reader.Lenient = true;
  EXPECT_THROW(deep.reader.ParseObject(), ENestingTooDeep);
}

// Truncated input of every construct ends in that construct's error, never in a loop.
class TruncatedInput : public testing::TestWithParam<const char*> {};

// Only the base Exception class is checked. The point is that every truncated prefix throws and
// returns instead of spinning.
TEST_P(TruncatedInput, FailsAtTheEnd) {
  Source s(GetParam());
  EXPECT_THROW(s.reader.ParseObject(), Exception);
}

INSTANTIATE_TEST_SUITE_P(Table, TruncatedInput,
                         testing::Values("(", "<", "<<", "[", "<< /A", "[ (a", "<< /A [ 1 2", "1 0 obj <<", "t", "f", "n"));

// The integers 1, 2 and 3 sit at indexes 0, 1 and 2, in source order.
TEST(ParseObject, ThreeIntegersGiveThreeElements) {
  Source s("[1 2 3]");
  auto v = s.reader.ParseObject();
  auto* a = AsArray(v.get());
  ASSERT_EQ(a->Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(AsInteger(a->GetItem(i))->Value, i + 1);
}

// A token with two points is neither an integer nor a real, so it comes back as a string object
// holding the token unchanged.
TEST(ParseObject, TokenWithTwoPointsBecomesAStringHoldingIt) {
  Source s("1.2.3");
  auto v = s.reader.ParseObject();
  auto* str = AsString(v.get());
  ASSERT_TRUE(str);
  EXPECT_EQ(str->Content(), "1.2.3");
}

// The header "12 0 obj" yields an indirect wrapper that takes document ID 7 from Source. Parsing
// stops before "endobj" and leaves that keyword for the caller. CurrentObjectNumber and
// CurrentGeneration keep the header's numbers.
TEST(ParseObject, IndirectObjectLeavesReaderBeforeEndobj) {
  Source s("12 0 obj <<>> endobj");
  auto v = s.reader.ParseObject();
  auto* o = AsIndirect(v.get());
  ASSERT_TRUE(o);
  EXPECT_EQ(o->ObjectNumber, 12);
  EXPECT_EQ(o->Generation, 0);
  EXPECT_EQ(o->DocumentID, 7);
  EXPECT_EQ(o->Value->ObjectType, otDictionary);
  EXPECT_EQ(s.Rest(), "endobj");
  EXPECT_EQ(s.reader.CurrentObjectNumber, 12);
  EXPECT_EQ(s.reader.CurrentGeneration, 0);
}

// The "obj" keyword matches in any case, and a body with nothing before "endobj" becomes a null
// value.
TEST(ParseObject, HeaderKeywordInAnyCaseAndEmptyBodyIsNull) {
  Source s("7 2 OBJ\nendobj");
  auto v = s.reader.ParseObject();
  auto* o = AsIndirect(v.get());
  ASSERT_TRUE(o);
  EXPECT_EQ(o->Generation, 2);
  EXPECT_EQ(o->Value->ObjectType, otNull);
}

// ParseObject builds the stream with empty Data and stops at the "stream" keyword, so
// ReadStreamData can be called next to read the bytes.
TEST(ParseObject, StreamHeaderGivesStreamWithoutData) {
  Source s("3 0 obj << /Length 3 >>\nstream\nabc\nendstream\nendobj");
  auto v = s.reader.ParseObject();
  auto* st = AsStream(AsIndirect(v.get())->Value.get());
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Data->size(), 0u);
  EXPECT_EQ(s.Rest().substr(0, 6), "stream");
}

// References take the reader's document ID, 7 here, just as indirect objects do.
TEST(ParseObject, ReferenceCarriesDocumentID) {
  Source s("<< /P 5 0 R >>");
  auto v = s.reader.ParseObject();
  auto* ref = AsRef(AsDict(v.get())->Lookup("/P"));
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->DocumentID, 7);
  EXPECT_EQ(ref->ObjectNumber, 5);
}

// ParseObject returns nullptr instead of throwing at a closing delimiter, at end of data, and
// after nothing but white space and comments.
TEST(ParseObject, NothingAtClosingDelimitersAndEnd) {
  for (const char* in : {")", "]", ">", "}", "", "   % only a comment"}) {
    Source s(in);
    EXPECT_EQ(s.reader.ParseObject(), nullptr) << in;
  }
}

// A name ends at white space, which is consumed, leaving "def". It also ends at a delimiter, which
// is left in place, so "(x)" remains for the next read.
TEST(ParseObject, NameEndsAtWhiteSpaceWhichIsConsumed) {
  Source s("/Abc def");
  auto n = s.reader.ReadNameObject();
  EXPECT_EQ(n->Text, "/Abc");
  EXPECT_EQ(s.Rest(), "def");
  Source t("/Abc(x)");
  EXPECT_EQ(t.reader.ReadNameObject()->Text, "/Abc");
  EXPECT_EQ(t.Rest(), "(x)");
}

// The comment after "def" ends that token and is skipped. Once the data runs out, each further
// call returns "", so repeated calls at the end stay stable.
TEST(Tokens, ReadTokenTakesOneDelimiterAndSkipsWhiteSpace) {
  Source s("] ]abc  def%x\n/g");
  EXPECT_EQ(s.reader.ReadToken(), "]");
  EXPECT_EQ(s.reader.ReadToken(), "]abc");
  EXPECT_EQ(s.reader.ReadToken(), "def");
  EXPECT_EQ(s.reader.ReadToken(), "/g");
  EXPECT_EQ(s.reader.ReadToken(), "");
  EXPECT_EQ(s.reader.ReadToken(), "");
}

// "obj", "endobj" and "R" followed by a comment are still those keywords.
TEST(Tokens, KeywordsEndAtAComment) {
  // PeekObjectHeader only looks, so ParseObject reads the same header afterwards.
  Source s("12 0 obj%header\n<</P 3 0 R%ref\n>>%value\nendobj%end\n");
  int32_t n = 0, g = 0;
  ASSERT_TRUE(s.reader.PeekObjectHeader(n, g));
  EXPECT_EQ(n, 12);
  auto v = s.reader.ParseObject();
  auto* o = AsIndirect(v.get());
  ASSERT_TRUE(o);
  EXPECT_EQ(AsRef(AsDict(o->Value.get())->Lookup("/P"))->ObjectNumber, 3);
  EXPECT_EQ(s.reader.PeekWord(), "endobj");
  // A header followed directly by "%" and then binary bytes still yields version 1.4.
  Source t("%PDF-1.4%\xE2\xE3\n");
  EXPECT_EQ(t.reader.ReadHeader(), pvPDF14);
}

// PeekWord consumes the white space before the word but leaves the word itself unread.
TEST(Tokens, PeekWordLeavesPositionAfterWhiteSpace) {
  Source s("  stream\r\nabc");
  EXPECT_EQ(s.reader.PeekWord(), "stream");
  EXPECT_EQ(s.Rest(), "stream\r\nabc");
}

// SkipWhiteSpace does not skip a form feed, so the position stays at 0.
TEST(Tokens, FormFeedIsNotWhiteSpace) {
  Source s("\f1");
  s.reader.SkipWhiteSpace();
  EXPECT_EQ(s.reader.Position(), 0u);
}

// Unlike PeekWord, PeekObjectHeader restores the position to 0 even past leading spaces. It
// succeeds only for "N G obj": "15 2 R" and a leading keyword both return false.
TEST(Tokens, PeekObjectHeader) {
  int32_t n = 0, g = 0;
  Source s("  15 2 obj << >>");
  EXPECT_TRUE(s.reader.PeekObjectHeader(n, g));
  EXPECT_EQ(n, 15);
  EXPECT_EQ(g, 2);
  EXPECT_EQ(s.reader.Position(), 0u);
  Source t("15 2 R");
  EXPECT_FALSE(t.reader.PeekObjectHeader(n, g));
  Source u("stream data");
  EXPECT_FALSE(u.reader.PeekObjectHeader(n, g));
}

struct HeaderCase {
  const char* input;
  TksPDFVersion version;
};

class Headers : public testing::TestWithParam<HeaderCase> {};

TEST_P(Headers, GiveTheVersion) {
  Source s(GetParam().input);
  EXPECT_EQ(s.reader.ReadHeader(), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Table, Headers,
                         testing::Values(HeaderCase{"%PDF-1.0\n", pvPDF10}, HeaderCase{"%PDF-1.4\r%\xE2\xE3", pvPDF14},
                                         HeaderCase{"%PDF-1.7", pvPDF17}, HeaderCase{"%PDF-1.70\n", pvPDF17},
                                         HeaderCase{"%PDF-1.10\n", pvPDF11}, HeaderCase{"%PDF-2.0\n", pvPDF20},
                                         HeaderCase{"%PDF-2.01\n", pvPDF20}, HeaderCase{"%PDF-2.9\n", pvPDF20}));

struct StartXRefCase {
  const char* input;
  int64_t offset;
};

class StartXRefs : public testing::TestWithParam<StartXRefCase> {};

// Seek(3) first shows that the result does not depend on the current position.
TEST_P(StartXRefs, FindTheLastOffset) {
  Source s(GetParam().input);
  s.reader.Seek(3);
  EXPECT_EQ(s.reader.FindStartXRef(), GetParam().offset);
}

// The last "startxref" wins, 20 over 10. The keyword matches in any case, offsets above 32 bits
// are kept, and white space before the number is skipped.
INSTANTIATE_TEST_SUITE_P(Table, StartXRefs,
                         testing::Values(StartXRefCase{"startxref\n116\n%%EOF\n", 116},
                                         StartXRefCase{"startxref 10\n%%EOF\nstartxref\n20\n%%EOF", 20},
                                         StartXRefCase{"STARTXREF\r\n31\r\n%%EOF", 31},
                                         StartXRefCase{"startxref\n5000000000\n%%EOF", 5000000000LL},
                                         StartXRefCase{"startxref\n 77", 77}));

// fit is the classification LastLengthFit must report. after is what must follow the reader's
// position once "endstream" has been consumed.
struct StreamCase {
  const char* name;
  std::string dataBeforeEnd;  // bytes between "stream\n" and "endstream"
  int64_t length;
  std::string expected;
  TksPDFStreamReader::TksLengthFit fit;
  std::string after = "\nendobj";  // what follows "endstream"
};

class StreamData : public testing::TestWithParam<StreamCase> {};

// A second object and a stray later "endstream" follow the stream to catch lengths that overshoot.
// The arguments 1 and 0 are the object number and generation passed to decryption. Non-empty data
// is expected to be borrowed from the source rather than copied.
TEST_P(StreamData, RecoversTheLengthThroughEndstream) {
  Source s("stream\n" + GetParam().dataBeforeEnd + "endstream\nendobj\n4 0 obj (x) endobj endstream");
  auto data = s.reader.ReadStreamData(GetParam().length, 1, 0);
  EXPECT_EQ(data->ToString(), GetParam().expected);
  EXPECT_EQ(data->IsBorrowed(), !GetParam().expected.empty());
  EXPECT_EQ(s.Rest().substr(0, GetParam().after.size()), GetParam().after);
  EXPECT_EQ(s.reader.LastLengthFit, GetParam().fit);
}

// k20 is exactly 20 bytes, so lengths in the table can be read as offsets past it.
const std::string k20 = "0123456789ABCDEFGHIJ";

// Exact counts the 20 bytes, and the following "\n" is the end-of-line before "endstream", not
// data. When a length misses, the recovered data runs up to the keyword and keeps that
// end-of-line. ToTheEnd uses 66, which is 21 data bytes plus the 45 trailing bytes, so the length
// reaches the end of the source. DataHoldsKeyword shows that a correct length overrides a keyword
// found inside the data.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamData,
    testing::Values(StreamCase{"Exact", k20 + "\n", 20, k20, TksPDFStreamReader::lfExact},
                    StreamCase{"ExactWithEol", k20 + "\r\n", 22, k20 + "\r\n", TksPDFStreamReader::lfExact},
                    // A length counting two bytes of end-of-line where one stands: no damage.
                    StreamCase{"CountsCrLfOverLf", k20 + "\n", 22, k20 + "\n", TksPDFStreamReader::lfLineEnd},
                    StreamCase{"OneShort", k20 + "\n", 19, k20 + "\n", TksPDFStreamReader::lfRecovered},
                    StreamCase{"OnePastTheEol", k20 + "\r\n", 23, k20 + "\r\n", TksPDFStreamReader::lfRecovered},
                    StreamCase{"TenTooLong", k20 + "\n", 30, k20 + "\n", TksPDFStreamReader::lfRecovered},
                    StreamCase{"TenTooShort", k20 + "\n", 10, k20 + "\n", TksPDFStreamReader::lfRecovered},
                    StreamCase{"FarTooLong", k20 + "\n", 1 << 30, k20 + "\n", TksPDFStreamReader::lfRecovered},
                    // Up to the end of the source, past a later "endstream": the first one ends the data.
                    StreamCase{"ToTheEnd", k20 + "\n", 66, k20 + "\n", TksPDFStreamReader::lfRecovered},
                    // A long run of white space (or a comment) between the data and the keyword.
                    StreamCase{"LongGap", k20 + "\n" + std::string(4000, ' ') + "\r\n", 20, k20, TksPDFStreamReader::lfExact},
                    // An end-of-line counted too many over data that quote the keyword.
                    StreamCase{"SlipOverQuotedKeyword", "(endstream) Tj\n", 16, "(endstream) Tj\n",
                               TksPDFStreamReader::lfLineEnd},
                    StreamCase{"CommentInGap", k20 + "\n% note\n", 20, k20, TksPDFStreamReader::lfExact},
                    StreamCase{"LongGapOneShort", k20 + std::string(4000, ' '), 19, k20 + std::string(4000, ' '),
                               TksPDFStreamReader::lfRecovered},
                    StreamCase{"Unknown", k20 + "\n", -1, k20 + "\n", TksPDFStreamReader::lfRecovered},
                    StreamCase{"Zero", "", 0, "", TksPDFStreamReader::lfExact},
                    StreamCase{"ZeroButData", "abc\n", 0, "abc\n", TksPDFStreamReader::lfRecovered},
                    StreamCase{"DataHoldsKeyword", "xendstreamy\n", 12, "xendstreamy\n", TksPDFStreamReader::lfExact}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A limit says where another object begins: a length that lands on a later "endstream"
// past it ends at the stream's own instead; without one, or within it, the length stands
// (data may quote the keyword).
TEST(StreamData, ALengthRunningOverTheNextObjectEndsAtTheOwnEndstream) {
  // start is 7, the length of "stream\n". next is where the following object's header begins, and
  // later is the second stream's "endstream".
  const std::string source = "stream\n" + k20 + "\nendstream\nendobj\n4 0 obj << >>\nstream\nxyz\nendstream\n";
  const uint64_t start = 7, next = source.find("4 0 obj"), later = source.rfind("endstream");
  const struct {
    const char* name;
    int64_t length;
    uint64_t limit;
    std::string expected;
    TksPDFStreamReader::TksLengthFit fit;
  } cases[] = {
      {"onto a later endstream, past the next object", static_cast<int64_t>(later - start), next, k20 + "\n",
       TksPDFStreamReader::lfRecovered},
      {"onto a later endstream, no limit", static_cast<int64_t>(later - start), UINT64_MAX,
       source.substr(start, later - start), TksPDFStreamReader::lfExact},
      {"right, within the limit", 20, next, k20, TksPDFStreamReader::lfExact},
      {"unknown, within the limit", -1, next, k20 + "\n", TksPDFStreamReader::lfRecovered},
  };
  for (const auto& c : cases) {
    Source s(source);
    // The fourth argument is the limit, and UINT64_MAX means there is none.
    auto data = s.reader.ReadStreamData(c.length, 1, 0, c.limit);
    EXPECT_EQ(data->ToString(), c.expected) << c.name;
    EXPECT_EQ(s.reader.LastLengthFit, c.fit) << c.name;
    // In the no-limit case the reader ends after the last "endstream", where only "\n" remains; in
    // every other case it ends after the first one, before "\nendobj".
    EXPECT_EQ(s.Rest().substr(0, 7), c.fit == TksPDFStreamReader::lfExact && c.length > 20 ? "\n" : "\nendobj") << c.name;
  }
}

// The latest end of a stream object's data: the first "endstream" that "endobj" follows.
TEST(StreamData, ClosingEndstreamIsTheOneEndobjFollows) {
  // The quoted "(endstream)" is not followed by endobj, so it is skipped. The match may have a
  // comment and spaces before endobj. The final "endstream" has no endobj after it, so the third
  // search fails. found is the byte offset where the keyword starts.
  Source s("stream\n(endstream) Tj\nendstream %c\n endobj 5 0 obj<<>>stream\nendstream\rendobj\nendstream");
  const uint64_t first = s.bytes.find("endstream %c"), second = s.bytes.find("endstream\r");
  uint64_t found = 0;
  ASSERT_TRUE(s.reader.FindClosingEndstream(0, found));
  EXPECT_EQ(found, first);
  ASSERT_TRUE(s.reader.FindClosingEndstream(first + 1, found));
  EXPECT_EQ(found, second);
  EXPECT_FALSE(s.reader.FindClosingEndstream(second + 1, found));
}

// After the "stream" keyword the end-of-line may be CRLF, LF, CR, spaces or tabs followed by a
// line end, or absent, and each form still yields the 3 bytes "abc".
TEST(StreamData, EndOfLineAfterKeyword) {
  for (const char* eol : {"\r\n", "\n", "\r", " \r\n", "\t\n", ""}) {
    Source s(std::string("stream") + eol + "abc\nendstream");
    EXPECT_EQ(s.reader.ReadStreamData(3, 1, 0)->ToString(), "abc") << eol;
  }
}

// A misspelled keyword raises the stream error. A missing "endstream", whether the length is known
// or unknown (-1), raises EEndStreamError instead.
TEST(StreamData, Errors) {
  Source noKeyword("strean\nabc\nendstream");
  EXPECT_THAT([&] { noKeyword.reader.ReadStreamData(3, 1, 0); },
              ThrowsMessage<EStreamReadError>(StrEq("Error reading PDF stream")));
  Source noEnd("stream\nabc\nendobj\n");
  EXPECT_THAT([&] { noEnd.reader.ReadStreamData(3, 1, 0); },
              ThrowsMessage<EEndStreamError>(StrEq("Expected PDF endstream")));
  Source unknownNoEnd("stream\nabc");
  EXPECT_THAT([&] { unknownNoEnd.reader.ReadStreamData(-1, 1, 0); },
              ThrowsMessage<EEndStreamError>(StrEq("Expected PDF endstream")));
}

// With BorrowStreamData off, the bytes are copied out of the source.
TEST(StreamData, CopiedWhenBorrowingIsOff) {
  Source s("stream\nabc\nendstream");
  s.reader.BorrowStreamData = false;
  auto data = s.reader.ReadStreamData(3, 1, 0);
  EXPECT_FALSE(data->IsBorrowed());
  EXPECT_EQ(data->ToString(), "abc");
}

// ReadTrailer scans past the xref table to the "trailer" keyword and parses the dictionary that
// follows it.
TEST(Trailer, FoundAfterTheTable) {
  Source s("xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< /Size 1 /Root 1 0 R >>\nstartxref\n0\n%%EOF");
  auto t = s.reader.ReadTrailer();
  EXPECT_EQ(AsInteger(t->Lookup("/Size"))->Value, 1);
  EXPECT_TRUE(AsRef(t->Lookup("/Root")));
}

// Reverses bytes and records under which numbers it was asked, so a test sees what
// reached the handler.
class ReversingDecryptor : public TksPDFDecryptor {
 public:
  // The bytes are changed in place, and each call is logged as "S" followed by the object number
  // and generation.
  void DecryptString(int32_t n, int32_t g, std::string& bytes) override {
    calls.push_back("S" + std::to_string(n) + "/" + std::to_string(g));
    std::reverse(bytes.begin(), bytes.end());
  }
  // Stream calls are logged with a "D" prefix so the test can tell them from string calls.
  void DecryptStream(int32_t n, int32_t g, std::vector<uint8_t>& bytes) override {
    calls.push_back("D" + std::to_string(n) + "/" + std::to_string(g));
    std::reverse(bytes.begin(), bytes.end());
  }
  std::vector<std::string> calls;
};

// Strings are decrypted under the object header's numbers, 5/1. The empty "()" never reaches the
// decryptor, which is why only two "S" calls appear. The stream is decrypted under the arguments
// 9/4, and its decrypted data is no longer borrowed.
TEST(Decryption, StringsUnderTheCurrentObjectAndStreamsUnderTheirArguments) {
  ReversingDecryptor d;
  Source s("5 1 obj << /A (abc) /B <414243> /C () >>\nstream\nxyz\nendstream");
  s.reader.Decryptor = &d;
  auto v = s.reader.ParseObject();
  auto* st = AsStream(AsIndirect(v.get())->Value.get());
  auto* a = AsString(st->Dict->Lookup("/A"));
  auto* b = AsString(st->Dict->Lookup("/B"));
  EXPECT_EQ(a->Text, "(cba)");
  // A hex string is decoded, then decrypted, then stored as a literal string with IsHex false.
  EXPECT_EQ(b->Text, "(CBA)");  // hex becomes literal once decrypted
  EXPECT_FALSE(b->IsHex);
  EXPECT_EQ(AsString(st->Dict->Lookup("/C"))->Text, "()");
  auto data = s.reader.ReadStreamData(3, 9, 4);
  EXPECT_EQ(data->ToString(), "zyx");
  EXPECT_FALSE(data->IsBorrowed());
  EXPECT_THAT(d.calls, testing::ElementsAre("S5/1", "S5/1", "D9/4"));
}

// With a decryptor set, a string outside any indirect object has no object number to decrypt
// under, so it is refused.
TEST(Decryption, StringOutsideAnObjectIsRefused) {
  ReversingDecryptor d;
  Source s("(abc)");
  s.reader.Decryptor = &d;
  EXPECT_THAT([&] { s.reader.ParseObject(); }, ThrowsMessage<EInvalidObjectNo>(StrEq("Invalid object number")));
}

// A null pointer with size 0 makes an empty source: ParseObject gives nullptr, ReadToken gives "",
// and PeekByte gives -1 at the end.
TEST(Reader, EmptySource) {
  TksPDFStreamReader r(nullptr, 0, 1);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(r.ParseObject(), nullptr);
  EXPECT_EQ(r.ReadToken(), "");
  EXPECT_EQ(r.PeekByte(), -1);
}

}  // namespace
