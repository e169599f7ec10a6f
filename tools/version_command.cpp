// `ombrel --version`: the library's version and those of the libraries this
// build uses.
#include <png.h>

#include <cstdio>

#include "cli.h"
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
  // libpng is the tool's own (PNG output).
  std::printf("libpng %s\n", png_get_libpng_ver(nullptr));
  return ombrel_cli::kExitOk;
}

ombrel_cli::VerbRegistration versionVerb(
    {"--version", PrintVersions, {}, "--version"});

}  // namespace
