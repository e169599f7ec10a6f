// The command-line tool's plug-in interface. Each subsystem adds one file in
// tools/ that registers its filters, info formats and extra verbs with static
// Registration objects; main.cpp dispatches.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "morvane/morvane.h"

namespace ombrel_cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWarning = 3;

// Parsed "--name value" options and "--flag" switches, plus positionals.
class Options {
 public:
  bool Has(const std::string& name) const;
  std::string Get(const std::string& name, const std::string& fallback = "") const;
  // Integer option; on a malformed value prints a usage error and sets *ok false.
  int64_t GetInt(const std::string& name, int64_t fallback, bool* ok) const;

  std::map<std::string, std::string> values;  // "--k -1" -> values["k"] = "-1"
  std::vector<std::string> positional;
};

// What a filter handler gets. `in` holds the whole input (a file stream or
// standard input read into memory); `out` is the output file or stdout.
struct Invocation {
  const Options& options;
  DSIO* in;
  DSIO* out;
  int64_t inputSize;         // bytes in `in`
  std::string inputName;     // file name or "-"
};

typedef int (*FilterHandler)(Invocation& call);
typedef int (*VerbHandler)(const Options& options);

struct FilterEntry {
  const char* name;           // PDF filter name, e.g. "FlateDecode"
  const char* alias;          // short alias, e.g. "flate"
  FilterHandler decode;       // may be null
  FilterHandler encode;       // may be null
  // Options each direction accepts: "name" takes a value, "name!" is a switch.
  std::vector<std::string> decodeOptions;
  std::vector<std::string> encodeOptions;
  const char* summary;
};

struct InfoEntry {
  const char* format;         // e.g. "dct"
  // Gets the input opened by the tool (a file, or standard input in memory).
  int (*handler)(DSIO* in, const Options& options);
  const char* summary;
};

struct VerbEntry {
  const char* verb;           // e.g. "digest"
  VerbHandler handler;        // gets every argument after the verb, parsed
  std::vector<std::string> options;  // accepted options, as for filters
  const char* usage;          // one line, shown by --help
};

// Registering a filter name twice merges the entries: each fills in the
// direction (handler and options) the other left null.
struct FilterRegistration { explicit FilterRegistration(FilterEntry entry); };
// `options`: what the format's info accepts, as for filters.
struct InfoRegistration {
  explicit InfoRegistration(InfoEntry entry, std::vector<std::string> options = {});
};
struct VerbRegistration { explicit VerbRegistration(VerbEntry entry); };

// Prints "ombrel: OPERATION failed: REASON (result 0xXXXXXXXX)" on stderr.
void ReportFailure(const std::string& operation, const std::string& reason, int32_t code);
// Prints "ombrel: MESSAGE" on stderr.
void ReportError(const std::string& message);
// Exit status for a result code: 0, 3 for a warning (0x42......), 1 for failure.
int ExitStatusFor(int32_t code);
// A plain-words reason for a result code this library or the runtime makes.
std::string DescribeCode(int32_t code);

// Image output of the decoders: raw rows by default; "pnm" or "png" with
// --format. Samples are 8-bit (components 1, 3 or 4) or bilevel (bits 1,
// rows packed MSB first, 1 = black as in PDF unless whiteIsOne).
struct ImageDesc {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t components = 1;
  uint32_t bitsPerComponent = 8;  // 1, 8 or 16 (16: big-endian samples)
  bool whiteIsOne = false;        // bilevel: 1 bits are white
  uint32_t stride = 0;            // bytes per row in `rows`; 0 = packed
};
// Writes the image in the format chosen by --format (raw, pnm, png).
int WriteImage(Invocation& call, const ImageDesc& desc, const uint8_t* rows);
// Reads an encoder's input image: a PNM file (P4, P5, P6) when the input
// starts with "P4"/"P5"/"P6", otherwise raw rows sized by --width, --height,
// --components (and --bits, default 8). Fills desc and the pixel bytes.
int ReadImage(Invocation& call, ImageDesc* desc, std::vector<uint8_t>* pixels);

}  // namespace ombrel_cli
