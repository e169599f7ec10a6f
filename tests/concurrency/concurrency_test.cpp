// Every codec object and stream function on eight threads at once, each
// thread with its own objects and streams: the results must be those of a
// single thread. Built with ThreadSanitizer by scripts/test.sh, which then
// also sees any unguarded shared state.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ombrel/ombrel.h"
#include "test_support.h"

namespace ombrel_test {
namespace {

// Builds a table of named jobs, each a closure that returns bytes, and compares what several
// threads get from it with what one thread got. Most jobs encode a fixed input and decode the
// result through Run, which turns a negative result code into text starting with "failed"; the bmp
// job only decodes, and the cipher job chains two ciphers and two digests. The test first runs
// each job on the main thread to get the expected bytes, then starts the workers. They share the
// job table and the expected bytes for reading and write only to a mismatch list of their own.
constexpr int kThreads = 8;
constexpr int kRounds = 3;

// A grey picture with edges and a gradient, `components` bytes per pixel.
Bytes Picture(uint32_t width, uint32_t height, uint32_t components) {
  // Widening width first makes the whole product a size_t, so it cannot wrap at 32 bits.
  Bytes pixels(size_t{width} * height * components);
  // Squares of 8 by 8 pixels alternate between the bases 30 and 200, x adds the gradient and each
  // further component adds 40. The cast keeps the low byte: x = 40, y = 0, c = 1 gives 200 + 40 +
  // 40 = 280, stored as 24.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < components; ++c)
        pixels[(size_t{y} * width + x) * components + c] =
            static_cast<uint8_t>(((x / 8 + y / 8) % 2 ? 200 : 30) + x + c * 40);
  return pixels;
}

// Bilevel rows with 1 = white, (width + 7) / 8 bytes each.
Bytes Page(uint32_t width, uint32_t height) {
  // Starting from 0xFF makes the page white, padding included, because the loop below only clears
  // bits. A 300-pixel row takes 38 bytes, and its last 4 bits stay 1.
  Bytes rows(size_t{(width + 7) / 8} * height, 0xFF);
  // Tiles of 16 by 16 whose indexes add up to a multiple of 3 stay blank; the others get a curved
  // pattern. For x = 17, y = 0, 289 % 17 is 0 and the tile sum is 1, so byte 2 loses bit 0x40 and
  // becomes 0xBF.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if ((x * x + y * 3) % 17 < 5 && (x / 16 + y / 16) % 3)
        rows[size_t{y} * ((width + 7) / 8) + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  return rows;
}

// A stream function of the usual shape over memory: the output bytes, or
// the result code as text when it failed.
typedef std::function<DSResult(DSIO* out, DSIO* in, int64_t size)> StreamCall;

Bytes Run(const StreamCall& call, const Bytes& input) {
  MemoryStream in(input), out;
  DSResult code = call(&out, &in, static_cast<int64_t>(input.size()));
  // Only negative codes count as failure. The text takes the place of the output, so a job needs
  // no second channel to report an error.
  if (code < 0) return ToBytes("failed " + std::to_string(code));
  return out.Contents();
}

struct Job {
  std::string name;
  // Several threads call this same object at once, so it may only read what it captured and must
  // create its codec objects and streams inside the call.
  std::function<Bytes()> run;  // deterministic: the same bytes every time
};

std::vector<Job> Jobs() {
  std::vector<Job> jobs;
  // 3000 equal bytes followed by varied text give the run-length and flate coders both a long
  // repeat and literal data.
  const Bytes text = ToBytes(std::string(3000, 'a') + "The quick brown fox jumps over the lazy dog");
  const Bytes random = RandomBytes(20000, 7);
  // The inner lambda captures by value because the parameters are gone by the time the job runs. A
  // job returns the decoded bytes, which are later compared with an earlier run and not with the
  // input, so lossy codecs such as DCT fit in too.
  auto roundTrip = [](StreamCall encode, StreamCall decode, Bytes data) {
    return [=] { return Run(decode, Run(encode, data)); };
  };
  jobs.push_back({"asciihex", roundTrip(
      [](DSIO* o, DSIO* i, int64_t n) { return asciihex_encode(o, i, int32_t(n), 0); },
      [](DSIO* o, DSIO* i, int64_t n) { return ASCIIHEXDecode(o, i, int32_t(n), 0); }, random)});
  jobs.push_back({"ascii85", roundTrip(
      [](DSIO* o, DSIO* i, int64_t n) { return ascii85_encode(o, i, int32_t(n), 0); },
      [](DSIO* o, DSIO* i, int64_t n) { return ASCII85Decode(o, i, int32_t(n), 0); }, random)});
  jobs.push_back({"runlength", roundTrip(
      [](DSIO* o, DSIO* i, int64_t n) { return rle_encode(o, i, int32_t(n), 0); },
      [](DSIO* o, DSIO* i, int64_t n) { return rle_decode(o, i, int32_t(n), 0); }, text)});
  jobs.push_back({"lzw", roundTrip(
      [](DSIO* o, DSIO* i, int64_t n) { return LZWEncode(o, i, int32_t(n), 0); },
      [](DSIO* o, DSIO* i, int64_t n) { return LZWDecode(o, i, 0, n, 1); }, random)});
  jobs.push_back({"flate", roundTrip(
      [](DSIO* o, DSIO* i, int64_t n) { return DeflateBuff(o, i, 6, int32_t(n), 0); },
      [](DSIO* o, DSIO* i, int64_t n) { return InflateBuff(o, i, int32_t(n), 0); }, text)});
  // The size argument is ignored here; both calls are given 300 by 200 instead, which must match
  // the Page call below.
  jobs.push_back({"ccitt", roundTrip(
      [](DSIO* o, DSIO* i, int64_t) { return Compress_CCITT(o, i, 300, 200, -1, 0, 0, 1); },
      [](DSIO* o, DSIO* i, int64_t) { return Decompress_CCITT(o, i, -1, 0, 0, 300, 200, 1, 0); },
      Page(300, 200))});
  jobs.push_back({"dct", roundTrip(
      [](DSIO* o, DSIO* i, int64_t) { return DCT_Encode(o, i, 120, 80, 3, 85); },
      [](DSIO* o, DSIO* i, int64_t) { return DCT_DecodeImage(o, i, 0, JPEG_CS_RGB); },
      Picture(120, 80, 3))});
  jobs.push_back({"jpeg2000", roundTrip(
      [](DSIO* o, DSIO* i, int64_t) { return J2K_Encode(o, i, 64, 48, 3, 50); },
      [](DSIO* o, DSIO* i, int64_t) {
        uint32_t w = 0, h = 0;
        uint8_t k = 0;
        DSResult r = J2K_Decode(o, i, &w, &h, &k, 0);
        // The image success code is mapped to 0. Other codes pass through, and Run treats the
        // negative ones as failures.
        return r == ombrel::kImageSuccess ? 0 : r;
      },
      Picture(64, 48, 3))});
  jobs.push_back({"jbig2", roundTrip(
      [](DSIO* o, DSIO* i, int64_t) { return JBIG2Encode(o, i, 300, 200, 0, 0); },
      [](DSIO* o, DSIO* i, int64_t n) {
        uint32_t w = 0, h = 0;
        return JBIG2Decode(o, i, 0, n, nullptr, 0, 0, &w, &h, 0);
      },
      Page(300, 200))});
  // Same page and decoder call as the job above; only the last encoder argument differs, 2 instead
  // of 0.
  jobs.push_back({"jbig2 symbols", roundTrip(
      [](DSIO* o, DSIO* i, int64_t) { return JBIG2Encode(o, i, 300, 200, 0, 2); },
      [](DSIO* o, DSIO* i, int64_t n) {
        uint32_t w = 0, h = 0;
        return JBIG2Decode(o, i, 0, n, nullptr, 0, 0, &w, &h, 0);
      },
      Page(300, 200))});
  jobs.push_back({"bmp", [] {
    // 8-bit RLE: runs of every index, then end of bitmap.
    Bytes rle;
    // Each pair is a run of ten pixels of one index. Four runs fill a 40-pixel row, so 40 pairs
    // cover the 40 by 10 picture without end-of-line codes.
    for (int i = 0; i < 40; ++i) rle.insert(rle.end(), {10, static_cast<uint8_t>(i)});
    rle.insert(rle.end(), {0, 1});
    // Four bytes per pixel, 1600 in all. The zero fill keeps the result the same on each run even
    // for pixels the decoder does not write.
    Bytes out(size_t{40} * 10 * 4, 0);
    int32_t r = BMPDecode(8, 40, 10, rle.data(), 40, out.data(), 1, nullptr, rle.size());
    if (r < 0) return ToBytes("failed");
    return out;
  }});
  jobs.push_back({"ciphers", [random] {
    // The captured bytes are shared by the threads and const inside the lambda, so the in-place
    // steps work on a copy.
    Bytes data = random;
    unsigned char key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i * 7);
    AAC rc4;
    rc4.Init(key, 16);
    rc4.Process(data.data(), data.data(), static_cast<uint32_t>(data.size()));
    AAE aes;
    aes.SetKey(key, 256);
    // Encrypts the RC4 output, so an error in either cipher reaches the final bytes. 20000 bytes
    // are exactly 1250 AES blocks, leaving no tail untouched.
    aes.Encrypt(data.data(), static_cast<uint32_t>(data.size()));
    AAD md5;
    md5.Update(data.data(), static_cast<uint32_t>(data.size()));
    const unsigned char* md5Digest = md5.Get();
    data.insert(data.end(), md5Digest, md5Digest + 16);
    SHA1 sha;
    sha.Init();
    // Hashes the ciphertext together with the MD5 digest just appended, 20016 bytes; with the
    // SHA-1 digest the job returns 20036.
    sha.Update(data.data(), static_cast<uint32_t>(data.size()));
    unsigned char shaDigest[20];
    sha.Finish(shaDigest);
    data.insert(data.end(), shaDigest, shaDigest + 20);
    return data;
  }});
  return jobs;
}

TEST(Concurrency, EveryCodecOnEightThreadsGivesTheSingleThreadResult) {
  const std::vector<Job> jobs = Jobs();
  std::vector<Bytes> expected;
  for (const Job& job : jobs) {
    expected.push_back(job.run());
    // rfind with position 0 matches only at the start. Without this check a job that fails alike
    // on each run would count as agreeing.
    EXPECT_NE(ToString(expected.back()).rfind("failed", 0), 0u) << job.name;
  }
  // One list per thread, sized before the threads start, so the workers can append without a lock.
  std::vector<std::vector<std::string>> mismatches(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest is
    // captured by reference and outlives them, since they are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        for (size_t j = 0; j < jobs.size(); ++j) {
          // Each thread starts at another job, so different codecs overlap.
          const size_t k = (j + static_cast<size_t>(t)) % jobs.size();
          // With 12 jobs, thread 3 at j = 10 runs job 13 % 12 = 1. Names are collected here and
          // reported later from the main thread.
          if (jobs[k].run() != expected[k]) mismatches[t].push_back(jobs[k].name);
        }
    });
  }
  // The lists may be read only after the joins; destroying a thread that is still joinable would
  // also end the program.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (const std::string& name : mismatches[t]) ADD_FAILURE() << name << " differs on thread " << t;
}

}  // namespace
}  // namespace ombrel_test
