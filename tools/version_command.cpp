// `ombrel --version`: the library's version and those of the libraries this
// build uses.
#include <png.h>

#include <cstdio>
#include <cstring>

#include "cli.h"
#include "ombrel/flate.h"
#include "ombrel/version.h"

namespace {

int PrintVersions(const ombrel_cli::Options& options) {
  if (!options.positional.empty()) {
    ombrel_cli::ReportError("--version takes no arguments");
    return ombrel_cli::kExitUsage;
  }
  std::printf("ombrel %s\n", OmbrelVersion());
  const struct {
    const char* name;
    OmbrelComponent component;
  } kComponents[] = {
      {"zlib", OmbrelComponent::kZlib},
      {"libjpeg-turbo", OmbrelComponent::kLibjpegTurbo},
      {"OpenJPEG", OmbrelComponent::kOpenJpeg},
      {"Little CMS", OmbrelComponent::kLittleCms},
      {"JBIG-KIT", OmbrelComponent::kJbigKit},
  };
  for (const auto& c : kComponents) std::printf("%s %s\n", c.name, OmbrelComponentVersion(c.component));
  // Which decoder inflates: ISA-L where the build has it (zlib judging every
  // stream it does not finish), or zlib alone.
  if (OmbrelInflateEngineInUse() == OmbrelInflateEngine::kIsaL) {
    std::printf("ISA-L %s (inflate; zlib checks every stream it does not finish)\n",
                OmbrelComponentVersion(OmbrelComponent::kIsaL));
  } else if (std::strcmp(OmbrelComponentVersion(OmbrelComponent::kIsaL), "none") == 0) {
    std::printf("ISA-L not in this build (inflate through zlib)\n");
  } else {
    std::printf("ISA-L %s (not used: OMBREL_INFLATE=zlib; inflate through zlib)\n",
                OmbrelComponentVersion(OmbrelComponent::kIsaL));
  }
  // libpng is the tool's own (PNG output).
  std::printf("libpng %s\n", png_get_libpng_ver(nullptr));
  return ombrel_cli::kExitOk;
}

ombrel_cli::VerbRegistration versionVerb(
    {"--version", PrintVersions, {}, "--version"});

}  // namespace
