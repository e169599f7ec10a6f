// ombrel: every filter and codec of the library between files or pipes.
//
//   ombrel decode FILTER [options] [IN [OUT]]
//   ombrel encode FILTER [options] [IN [OUT]]
//   ombrel info   FORMAT IN
//   ombrel VERB   [options] [ARGS]      (verbs registered by subsystems)
//
// Filters, info formats and verbs register themselves from their own files
// (see cli.h); this file parses, opens the streams and dispatches.
#include <errno.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli.h"

namespace ombrel_cli {

namespace {

std::vector<FilterEntry>& Filters() {
  static std::vector<FilterEntry> filters;
  return filters;
}
struct RegisteredInfo {
  InfoEntry entry;
  std::vector<std::string> options;
};
std::vector<RegisteredInfo>& Infos() {
  static std::vector<RegisteredInfo> infos;
  return infos;
}
std::vector<VerbEntry>& Verbs() {
  static std::vector<VerbEntry> verbs;
  return verbs;
}

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

const FilterEntry* FindFilter(const std::string& name) {
  for (const FilterEntry& f : Filters())
    if (SameName(name, f.name) || SameName(name, f.alias)) return &f;
  return nullptr;
}

void PrintUsage(FILE* to) {
  fprintf(to,
          "usage: ombrel decode FILTER [options] [IN [OUT]]\n"
          "       ombrel encode FILTER [options] [IN [OUT]]\n"
          "       ombrel info FORMAT [options] IN\n");
  for (const VerbEntry& v : Verbs()) fprintf(to, "       ombrel %s\n", v.usage);
  fprintf(to, "IN and OUT default to standard input and output; '-' names them too.\n");
  fprintf(to, "Exit status: 0 success, 3 warning (partial output), 1 failure, 2 usage error.\n");
  fprintf(to, "A named OUT is replaced only by a run that ends with 0 or 3.\n");
}

// What --help shows as an option's value: the words (and numbers) of the
// options that take named values, FILE or N for the others.
const char* ValueHint(const std::string& option) {
  static const struct {
    const char* option;
    const char* hint;
  } kHints[] = {
      {"format", "raw|pnm|png"},
      {"globals", "FILE"},
      {"mode", "generic|crop|symbols (0|1|2)"},
      {"colorspace", "gray|rgb|cmyk (1|2|4)"},
      {"early-change", "0|1"},
      {"convert", "0|1"},
      {"percent", "1-100"},
      {"pdf", "BASE"},
      {"color-transform", "0|1"},
  };
  for (const auto& h : kHints)
    if (option == h.option) return h.hint;
  return "N";
}

std::string OptionList(const std::vector<std::string>& options) {
  std::string text;
  for (const std::string& o : options) {
    bool flag = !o.empty() && o.back() == '!';
    text += " [--" + (flag ? o.substr(0, o.size() - 1) : o + " " + ValueHint(o)) + "]";
  }
  return text;
}

void PrintFilters(FILE* to, bool decode) {
  fprintf(to, "usage: ombrel %s FILTER [options] [IN [OUT]]\nfilters in this build:\n",
          decode ? "decode" : "encode");
  // By name: registration order depends on how the tool was linked.
  std::vector<const FilterEntry*> sorted;
  for (const FilterEntry& f : Filters()) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](const FilterEntry* a, const FilterEntry* b) {
    return strcasecmp(a->name, b->name) < 0;
  });
  std::string otherWay, missing;
  for (const FilterEntry* f : sorted) {
    if (!(decode ? f->decode : f->encode)) {
      ((decode ? f->encode : f->decode) ? otherWay : missing) += std::string(" ") + f->alias;
      continue;
    }
    fprintf(to, "  %-16s %-6s %s%s\n", f->name, f->alias, f->summary,
            OptionList(decode ? f->decodeOptions : f->encodeOptions).c_str());
  }
  if (!otherWay.empty())
    fprintf(to, "%s only:%s\n", decode ? "encode" : "decode", otherWay.c_str());
  if (!missing.empty()) fprintf(to, "not available in this build:%s\n", missing.c_str());
}

// Parses options against the accepted list; false on a usage error.
bool ParseOptions(int argc, char** argv, int first, const std::vector<std::string>& accepted,
                  Options* options) {
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      options->positional.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2), value;
    bool inlineValue = false;
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    bool takesValue = std::find(accepted.begin(), accepted.end(), name) != accepted.end();
    bool isFlag = std::find(accepted.begin(), accepted.end(), name + "!") != accepted.end();
    if (!takesValue && !isFlag) {
      ReportError("unknown option --" + name);
      return false;
    }
    if (isFlag) {
      if (inlineValue) {
        ReportError("option --" + name + " takes no value");
        return false;
      }
      options->values[name] = "1";
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        ReportError("option --" + name + " needs a value");
        return false;
      }
      value = argv[++i];
    }
    options->values[name] = value;
  }
  return true;
}

// Bytes in the input, -1 for a pipe.
int64_t InputSize(DSIO* in) {
  const int64_t size = in->GetDataSize();
  return DSFailed(size) ? -1 : size;
}

int RunFilter(bool decode, int argc, char** argv) {
  if (argc < 3 || !strcmp(argv[2], "--help") || !strcmp(argv[2], "-h")) {
    PrintFilters(argc < 3 ? stderr : stdout, decode);
    return argc < 3 ? kExitUsage : kExitOk;
  }
  std::string name = argv[2];
  const FilterEntry* filter = FindFilter(name);
  FilterHandler handler = filter ? (decode ? filter->decode : filter->encode) : nullptr;
  if (!handler) {
    if (filter && (decode ? filter->encode : filter->decode))
      ReportError(std::string(filter->name) + " is " + (decode ? "encode" : "decode") +
                  " only: there is no " + (decode ? "decoder" : "encoder") + " for it");
    else if (filter)
      ReportError(std::string(decode ? "decoding " : "encoding ") + filter->name +
                  " is not available in this build");
    else
      ReportError("unknown filter " + name + " (see 'ombrel " + argv[1] + " --help')");
    return kExitUsage;
  }
  Options options;
  if (!ParseOptions(argc, argv, 3, decode ? filter->decodeOptions : filter->encodeOptions,
                    &options))
    return kExitUsage;
  // With --pdf BASE an encoder writes files of its own (BASE.*) from every
  // input named: the handler opens them all.
  if (!decode && options.Has("pdf")) {
    Invocation call{options, nullptr, nullptr, -1, ""};
    return handler(call);
  }
  if (options.positional.size() > 2) {
    ReportError("too many file names");
    return kExitUsage;
  }
  std::string inName = options.positional.size() > 0 ? options.positional[0] : "-";
  std::string outName = options.positional.size() > 1 ? options.positional[1] : "-";
  std::unique_ptr<DSIO> in = OpenInput(inName);
  if (!in) return kExitFailure;
  OutputFile out;
  if (!out.Open(outName)) return kExitFailure;
  Invocation call{options, in.get(), out.stream(), InputSize(in.get()), inName};
  return out.Finish(handler(call));
}

int RunInfo(int argc, char** argv) {
  const bool help = argc > 2 && (!strcmp(argv[2], "--help") || !strcmp(argv[2], "-h"));
  if (argc < 4 || help) {
    FILE* to = help ? stdout : stderr;
    fprintf(to, "usage: ombrel info FORMAT [options] IN\nformats in this build:");
    for (const RegisteredInfo& i : Infos()) fprintf(to, " %s", i.entry.format);
    fprintf(to, "\n");
    return help ? kExitOk : kExitUsage;
  }
  for (const RegisteredInfo& info : Infos()) {
    const InfoEntry& entry = info.entry;
    if (!SameName(argv[2], entry.format)) continue;
    Options options;
    if (!ParseOptions(argc, argv, 3, info.options, &options)) return kExitUsage;
    if (options.positional.size() != 1) {
      ReportError("info " + std::string(entry.format) + " takes one input name");
      return kExitUsage;
    }
    std::unique_ptr<DSIO> in = OpenInput(options.positional[0]);
    if (!in) return kExitFailure;
    // Header parsers seek freely: a pipe is spooled first.
    Invocation call{options, in.get(), nullptr, InputSize(in.get()), options.positional[0]};
    if (!SizeInput(call)) return kExitFailure;
    return entry.handler(call.in, options);
  }
  ReportError(std::string("info for ") + argv[2] + " is not available in this build");
  return kExitUsage;
}

}  // namespace

// A filter's decoder and encoder may register from separate files: a second
// entry of the same name fills in the direction the first one left null.
FilterRegistration::FilterRegistration(FilterEntry entry) {
  for (FilterEntry& f : Filters()) {
    if (!SameName(entry.name, f.name)) continue;
    if (!f.decode && entry.decode) {
      f.decode = entry.decode;
      f.decodeOptions = std::move(entry.decodeOptions);
    }
    if (!f.encode && entry.encode) {
      f.encode = entry.encode;
      f.encodeOptions = std::move(entry.encodeOptions);
    }
    return;
  }
  Filters().push_back(std::move(entry));
}
InfoRegistration::InfoRegistration(InfoEntry entry, std::vector<std::string> options) {
  Infos().push_back({std::move(entry), std::move(options)});
}
VerbRegistration::VerbRegistration(VerbEntry entry) { Verbs().push_back(std::move(entry)); }

bool Options::Has(const std::string& name) const { return values.count(name) != 0; }

std::string Options::Get(const std::string& name, const std::string& fallback) const {
  auto it = values.find(name);
  return it == values.end() ? fallback : it->second;
}

int64_t Options::GetInt(const std::string& name, int64_t fallback, bool* ok) const {
  auto it = values.find(name);
  if (it == values.end()) return fallback;
  const char* text = it->second.c_str();
  char* end = nullptr;
  errno = 0;
  long long value = strtoll(text, &end, 0);
  if (errno || end == text || *end) {
    ReportError("option --" + name + " needs a whole number, not '" + it->second + "'");
    *ok = false;
    return fallback;
  }
  return value;
}

int64_t Options::GetChoice(const std::string& name, const std::vector<Choice>& choices,
                           int64_t fallback, bool* ok) const {
  auto it = values.find(name);
  if (it == values.end()) return fallback;
  const std::string& text = it->second;
  char* end = nullptr;
  errno = 0;
  const long long number = strtoll(text.c_str(), &end, 10);
  const bool numeric = !text.empty() && !errno && *end == 0;
  std::string list;
  for (const Choice& c : choices) {
    if (numeric ? number == c.number : SameName(text, c.word)) return c.number;
    if (!list.empty()) list += &c == &choices.back() ? " or " : ", ";
    list += std::string(c.word) + " (" + std::to_string(c.number) + ")";
  }
  ReportError("option --" + name + " takes " + list + ", not '" + text + "'");
  *ok = false;
  return fallback;
}

}  // namespace ombrel_cli

namespace ombrel_cli {
namespace {

int Run(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  std::string verb = argv[1];
  if (verb == "--help" || verb == "-h" || verb == "help") {
    PrintUsage(stdout);
    printf("\n");
    PrintFilters(stdout, true);
    return kExitOk;
  }
  if (verb == "decode" || verb == "encode") {
    StartCountingDamage();
    const int status = RunFilter(verb == "decode", argc, argv);
    ReportCountedDamage();
    return status;
  }
  if (verb == "info") return RunInfo(argc, argv);
  for (const VerbEntry& entry : Verbs()) {
    if (verb != entry.verb) continue;
    if (argc > 2 && (!strcmp(argv[2], "--help") || !strcmp(argv[2], "-h"))) {
      printf("usage: ombrel %s\n", entry.usage);
      return kExitOk;
    }
    Options options;
    if (!ParseOptions(argc, argv, 2, entry.options, &options)) return kExitUsage;
    return entry.handler(options);
  }
  ReportError("unknown command " + verb);
  PrintUsage(stderr);
  return kExitUsage;
}

}  // namespace
}  // namespace ombrel_cli

int main(int argc, char** argv) {
  using namespace ombrel_cli;
  // Whatever went to standard output through stdio must have arrived.
  return FinishStandardOutput(Run(argc, argv));
}
