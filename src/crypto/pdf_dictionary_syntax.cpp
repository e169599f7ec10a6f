// Reading and writing an encryption dictionary in PDF syntax.
//
// The reader is a small recursive-descent parser over a bounded text: every
// access goes through Peek and Next, which stop at the end, and nesting is
// limited, so that hostile text can neither read past its end nor exhaust
// the stack. It knows dictionaries, arrays, names (with #xx escapes),
// literal strings (escapes, octal codes, line continuations, balanced
// parentheses), hexadecimal strings (an odd last digit is followed by 0),
// numbers, booleans, null and indirect references (which an encryption
// dictionary given as text cannot resolve: entries that hold one are
// refused). "N G obj" before the dictionary and "endobj" after it are
// allowed, so that a dictionary cut from a file reads as it stands.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/pdf_encryption_rules.h"
#include "ombrel/pdf_encryption.h"

namespace ombrel {
namespace pdf {

namespace {

constexpr int kMaxDepth = 32;

// A dictionary key. (A type of this file, so that the containers of the
// parser stay inside the library rather than exported with it.)
struct Key {
  std::string text;
};

struct Value {
  enum class Type { kNull, kBool, kInteger, kReal, kString, kName, kArray, kDictionary, kReference };
  Type type = Type::kNull;
  bool boolean = false;
  int64_t integer = 0;
  std::string text;  // string bytes or name
  std::vector<Key> keys;     // dictionary keys, in the order of `items`
  std::vector<Value> items;       // array elements or dictionary values

  // The value of a dictionary key (the last one given), or null.
  const Value* Get(const char* key) const {
    const Value* found = nullptr;
    for (size_t k = 0; k < keys.size(); ++k)
      if (keys[k].text == key) found = &items[k];
    return found;
  }
};

bool IsWhite(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool IsDelimiter(unsigned char c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Parser {
 public:
  Parser(const char* text, size_t length)
      : m_text(reinterpret_cast<const unsigned char*>(text)), m_length(length) {}

  bool AtEnd() const { return m_at >= m_length; }
  int Peek(size_t ahead = 0) const {
    return m_at + ahead < m_length ? m_text[m_at + ahead] : -1;
  }
  int Next() { return m_at < m_length ? m_text[m_at++] : -1; }
  size_t Position() const { return m_at; }
  const std::string& Error() const { return m_error; }

  void SkipWhite() {
    while (!AtEnd()) {
      const int c = Peek();
      if (c == '%') {
        while (!AtEnd() && Peek() != '\n' && Peek() != '\r') ++m_at;
      } else if (IsWhite(static_cast<unsigned char>(c))) {
        ++m_at;
      } else {
        break;
      }
    }
  }

  // A keyword or number: the regular characters from here.
  std::string Word() {
    std::string word;
    while (!AtEnd()) {
      const unsigned char c = static_cast<unsigned char>(Peek());
      if (IsWhite(c) || IsDelimiter(c)) break;
      word += static_cast<char>(c);
      ++m_at;
    }
    return word;
  }

  bool Fail(const std::string& what) {
    if (m_error.empty()) m_error = what + " at byte " + Decimal(m_at);
    return false;
  }

  bool ParseValue(Value* v, int depth) {
    if (depth > kMaxDepth) return Fail("nesting deeper than " + Decimal(kMaxDepth));
    SkipWhite();
    const int c = Peek();
    if (c < 0) return Fail("the text ends where a value should be");
    if (c == '<' && Peek(1) == '<') return ParseDictionary(v, depth);
    if (c == '<') return ParseHexString(v);
    if (c == '(') return ParseLiteralString(v);
    if (c == '[') return ParseArray(v, depth);
    if (c == '/') return ParseName(v);
    return ParseWordValue(v);
  }

 private:
  bool ParseDictionary(Value* v, int depth) {
    m_at += 2;
    v->type = Value::Type::kDictionary;
    for (;;) {
      SkipWhite();
      if (Peek() == '>' && Peek(1) == '>') {
        m_at += 2;
        return true;
      }
      if (Peek() != '/') return Fail(AtEnd() ? "the dictionary is not closed" : "a key is not a name");
      Value key;
      if (!ParseName(&key)) return false;
      v->keys.push_back(Key{key.text});
      v->items.emplace_back();
      if (!ParseValue(&v->items.back(), depth + 1)) return false;
    }
  }

  bool ParseArray(Value* v, int depth) {
    ++m_at;
    v->type = Value::Type::kArray;
    for (;;) {
      SkipWhite();
      if (Peek() == ']') {
        ++m_at;
        return true;
      }
      if (AtEnd()) return Fail("the array is not closed");
      v->items.emplace_back();
      if (!ParseValue(&v->items.back(), depth + 1)) return false;
    }
  }

  bool ParseName(Value* v) {
    ++m_at;
    v->type = Value::Type::kName;
    while (!AtEnd()) {
      const unsigned char c = static_cast<unsigned char>(Peek());
      if (IsWhite(c) || IsDelimiter(c)) break;
      ++m_at;
      if (c == '#' && HexDigit(static_cast<unsigned char>(Peek())) >= 0 &&
          HexDigit(static_cast<unsigned char>(Peek(1))) >= 0) {
        const int high = HexDigit(static_cast<unsigned char>(Next()));
        const int low = HexDigit(static_cast<unsigned char>(Next()));
        v->text += static_cast<char>(high * 16 + low);
      } else {
        v->text += static_cast<char>(c);
      }
    }
    return true;
  }

  bool ParseHexString(Value* v) {
    ++m_at;
    v->type = Value::Type::kString;
    int high = -1;
    for (;;) {
      const int c = Next();
      if (c < 0) return Fail("the hexadecimal string is not closed");
      if (c == '>') break;
      if (IsWhite(static_cast<unsigned char>(c))) continue;
      const int digit = HexDigit(static_cast<unsigned char>(c));
      if (digit < 0) return Fail("a hexadecimal string holds a character that is no digit");
      if (high < 0) {
        high = digit;
      } else {
        v->text += static_cast<char>(high * 16 + digit);
        high = -1;
      }
    }
    if (high >= 0) v->text += static_cast<char>(high * 16);
    return true;
  }

  bool ParseLiteralString(Value* v) {
    ++m_at;
    v->type = Value::Type::kString;
    int open = 1;
    for (;;) {
      int c = Next();
      if (c < 0) return Fail("the literal string is not closed");
      if (c == '(') {
        ++open;
      } else if (c == ')') {
        if (--open == 0) return true;
      } else if (c == '\r') {
        // An end of line in a string is a line feed, whatever its form.
        if (Peek() == '\n') ++m_at;
        c = '\n';
      } else if (c == '\\') {
        c = Next();
        switch (c) {
          case -1:
            return Fail("the literal string is not closed");
          case 'n':
            c = '\n';
            break;
          case 'r':
            c = '\r';
            break;
          case 't':
            c = '\t';
            break;
          case 'b':
            c = '\b';
            break;
          case 'f':
            c = '\f';
            break;
          case '\r':
            if (Peek() == '\n') ++m_at;
            continue;  // a line continuation
          case '\n':
            continue;
          default:
            if (c >= '0' && c <= '7') {
              int code = c - '0';
              for (int k = 0; k < 2 && Peek() >= '0' && Peek() <= '7'; ++k)
                code = code * 8 + (Next() - '0');
              c = code & 0xFF;
            }
            // Any other character after the backslash stands for itself.
            break;
        }
      }
      v->text += static_cast<char>(c);
    }
  }

  // Numbers, true, false, null, and "N G R".
  bool ParseWordValue(Value* v) {
    const std::string word = Word();
    if (word.empty()) return Fail("an unexpected character");
    if (word == "true" || word == "false") {
      v->type = Value::Type::kBool;
      v->boolean = word == "true";
      return true;
    }
    if (word == "null") {
      v->type = Value::Type::kNull;
      return true;
    }
    if (!ParseNumber(word, v)) return Fail("\"" + word.substr(0, 20) + "\" is not a value");
    // "N G R": look ahead without consuming unless it matches.
    if (v->type == Value::Type::kInteger) {
      const size_t saved = m_at;
      SkipWhite();
      Value generation;
      const std::string second = Word();
      if (!second.empty() && ParseNumber(second, &generation) &&
          generation.type == Value::Type::kInteger) {
        SkipWhite();
        if (Peek() == 'R' && (Peek(1) < 0 || IsWhite(static_cast<unsigned char>(Peek(1))) ||
                              IsDelimiter(static_cast<unsigned char>(Peek(1))))) {
          ++m_at;
          v->type = Value::Type::kReference;
          return true;
        }
      }
      m_at = saved;
    }
    return true;
  }

  static bool ParseNumber(const std::string& word, Value* v) {
    size_t k = 0;
    bool negative = false;
    if (word[k] == '+' || word[k] == '-') negative = word[k++] == '-';
    bool digits = false, point = false;
    int64_t integer = 0;
    for (; k < word.size(); ++k) {
      const char c = word[k];
      if (c == '.' && !point) {
        point = true;
      } else if (c >= '0' && c <= '9') {
        digits = true;
        // Saturates: values this large are out of every range checked later.
        if (!point && integer < (int64_t{1} << 50)) integer = integer * 10 + (c - '0');
      } else {
        return false;
      }
    }
    if (!digits) return false;
    v->type = point ? Value::Type::kReal : Value::Type::kInteger;
    v->integer = negative ? -integer : integer;
    return true;
  }

  const unsigned char* m_text;
  size_t m_length;
  size_t m_at = 0;
  std::string m_error;
};

// Reads an integer entry within [low, high]; `present` says whether it was
// there at all.
DictionaryStatus IntegerEntry(const Value& d, const char* key, int64_t low, int64_t high,
                              int64_t* out, bool* present, std::string* reason) {
  const Value* v = d.Get(key);
  *present = v != nullptr;
  if (!v) return DictionaryStatus::kOk;
  if (v->type != Value::Type::kInteger) {
    *reason = std::string("/") + key + " is not an integer";
    return DictionaryStatus::kMissingEntry;
  }
  if (v->integer < low || v->integer > high) {
    *reason = std::string("/") + key + " " + Decimal(v->integer) + " is out of range";
    return DictionaryStatus::kBadValue;
  }
  *out = v->integer;
  return DictionaryStatus::kOk;
}

DictionaryStatus StringEntry(const Value& d, const char* key, bool required, std::string* out,
                             std::string* reason) {
  const Value* v = d.Get(key);
  if (!v) {
    if (!required) return DictionaryStatus::kOk;
    *reason = std::string("/") + key + " is missing";
    return DictionaryStatus::kMissingEntry;
  }
  if (v->type != Value::Type::kString) {
    *reason = std::string("/") + key + " is not a string";
    return DictionaryStatus::kMissingEntry;
  }
  *out = v->text;
  return DictionaryStatus::kOk;
}

// The method and key length (bytes, 0 when not given) of the crypt filter
// that /StmF, /StrF or /EFF names.
DictionaryStatus FilterEntry(const Value& d, const char* key, const char* fallback,
                             CryptMethod* method, int64_t* keyLength, std::string* reason) {
  const Value* v = d.Get(key);
  std::string name = fallback;
  if (v) {
    if (v->type != Value::Type::kName) {
      *reason = std::string("/") + key + " is not a name";
      return DictionaryStatus::kMissingEntry;
    }
    name = v->text;
  }
  *keyLength = 0;
  if (name == "Identity") {
    *method = CryptMethod::kIdentity;
    return DictionaryStatus::kOk;
  }
  const Value* filters = d.Get("CF");
  const Value* filter = filters && filters->type == Value::Type::kDictionary
                            ? filters->Get(name.c_str())
                            : nullptr;
  if (!filter || filter->type != Value::Type::kDictionary) {
    *reason = std::string("/") + key + " names the crypt filter /" + name.substr(0, 40) +
              ", which /CF does not hold";
    return DictionaryStatus::kMissingEntry;
  }
  const Value* cfm = filter->Get("CFM");
  const std::string methodName = cfm && cfm->type == Value::Type::kName ? cfm->text : "None";
  if (methodName == "V2") {
    *method = CryptMethod::kRC4;
  } else if (methodName == "AESV2") {
    *method = CryptMethod::kAESV2;
  } else if (methodName == "AESV3") {
    *method = CryptMethod::kAESV3;
  } else {
    *reason = "the crypt filter /" + name.substr(0, 40) + " has the method /" +
              methodName.substr(0, 40) + ", which the standard security handler does not run";
    return DictionaryStatus::kBadValue;
  }
  const Value* length = filter->Get("Length");
  if (length && length->type == Value::Type::kInteger) {
    // Given in bytes by the standard, in bits by some writers.
    const int64_t n = length->integer;
    *keyLength = n >= 40 ? (n % 8 == 0 ? n / 8 : -1) : n;
    if (*keyLength < 5 || *keyLength > 32) {
      *reason = "the crypt filter's /Length " + Decimal(n) + " is out of range";
      return DictionaryStatus::kBadValue;
    }
  }
  return DictionaryStatus::kOk;
}

DictionaryStatus Interpret(const Value& d, EncryptionDictionary* out, std::string* reason) {
  const Value* filter = d.Get("Filter");
  if (!filter || filter->type != Value::Type::kName) {
    *reason = "/Filter is missing or not a name";
    return DictionaryStatus::kMissingEntry;
  }
  if (filter->text != "Standard") {
    *reason = "/Filter /" + filter->text.substr(0, 40) + " is not the standard security handler";
    return DictionaryStatus::kNotStandard;
  }
  DictionaryStatus status;
  int64_t V = 0, R = 0, P = 0, length = 40;
  bool present = false;
  if ((status = IntegerEntry(d, "V", 0, 5, &V, &present, reason)) != DictionaryStatus::kOk)
    return status;
  if (!present) {
    *reason = "/V is missing";
    return DictionaryStatus::kMissingEntry;
  }
  if ((status = IntegerEntry(d, "R", 2, 6, &R, &present, reason)) != DictionaryStatus::kOk)
    return status;
  if (!present) {
    *reason = "/R is missing";
    return DictionaryStatus::kMissingEntry;
  }
  if (!RevisionPairExists(static_cast<uint32_t>(V), static_cast<uint32_t>(R))) {
    *reason = PairReason(static_cast<uint32_t>(V), static_cast<uint32_t>(R));
    return DictionaryStatus::kBadValue;
  }
  // P is signed in the file; some writers store it as the unsigned value.
  if ((status = IntegerEntry(d, "P", INT32_MIN, UINT32_MAX, &P, &present, reason)) !=
      DictionaryStatus::kOk)
    return status;
  if (!present) {
    *reason = "/P is missing";
    return DictionaryStatus::kMissingEntry;
  }
  if ((status = IntegerEntry(d, "Length", 40, 256, &length, &present, reason)) !=
      DictionaryStatus::kOk)
    return status;
  if (length % 8 != 0) {
    *reason = "/Length " + Decimal(length) + " is not a whole number of bytes";
    return DictionaryStatus::kBadValue;
  }
  EncryptionDictionary e;
  e.V = static_cast<uint32_t>(V);
  e.R = static_cast<uint32_t>(R);
  e.P = static_cast<uint32_t>(P);
  const Value* metadata = d.Get("EncryptMetadata");
  if (metadata) {
    if (metadata->type != Value::Type::kBool) {
      *reason = "/EncryptMetadata is not a boolean";
      return DictionaryStatus::kMissingEntry;
    }
    e.encryptMetadata = metadata->boolean;
  }
  for (const auto& entry : {std::make_pair("O", &e.O), std::make_pair("U", &e.U)})
    if ((status = StringEntry(d, entry.first, true, entry.second, reason)) != DictionaryStatus::kOk)
      return status;
  const bool aes256 = R >= 5;
  for (const auto& entry : {std::make_pair("OE", &e.OE), std::make_pair("UE", &e.UE),
                            std::make_pair("Perms", &e.Perms)})
    if ((status = StringEntry(d, entry.first, aes256, entry.second, reason)) !=
        DictionaryStatus::kOk)
      return status;

  if (V >= 4) {
    int64_t stringKey = 0, streamKey = 0, fileKey = 0;
    if ((status = FilterEntry(d, "StrF", "Identity", &e.strings, &stringKey, reason)) !=
            DictionaryStatus::kOk ||
        (status = FilterEntry(d, "StmF", "Identity", &e.streams, &streamKey, reason)) !=
            DictionaryStatus::kOk)
      return status;
    const Value* stmF = d.Get("StmF");
    const std::string streamFilter =
        stmF && stmF->type == Value::Type::kName ? stmF->text : "Identity";
    if ((status = FilterEntry(d, "EFF", streamFilter.c_str(), &e.embeddedFiles, &fileKey,
                              reason)) != DictionaryStatus::kOk)
      return status;
    bool anyAes2 = false;
    int64_t given = 0;
    for (auto pair : {std::make_pair(e.strings, stringKey), std::make_pair(e.streams, streamKey),
                      std::make_pair(e.embeddedFiles, fileKey)}) {
      anyAes2 = anyAes2 || pair.first == CryptMethod::kAESV2;
      if (pair.first == CryptMethod::kRC4 && pair.second) given = pair.second;
    }
    if (V == 5)
      e.keyLength = 32;
    else if (anyAes2)
      e.keyLength = 16;
    else
      e.keyLength = static_cast<uint32_t>(given ? given : length / 8);
  } else {
    e.keyLength = V <= 1 ? 5 : static_cast<uint32_t>(length / 8);
  }
  if ((status = CheckEncryptionDictionary(e, reason)) != DictionaryStatus::kOk) return status;
  *out = e;
  return DictionaryStatus::kOk;
}

std::string HexString(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "<";
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text + ">";
}

const char* MethodName(CryptMethod m) {
  switch (m) {
    case CryptMethod::kRC4:
      return "V2";
    case CryptMethod::kAESV2:
      return "AESV2";
    default:
      return "AESV3";
  }
}

}  // namespace

DictionaryStatus ReadEncryptionDictionary(const char* text, size_t length,
                                          EncryptionDictionary* dictionary, std::string* reason) {
  Parser parser(text, length);
  // An optional "N G obj" in front.
  parser.SkipWhite();
  {
    Parser ahead = parser;
    const std::string number = ahead.Word();
    ahead.SkipWhite();
    const std::string generation = ahead.Word();
    ahead.SkipWhite();
    const std::string keyword = ahead.Word();
    if (!number.empty() && !generation.empty() && keyword == "obj") parser = ahead;
  }
  Value root;
  if (!parser.ParseValue(&root, 0)) {
    *reason = parser.Error();
    return DictionaryStatus::kSyntax;
  }
  parser.SkipWhite();
  {
    Parser ahead = parser;
    if (ahead.Word() == "endobj") parser = ahead;
  }
  parser.SkipWhite();
  if (!parser.AtEnd()) {
    *reason = "text follows the dictionary at byte " + Decimal(parser.Position());
    return DictionaryStatus::kSyntax;
  }
  if (root.type != Value::Type::kDictionary) {
    *reason = "the text is not a dictionary";
    return DictionaryStatus::kSyntax;
  }
  return Interpret(root, dictionary, reason);
}

std::string WriteEncryptionDictionary(const EncryptionDictionary& d) {
  std::string text = "<< /Filter /Standard /V " + Decimal(d.V) + " /R " +
                     Decimal(d.R) + " /Length " + Decimal(8 * d.keyLength);
  if (d.V >= 4) {
    // One crypt filter, StdCF, for whatever is encrypted.
    CryptMethod method = CryptMethod::kIdentity;
    for (CryptMethod m : {d.strings, d.streams, d.embeddedFiles})
      if (m != CryptMethod::kIdentity) method = m;
    if (method != CryptMethod::kIdentity)
      text += std::string(" /CF << /StdCF << /AuthEvent /DocOpen /CFM /") + MethodName(method) +
              " /Length " + Decimal(d.keyLength) + " >> >>";
    auto name = [](CryptMethod m) { return m == CryptMethod::kIdentity ? "/Identity" : "/StdCF"; };
    text += std::string(" /StmF ") + name(d.streams) + " /StrF " + name(d.strings);
    if (d.embeddedFiles != d.streams) text += std::string(" /EFF ") + name(d.embeddedFiles);
  }
  text += " /O " + HexString(d.O) + " /U " + HexString(d.U);
  if (d.R >= 5)
    text += " /OE " + HexString(d.OE) + " /UE " + HexString(d.UE) + " /Perms " +
            HexString(d.Perms);
  text += " /P " + Decimal(static_cast<int32_t>(d.P));
  if (!d.encryptMetadata) text += " /EncryptMetadata false";
  return text + " >>";
}

}  // namespace pdf
}  // namespace ombrel
