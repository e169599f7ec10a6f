// External programs as oracles, temporary folders and fixtures.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "test_support.h"

namespace ombrel_test {

bool ReadFile(const std::string& path, Bytes* data) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  bool ok = true;
  if (data) {
    data->clear();
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) data->insert(data->end(), chunk, chunk + got);
    ok = !ferror(file);
  }
  fclose(file);
  return ok;
}

bool WriteFile(const std::string& path, const Bytes& data) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = data.empty() || fwrite(data.data(), 1, data.size(), file) == data.size();
  return fclose(file) == 0 && ok;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ombrel-test-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (mkdtemp(name.data())) m_path = name.data();
}

TempDir::~TempDir() {
  if (!m_path.empty()) {
    std::string command = "rm -rf '" + m_path + "'";
    if (system(command.c_str()) != 0) {
      // Nothing more to do: a stale temporary folder is harmless.
    }
  }
}

int RunCommand(const std::string& command, const Bytes& input, Bytes* output) {
  TempDir dir;
  if (dir.path().empty()) return -1;
  std::string in = dir.Path("stdin"), out = dir.Path("stdout");
  if (!WriteFile(in, input)) return -1;
  std::string full = "(" + command + ") < '" + in + "' > '" + out + "'";
  int status = system(full.c_str());
  if (output && !ReadFile(out, output)) output->clear();
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveProgram(const std::string& name) {
  std::string command = "command -v '" + name + "' >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

std::string FixturesDir() {
  const char* env = getenv("OMBREL_FIXTURES");
  std::string dir = env && *env ? env : OMBREL_DEFAULT_FIXTURES;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return dir;
}

bool InCI() {
  const char* ci = std::getenv("CI");
  return ci && *ci;
}

bool HaveOracle(const std::string& name) {
  if (HaveProgram(name)) return true;
  if (InCI()) ADD_FAILURE() << name << " not installed (required when CI is set)";
  return false;
}

const char* Python() { return "/usr/bin/python3"; }

std::string ToolPath() {
  const char* tool = std::getenv("OMBREL_TOOL");
  return tool && ReadFile(tool, nullptr) ? tool : "";
}

// A minimal PDF whose object 3 is `stream` with the given /Filter value.
Bytes PdfWithStream(const Bytes& stream, const std::string& filter) {
  std::string head = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  std::string body;
  auto object = [&](const std::string& text) {
    offsets.push_back(head.size() + body.size());
    body += text;
  };
  object("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  object("2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n");
  object("3 0 obj\n<< /Length " + std::to_string(stream.size()) +
         " /Filter " + filter + " >>\nstream\n" + std::string(stream.begin(), stream.end()) +
         "\nendstream\nendobj\n");
  std::ostringstream xref;
  xref << "xref\n0 4\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    xref << line;
  }
  std::string tail = xref.str() + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" +
                     std::to_string(head.size() + body.size()) + "\n%%EOF\n";
  return ToBytes(head + body + tail);
}

}  // namespace ombrel_test
