// ASCIIHex, ASCII85 and RunLength encoding as step functions over caller
// buffers: the bytes their stream functions (src/filters/) write, the same
// lines and the same ends, whatever the pieces. What a step makes that does
// not fit waits in a small queue for the next call.
#include <cstring>

#include "engine/encode_streams.h"

namespace ombrel {
namespace engine {

namespace {

// The shared step; `Format` supplies Take(byte) and Finish() (called
// directly, so that the per-byte work inlines). Both Emit their output; a
// Take emits at most kQueue bytes, and Take runs only with the queue empty.
template <typename Format>
class TextEncoder : public StreamingCodec {
 public:
  static constexpr uint32_t kQueue = 256;

  StreamStep Run(const uint8_t* in, size_t inSize, size_t* inUsed, uint8_t* out, size_t outSize,
                 size_t* outWritten, bool inputEnds) override {
    m_out = out;
    m_room = outSize;
    m_written = 0;
    size_t used = 0;
    Format& format = *static_cast<Format*>(this);
    for (;;) {
      if (!Drain()) break;  // no room for what waits
      if (m_finished) break;
      if (used == inSize) {
        if (inputEnds) {
          format.Finish();
          m_finished = true;
          continue;  // drain what Finish made
        }
        break;
      }
      do {
        format.Take(in[used++]);
      } while (used < inSize && m_queued == 0);
    }
    *inUsed = used;
    *outWritten = m_written;
    return m_finished && m_queued == 0 ? StreamStep::kEnded : StreamStep::kGoesOn;
  }
  DSResult Result() const override { return 0; }

 protected:
  void Emit(uint8_t byte) {
    if (m_queued == 0 && m_written < m_room) m_out[m_written++] = byte;
    else m_queue[m_queued++] = byte;
  }
  void Emit(const uint8_t* bytes, uint32_t count) {
    if (m_queued == 0 && m_room - m_written >= count) {
      std::memcpy(m_out + m_written, bytes, count);
      m_written += count;
      return;
    }
    for (uint32_t i = 0; i < count; ++i) Emit(bytes[i]);
  }

 private:
  // Writes what waits; false when the room ran out first.
  bool Drain() {
    while (m_given < m_queued) {
      if (m_written == m_room) return false;
      const size_t n = std::min<size_t>(m_queued - m_given, m_room - m_written);
      std::memcpy(m_out + m_written, m_queue + m_given, n);
      m_written += n;
      m_given += static_cast<uint32_t>(n);
    }
    m_queued = m_given = 0;
    return true;
  }

  uint8_t* m_out = nullptr;
  size_t m_room = 0, m_written = 0;
  uint8_t m_queue[kQueue];
  uint32_t m_queued = 0, m_given = 0;
  bool m_finished = false;
};

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Lines of 16 bytes, each as two digits and a space; a full line ends with
// CR LF in place of its last space, the last line keeps its space and runs
// into ">", and CR LF ends the text. The separator after a byte waits until
// the next byte tells whether the line goes on.
class HexEncoder : public TextEncoder<HexEncoder> {
 public:
  void Take(uint8_t byte) {
    if (m_inLine == kLineBytes) {
      Emit('\r');
      Emit('\n');
      m_inLine = 0;
    } else if (m_inLine) {
      Emit(' ');
    }
    Emit(static_cast<uint8_t>(kHexDigits[byte >> 4]));
    Emit(static_cast<uint8_t>(kHexDigits[byte & 15]));
    ++m_inLine;
  }
  void Finish() {
    if (m_inLine) Emit(' ');
    static const uint8_t kEnd[] = {'>', '\r', '\n'};
    Emit(kEnd, sizeof kEnd);
  }

 private:
  static constexpr uint32_t kLineBytes = 16;
  uint32_t m_inLine = 0;  // bytes on the current line
};

// Groups of four bytes as five characters ('z' for four zeros), lines
// ended with CR LF once they reach 45 characters, a short last group as
// one character more than its bytes, and "~>" CR LF at the end.
class Base85Encoder : public TextEncoder<Base85Encoder> {
 public:
  void Take(uint8_t byte) {
    m_word = m_word << 8 | byte;
    if (++m_count < 4) return;
    if (m_word == 0) {
      Emit('z');
      Count(1);
    } else {
      Group(5);
    }
    m_word = 0;
    m_count = 0;
  }
  void Finish() {
    if (m_count) {
      m_word <<= 8 * (4 - m_count);
      Group(m_count + 1);
    }
    static const uint8_t kEnd[] = {'~', '>', '\r', '\n'};
    Emit(kEnd, sizeof kEnd);
  }

 private:
  static constexpr uint32_t kLineTarget = 45;

  void Group(uint32_t keep) {
    uint8_t digits[5];
    uint32_t word = m_word;
    for (int i = 4; i >= 0; --i) {
      digits[i] = static_cast<uint8_t>(word % 85 + 0x21);
      word /= 85;
    }
    Emit(digits, keep);
    Count(keep);
  }
  void Count(uint32_t characters) {
    m_line += characters;
    if (m_line < kLineTarget) return;
    Emit('\r');
    Emit('\n');
    m_line = 0;
  }

  uint32_t m_word = 0;
  uint32_t m_count = 0;  // bytes in m_word
  uint32_t m_line = 0;   // characters on the current line
};

// Runs of 2 to 128 equal bytes as (257 - n, byte), literals of up to 128
// bytes as (n - 1, bytes), 128 at the end. A literal that meets two equal
// bytes gives its last byte to the run; a lone last byte is the run
// (0, byte).
class RunLengthEncoder : public TextEncoder<RunLengthEncoder> {
 public:
  void Take(uint8_t next) {
    if (m_n == 0) {
      Open(next);
      return;
    }
    if (m_repeat) {
      if (next == m_c) {
        ++m_n;
      } else if (m_n == 1) {
        m_literal[1] = next;
        m_c = next;
        m_n = 2;
        m_repeat = false;
      } else {
        Emit();
        Open(next);
        return;
      }
    } else if (next != m_c) {
      m_literal[m_n++] = next;
      m_c = next;
    } else {
      --m_n;
      Emit();
      m_c = next;
      m_n = 2;
      m_repeat = true;
    }
    if (m_n == kLongest) Emit();
  }
  void Finish() {
    if (m_n) Emit();
    TextEncoder::Emit(128);
  }

 private:
  static constexpr uint32_t kLongest = 128;

  void Open(uint8_t byte) {
    m_c = byte;
    m_literal[0] = byte;
    m_n = 1;
    m_repeat = true;
  }
  // A run of one byte comes out as 00 c: 257 - 1 wraps to 0.
  void Emit() {
    const uint32_t n = m_n;
    m_n = 0;
    if (m_repeat) {
      TextEncoder::Emit(static_cast<uint8_t>(257 - n));
      TextEncoder::Emit(m_c);
      return;
    }
    TextEncoder::Emit(static_cast<uint8_t>(n - 1));
    TextEncoder::Emit(m_literal, n);
  }

  uint8_t m_literal[kLongest];  // the open literal's bytes
  uint32_t m_n = 0;             // length of the open sequence, 0 none
  uint8_t m_c = 0;              // its last byte
  bool m_repeat = true;         // run (true) or literal
};

}  // namespace

std::unique_ptr<StreamingCodec> MakeTextEncoder(Filter filter) {
  switch (filter) {
    case Filter::kASCIIHex: return std::make_unique<HexEncoder>();
    case Filter::kASCII85: return std::make_unique<Base85Encoder>();
    case Filter::kRunLength: return std::make_unique<RunLengthEncoder>();
    default: return nullptr;
  }
}

}  // namespace engine
}  // namespace ombrel
