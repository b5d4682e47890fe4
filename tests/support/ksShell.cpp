/*
 * Runs shell commands through popen, keeping stdout and the exit status, and gives tests a
 * temporary folder that is deleted with all its contents when the TempDir is destroyed.
 * RunConverter combines them: it quotes the executable, sends its stderr to a file inside the
 * TempDir, and after the command ends passes that file's path to ksfixture::ReadFile for the err
 * field, so the TempDir must still exist when the call is made.
 */
#include "ksShell.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "ksFixture.h"

namespace ksshell {

std::string Quote(const std::string& s) {
  std::string q = "'";
  // Each single quote ends the quoted word, adds an escaped quote and starts the word again: ab'c
  // becomes 'ab'\''c'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

RunResult Shell(const std::string& command) {
  RunResult r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  std::array<char, 65536> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name, const std::string& bytes) const {
  const std::string path = Path(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

CliRun RunConverter(const std::string& exe, const TempDir& dir, const std::string& args, const std::string& env) {
  const std::string err = dir.Path("stderr.txt");
  const RunResult run = Shell(env + Quote(exe) + " " + args + " 2>" + Quote(err));
  return {run.status, run.out, ksfixture::ReadFile(err)};
}

}  // namespace ksshell
