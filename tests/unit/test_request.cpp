// The conversion request on its own: every problem named at once, the password rule of
// the levels, and a run's result.
#include <gtest/gtest.h>

#include <filesystem>

#include "compat/ksPDFDoc.h"
#include "ksFixture.h"
#include "ksPlatform.h"
#include "ksShell.h"
#include "request/ksConversionRequest.h"

namespace {

std::string OnePage() {
  return ksfixture::PdfBuilder("%PDF-1.6")
      .Object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>")
      .Build("/Root 1 0 R");
}

TEST(ConversionRequest, ValidateNamesEveryProblemInItsOrder) {
  TksConversionRequest request;
  request.settings.encrypt = el128bit;
  request.settings.decrypt = true;
  request.settings.userPassword = "пароль";  // no Windows-1252 bytes for these
  request.settings.setPreferences = request.settings.clearPreferences = 1u << 3;
  request.stamps.emplace_back();
  request.stamps.back().x = 300;  // 300 inches
  request.unit = muInches;
  std::vector<std::string> options;
  for (const TksRequestProblem& problem : request.Validate()) options.push_back(problem.option);
  EXPECT_EQ(options, (std::vector<std::string>{"--encrypt", "--user-password", "--viewer-prefs", "--stamp --x", "INPUT",
                                               "OUTPUT"}));

  // The same password suits AES-256; a whole request has no problem at all.
  TksConversionRequest sound;
  sound.input = "in.pdf";
  sound.output = "out.pdf";
  sound.settings.encrypt = elAES256;
  sound.settings.userPassword = "пароль";
  sound.settings.transitionEffect = 3;
  sound.settings.transitionPages = "1";
  EXPECT_TRUE(sound.Validate().empty());
  sound.settings.transitionEffect = -1;
  ASSERT_EQ(sound.Validate().size(), 1u);
  EXPECT_EQ(sound.Validate()[0].option, "--transition");
}

TEST(ConversionRequest, PasswordBytesFollowTheLevel) {
  const struct {
    const char* utf8;
    TksPDFEncryptionLevel level;
    std::optional<std::string> bytes;
  } cases[] = {
      {"abc", el40bit, "abc"},
      {"\xE2\x82\xAC", el128bit, "\x80"},        // the euro sign has a Windows-1252 byte
      {"\xE2\x82\xAC", elAES128, "\x80"},
      {"\xD0\xBF", el128bit, std::nullopt},      // Cyrillic has none
      {"\xD0\xBF", elAES256, "\xD0\xBF"},        // AES-256 keys on the UTF-8 itself
      {"\xFF", elAES256, std::nullopt},          // not UTF-8 at all
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PasswordBytes(c.utf8, c.level), c.bytes) << c.utf8;
    if (c.bytes) {
      EXPECT_EQ(ksplatform::Utf16ToUtf8(PasswordText(*c.bytes, c.level)), c.utf8);
    }
  }
}

TEST(ConversionRequest, RunGivesTheResult) {
  ksshell::TempDir dir("pw-request-");
  TksConversionRequest request;
  request.input = dir.File("in.pdf", OnePage());
  request.output = dir.Path("out.pdf");
  request.version = pvPDF13;
  std::vector<std::string> told;
  TksRunHooks hooks;
  hooks.warning = [&](const std::string& text) { told.push_back(text); };
  TksPDFDocument document;
  const TksConversionResult done = request.Run(document, hooks);
  EXPECT_EQ(done.exitStatus, 0);
  EXPECT_TRUE(done.errors.empty());
  EXPECT_EQ(done.warnings, told);
  EXPECT_EQ(done.outputSize, std::filesystem::file_size(request.output));
  EXPECT_EQ(ksfixture::ReadFile(request.output).substr(0, 8), "%PDF-1.3");
  EXPECT_GT(done.seconds, 0);

  // A source that is not there fails with the engine's reason and writes nothing.
  request.input = dir.Path("missing.pdf");
  request.output = dir.Path("never.pdf");
  TksPDFDocument other;
  const TksConversionResult failed = request.Run(other);
  EXPECT_EQ(failed.exitStatus, 2);
  ASSERT_EQ(failed.errors.size(), 1u);
  EXPECT_NE(failed.errors[0].find("missing.pdf"), std::string::npos) << failed.errors[0];
  EXPECT_FALSE(std::filesystem::exists(request.output));
  EXPECT_EQ(failed.outputSize, 0u);
}

}  // namespace
