#include "engine_helpers.h"

#include <cstring>
#include <random>

#include "ombrel/damage.h"
#include "ombrel/ombrel_c.h"

namespace engine_test {

bool RunPython(const std::string& script, const Bytes& input, Bytes* output) {
  ombrel_test::TempDir dir;
  const std::string path = dir.Path("oracle.py");
  if (!ombrel_test::WriteFile(path, ombrel_test::ToBytes(script))) return false;
  return ombrel_test::RunCommand(std::string(ombrel_test::Python()) + " " + path, input,
                                 output) == 0;
}

Streamed DecodeInPieces(ombrel::Filter filter, const ombrel::DecodeParms& parms, const Bytes& in,
                        Cut cut, uint32_t seed) {
  Streamed s;
  std::unique_ptr<ombrel::Decoder> decoder = ombrel::Decoder::Create(filter, parms, &s.result);
  if (!decoder) return s;
  s.result = FeedInPieces(*decoder, in, cut, seed, &s.output);
  s.info = decoder->Info();
  return s;
}

std::vector<std::string> RecordsOf(const std::function<void()>& run) {
  std::vector<std::string> texts;
  SetDamageSink(
      [](const ombrel::DamageRecord* record, void* user) {
        std::string text(FormatDamageRecord(record, nullptr, 0), '\0');
        FormatDamageRecord(record, &text[0], text.size() + 1);
        static_cast<std::vector<std::string>*>(user)->push_back(text);
      },
      &texts);
  run();
  SetDamageSink(nullptr, nullptr);
  return texts;
}

void ExpectSameInfo(const ombrel::DecodeInfo& a, const ombrel::DecodeInfo& b,
                    const std::string& what, bool damageCount) {
  EXPECT_EQ(a.width, b.width) << what;
  EXPECT_EQ(a.height, b.height) << what;
  EXPECT_EQ(a.components, b.components) << what;
  EXPECT_EQ(a.bitsPerComponent, b.bitsPerComponent) << what;
  EXPECT_EQ(a.rowBytes, b.rowBytes) << what;
  EXPECT_EQ(a.rowsDecoded, b.rowsDecoded) << what;
  if (damageCount)
    EXPECT_EQ(a.damaged, b.damaged) << what;
  else
    EXPECT_EQ(a.damaged != 0, b.damaged != 0) << what;
}

DSResult ExpectSameEverywhere(ombrel::Filter filter, const ombrel::DecodeParms& parms,
                              const Bytes& in, Bytes* decoded, ombrel::DecodeInfo* info) {
  Bytes whole;
  ombrel::DecodeInfo wholeInfo;
  const DSResult code = ombrel::Decode(filter, parms, in.data(), in.size(), &whole, &wholeInfo);
  const DSResult streamedCode = code == 0 ? 1 : code;
  for (Cut cut : {Cut::kOneByte, Cut::kRandom}) {
    const char* what = cut == Cut::kOneByte ? "1-byte pieces" : "random pieces";
    for (uint32_t seed : {1u, 2u}) {
      if (cut == Cut::kOneByte && seed == 2) continue;
      Streamed s = DecodeInPieces(filter, parms, in, cut, seed);
      EXPECT_EQ(s.result, streamedCode) << what;
      if (!ombrel::IsFailure(code)) {
        EXPECT_TRUE(s.output == whole) << what << ": " << s.output.size() << " bytes, not "
                                       << whole.size();
        ExpectSameInfo(s.info, wholeInfo, what);
      }
    }
  }
  // The C form.
  ombrel_parms p;
  ombrel_parms_init(&p);
  p.predictor = parms.predictor;
  p.colors = parms.colors;
  p.bits_per_component = parms.bitsPerComponent;
  p.columns = parms.columns;
  p.early_change = parms.earlyChange;
  p.k = parms.k;
  p.rows = parms.rows;
  p.end_of_line = parms.endOfLine;
  p.encoded_byte_align = parms.encodedByteAlign;
  p.end_of_block = parms.endOfBlock;
  p.black_is_1 = parms.blackIs1;
  p.color_transform = parms.colorTransform;
  p.jbig2_globals = parms.jbig2Globals;
  p.jbig2_globals_size = parms.jbig2GlobalsSize;
  p.page = parms.page;
  uint8_t* out = nullptr;
  size_t outSize = 0;
  ombrel_info cInfo;
  EXPECT_EQ(ombrel_decode(static_cast<int>(filter), &p, in.data(), in.size(), &out, &outSize,
                          &cInfo),
            code);
  if (!ombrel::IsFailure(code)) {
    EXPECT_TRUE(out && Bytes(out, out + outSize) == whole) << "C";
    EXPECT_EQ(cInfo.row_bytes, wholeInfo.rowBytes);
    EXPECT_EQ(cInfo.rows_decoded, wholeInfo.rowsDecoded);
    EXPECT_EQ(cInfo.width, wholeInfo.width);
  } else {
    EXPECT_EQ(out, nullptr);
  }
  ombrel_free(out);
  // The C streaming decoder, in 7-byte pieces into 5-byte areas.
  int32_t created = 0;
  ombrel_decoder* d = ombrel_decoder_new(static_cast<int>(filter), &p, &created);
  if (d) {
    Bytes streamed;
    size_t position = 0;
    int32_t r = 0;
    for (int guard = 0; r == 0 && guard < 100000000; ++guard) {
      uint8_t area[5];
      size_t used = 0, written = 0;
      const size_t piece = std::min<size_t>(7, in.size() - position);
      r = ombrel_decoder_process(d, in.data() + position, piece, &used, area, sizeof area,
                                 &written, position + piece == in.size());
      position += used;
      streamed.insert(streamed.end(), area, area + written);
    }
    EXPECT_EQ(r, streamedCode) << "C decoder";
    if (!ombrel::IsFailure(code)) {
      EXPECT_TRUE(streamed == whole) << "C decoder";
    }
    ombrel_decoder_free(d);
  } else {
    EXPECT_EQ(created, code) << "C decoder";
  }
  if (decoded) *decoded = whole;
  if (info) *info = wholeInfo;
  return code;
}

bool LoadFixture(const std::string& relative, Bytes* data) {
  const std::string dir = ombrel_test::FixturesDir();
  return !dir.empty() && ombrel_test::ReadFile(dir + "/" + relative, data);
}

namespace {
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
}  // namespace

bool SplitJbig2File(const Bytes& file, Bytes* globals, Bytes* page) {
  if (file.size() < 9 || !(file[8] & 1)) return false;  // sequential organisation only
  size_t at = 9 + ((file[8] & 2) ? 0 : 4);
  globals->clear();
  page->clear();
  while (at < file.size()) {
    const size_t start = at;
    if (file.size() - at < 6) return false;
    const uint32_t number = Be32(&file[at]);
    const uint8_t flags = file[at + 4];
    at += 5;
    uint32_t referred = file[at] >> 5;
    if (referred == 7) {
      referred = Be32(&file[at]) & 0x1FFFFFFF;
      at += 4 + (referred + 8) / 8;
    } else {
      at += 1;
    }
    at += referred * (number <= 256 ? 1 : number <= 65536 ? 2 : 4);
    const uint32_t association = (flags & 0x40) ? Be32(&file[at]) : file[at];
    at += (flags & 0x40) ? 4 : 1;
    if (file.size() - at < 4) return false;
    const uint32_t length = Be32(&file[at]);
    at += 4;
    if (length == 0xFFFFFFFF || file.size() - at < length) return false;
    at += length;
    const uint8_t type = flags & 0x3F;
    if (type == 51) break;  // end of file
    Bytes* target = association == 0 ? globals : association == 1 ? page : nullptr;
    if (target) target->insert(target->end(), file.begin() + start, file.begin() + at);
  }
  return !page->empty();
}

}  // namespace engine_test
