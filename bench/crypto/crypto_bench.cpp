// Throughput of MD5, SHA-1, SHA-256/384/512, RC4 and AES-128/256 (ECB, and
// CBC with an IV) against OpenSSL's EVP on the same buffers in the same run,
// with the ratios printed at the end.
//
// Both sides use what the processor offers: OpenSSL its SHA and AES-NI code
// (unless OPENSSL_ia32cap masks it), ours the same extensions through its
// own run-time choice. --portable turns ours down to the portable code.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "frame/cpu_features.h"
#include "ombrel/crypto.h"
#include "ratio_reporter.h"

namespace {

constexpr size_t kBufferSize = 64 * 1024;

std::vector<unsigned char>& Buffer() {
  static std::vector<unsigned char> buffer = [] {
    std::vector<unsigned char> b(kBufferSize);
    std::mt19937 random(12345);
    for (auto& byte : b) byte = static_cast<unsigned char>(random());
    return b;
  }();
  return buffer;
}

const unsigned char kKey[32] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15,
                                0x88, 0x09, 0xcf, 0x4f, 0x3c, 0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca,
                                0x71, 0xbe, 0x2b, 0x73, 0xae, 0xf0, 0x85, 0x7d, 0x77, 0x81};

void Finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferSize);
}

void Ombrel_MD5(benchmark::State& state) {
  auto& data = Buffer();
  for (auto _ : state) {
    AAD md5;
    md5.Update(data.data(), kBufferSize);
    benchmark::DoNotOptimize(md5.Get());
  }
  Finish(state);
}

void Ombrel_SHA1(benchmark::State& state) {
  auto& data = Buffer();
  unsigned char digest[20];
  for (auto _ : state) {
    SHA1 sha1;
    sha1.Init();
    sha1.Update(data.data(), kBufferSize);
    sha1.Finish(digest);
    benchmark::DoNotOptimize(digest);
  }
  Finish(state);
}

// SHA256, SHA384 and SHA512: one digest of the buffer per iteration.
template <typename Digest, size_t kSize>
void Ombrel_Sha2(benchmark::State& state) {
  auto& data = Buffer();
  unsigned char digest[kSize];
  for (auto _ : state) {
    Digest d;
    d.Init();
    d.Update(data.data(), kBufferSize);
    d.Finish(digest);
    benchmark::DoNotOptimize(digest);
  }
  Finish(state);
}

void Ombrel_SHA256(benchmark::State& state) { Ombrel_Sha2<SHA256, 32>(state); }
void Ombrel_SHA384(benchmark::State& state) { Ombrel_Sha2<SHA384, 48>(state); }
void Ombrel_SHA512(benchmark::State& state) { Ombrel_Sha2<SHA512, 64>(state); }

void OpenSSL_Digest(benchmark::State& state, const EVP_MD* md) {
  auto& data = Buffer();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_Digest(data.data(), kBufferSize, digest, &length, md, nullptr);
    benchmark::DoNotOptimize(digest);
  }
  Finish(state);
}

void OpenSSL_MD5(benchmark::State& state) { OpenSSL_Digest(state, EVP_md5()); }
void OpenSSL_SHA1(benchmark::State& state) { OpenSSL_Digest(state, EVP_sha1()); }
void OpenSSL_SHA256(benchmark::State& state) { OpenSSL_Digest(state, EVP_sha256()); }
void OpenSSL_SHA384(benchmark::State& state) { OpenSSL_Digest(state, EVP_sha384()); }
void OpenSSL_SHA512(benchmark::State& state) { OpenSSL_Digest(state, EVP_sha512()); }

void Ombrel_RC4(benchmark::State& state) {
  auto& data = Buffer();
  AAC rc4;
  rc4.Init(kKey, 16);
  for (auto _ : state) {
    rc4.Process(data.data(), data.data(), kBufferSize);
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void Ombrel_AES(benchmark::State& state, uint32_t bits, bool decrypt) {
  auto& data = Buffer();
  std::unique_ptr<AAE> aes(new AAE);
  aes->SetKey(kKey, bits);
  for (auto _ : state) {
    if (decrypt)
      aes->Decrypt(data.data(), kBufferSize);
    else
      aes->Encrypt(data.data(), kBufferSize);
    benchmark::ClobberMemory();
  }
  Finish(state);
}

// Chained over the whole buffer each iteration, the vector carried on.
void Ombrel_AES_CBC(benchmark::State& state, uint32_t bits, bool decrypt) {
  auto& data = Buffer();
  std::unique_ptr<AAE> aes(new AAE);
  aes->SetKey(kKey, bits);
  unsigned char iv[16] = {};
  for (auto _ : state) {
    if (decrypt)
      aes->DecryptCBC(iv, data.data(), kBufferSize);
    else
      aes->EncryptCBC(iv, data.data(), kBufferSize);
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void Ombrel_AES128_CBC_Encrypt(benchmark::State& state) { Ombrel_AES_CBC(state, 128, false); }
void Ombrel_AES128_CBC_Decrypt(benchmark::State& state) { Ombrel_AES_CBC(state, 128, true); }
void Ombrel_AES256_CBC_Encrypt(benchmark::State& state) { Ombrel_AES_CBC(state, 256, false); }
void Ombrel_AES256_CBC_Decrypt(benchmark::State& state) { Ombrel_AES_CBC(state, 256, true); }

void Ombrel_AES128_Encrypt(benchmark::State& state) { Ombrel_AES(state, 128, false); }
void Ombrel_AES128_Decrypt(benchmark::State& state) { Ombrel_AES(state, 128, true); }
void Ombrel_AES256_Encrypt(benchmark::State& state) { Ombrel_AES(state, 256, false); }
void Ombrel_AES256_Decrypt(benchmark::State& state) { Ombrel_AES(state, 256, true); }

// One keyed EVP context, used over the buffer in place.
void OpenSSL_Cipher(benchmark::State& state, const EVP_CIPHER* cipher, int encrypt) {
  auto& data = Buffer();
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  static const unsigned char kIv[16] = {};
  if (!cipher || !context || !EVP_CipherInit_ex(context, cipher, nullptr, kKey, kIv, encrypt)) {
    state.SkipWithError("OpenSSL cipher not available");
    EVP_CIPHER_CTX_free(context);
    return;
  }
  EVP_CIPHER_CTX_set_padding(context, 0);
  int length = 0;
  for (auto _ : state) {
    EVP_CipherUpdate(context, data.data(), &length, data.data(), kBufferSize);
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(context);
  Finish(state);
}

void OpenSSL_RC4(benchmark::State& state) {
  // RC4 lives in the legacy provider of OpenSSL 3.
  static const bool loaded =
      OSSL_PROVIDER_load(nullptr, "legacy") && OSSL_PROVIDER_load(nullptr, "default");
  EVP_CIPHER* rc4 = loaded ? EVP_CIPHER_fetch(nullptr, "RC4", nullptr) : nullptr;
  OpenSSL_Cipher(state, rc4, 1);
  EVP_CIPHER_free(rc4);
}
void OpenSSL_AES128_Encrypt(benchmark::State& state) {
  OpenSSL_Cipher(state, EVP_aes_128_ecb(), 1);
}
void OpenSSL_AES128_Decrypt(benchmark::State& state) {
  OpenSSL_Cipher(state, EVP_aes_128_ecb(), 0);
}
void OpenSSL_AES256_Encrypt(benchmark::State& state) {
  OpenSSL_Cipher(state, EVP_aes_256_ecb(), 1);
}
void OpenSSL_AES256_Decrypt(benchmark::State& state) {
  OpenSSL_Cipher(state, EVP_aes_256_ecb(), 0);
}
void OpenSSL_AES128_CBC_Encrypt(benchmark::State& state) {
  OpenSSL_Cipher(state, EVP_aes_128_cbc(), 1);
}
void OpenSSL_AES128_CBC_Decrypt(benchmark::State& state) {
  OpenSSL_Cipher(state, EVP_aes_128_cbc(), 0);
}
void OpenSSL_AES256_CBC_Encrypt(benchmark::State& state) {
  OpenSSL_Cipher(state, EVP_aes_256_cbc(), 1);
}
void OpenSSL_AES256_CBC_Decrypt(benchmark::State& state) {
  OpenSSL_Cipher(state, EVP_aes_256_cbc(), 0);
}

BENCHMARK(Ombrel_MD5);
BENCHMARK(OpenSSL_MD5);
BENCHMARK(Ombrel_SHA1);
BENCHMARK(OpenSSL_SHA1);
BENCHMARK(Ombrel_SHA256);
BENCHMARK(OpenSSL_SHA256);
BENCHMARK(Ombrel_SHA384);
BENCHMARK(OpenSSL_SHA384);
BENCHMARK(Ombrel_SHA512);
BENCHMARK(OpenSSL_SHA512);
BENCHMARK(Ombrel_RC4);
BENCHMARK(OpenSSL_RC4);
BENCHMARK(Ombrel_AES128_Encrypt);
BENCHMARK(OpenSSL_AES128_Encrypt);
BENCHMARK(Ombrel_AES128_Decrypt);
BENCHMARK(OpenSSL_AES128_Decrypt);
BENCHMARK(Ombrel_AES256_Encrypt);
BENCHMARK(OpenSSL_AES256_Encrypt);
BENCHMARK(Ombrel_AES256_Decrypt);
BENCHMARK(OpenSSL_AES256_Decrypt);
BENCHMARK(Ombrel_AES128_CBC_Encrypt);
BENCHMARK(OpenSSL_AES128_CBC_Encrypt);
BENCHMARK(Ombrel_AES128_CBC_Decrypt);
BENCHMARK(OpenSSL_AES128_CBC_Decrypt);
BENCHMARK(Ombrel_AES256_CBC_Encrypt);
BENCHMARK(OpenSSL_AES256_CBC_Encrypt);
BENCHMARK(Ombrel_AES256_CBC_Decrypt);
BENCHMARK(OpenSSL_AES256_CBC_Decrypt);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--portable") == 0) {
      ombrel::SetCpuFeaturesForTesting(0);
      for (int j = k; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ombrel_bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::vector<ombrel_bench::RatioReporter::Ratio> rows;
  for (const char* name :
       {"MD5", "SHA1", "SHA256", "SHA384", "SHA512", "RC4", "AES128_Encrypt", "AES128_Decrypt",
        "AES256_Encrypt", "AES256_Decrypt", "AES128_CBC_Encrypt", "AES128_CBC_Decrypt",
        "AES256_CBC_Encrypt", "AES256_CBC_Decrypt"})
    rows.push_back({name, std::string("Ombrel_") + name, std::string("OpenSSL_") + name});
  reporter.PrintRatios("OpenSSL", rows);
  benchmark::Shutdown();
  return 0;
}
