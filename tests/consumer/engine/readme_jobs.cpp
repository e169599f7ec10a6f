// The README's "From a PDF engine" C++ jobs as written (readme_jobs_cpp.inc),
// run on STREAM STRIP GLOBALS PAGE: prints the last job's result and size.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "ombrel/decode.h"

namespace {

std::vector<uint8_t> Load(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int Jobs(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& strip,
         const std::vector<uint8_t>& globals, const std::vector<uint8_t>& page) {
#include "readme_jobs_cpp.inc"
  std::printf("C++: JBIG2 %d, %ux%u, %zu bytes\n", static_cast<int>(r), info.width, info.height,
              bytes.size());
  return r == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  return Jobs(Load(argv[1]), Load(argv[2]), Load(argv[3]), Load(argv[4]));
}
