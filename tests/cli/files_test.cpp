// Files on the command line: standard input and output that are files are
// used from where they stand; any readable path is an input; an output file
// is replaced only by a run that succeeds; a write that fails is a failure.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "test_support.h"

namespace {

using ombrel_test::Bytes;

const std::string kPlain = "The quick brown fox jumps over the lazy dog, twice over: "
                           "the quick brown fox jumps over the lazy dog.\n";

struct ScriptRun {
  int status;
  std::string errors;  // standard error of the script
};

class CliFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tool = ombrel_test::ToolPath();
    if (m_tool.empty()) return;
    ASSERT_TRUE(ombrel_test::WriteFile(P("plain"), ombrel_test::ToBytes(kPlain)));
    ASSERT_EQ(Run("\"$T\" encode a85 plain plain.a85 && \"$T\" encode lzw plain plain.lzw")
                  .status,
              0);
  }
  std::string P(const std::string& name) const { return m_dir.Path(name); }
  std::string Contents(const std::string& name) const {
    Bytes data;
    return ombrel_test::ReadFile(P(name), &data) ? ombrel_test::ToString(data) : "<absent>";
  }
  std::vector<std::string> Listing() const {
    Bytes data;
    std::vector<std::string> names;
    ombrel_test::RunCommand("ls -A '" + m_dir.path() + "'", {}, &data);
    std::string text = ombrel_test::ToString(data), line;
    for (char c : text) {
      if (c != '\n') {
        line += c;
      } else {
        names.push_back(line);
        line.clear();
      }
    }
    return names;
  }
  // Runs a bash script in the folder, with $T the tool; standard output
  // goes to the file "stdout" unless the script redirects it.
  ScriptRun Run(const std::string& script) const {
    ombrel_test::WriteFile(P("script.sh"), ombrel_test::ToBytes(script + "\n"));
    Bytes errors;
    const int status = ombrel_test::RunCommand(
        "cd '" + m_dir.path() + "' && T='" + m_tool + "' bash script.sh 2>stderr >stdout", {},
        nullptr);
    ombrel_test::ReadFile(P("stderr"), &errors);
    return {status, ombrel_test::ToString(errors)};
  }
  // Runs `script` expecting `status` and, when given, `says` on standard
  // error; the script is named in every failure.
  ScriptRun Expect(const std::string& script, int status, const std::string& says = "") const {
    SCOPED_TRACE(script);
    const ScriptRun run = Run(script);
    EXPECT_EQ(run.status, status) << run.errors;
    if (!says.empty()) {
      EXPECT_NE(run.errors.find(says), std::string::npos) << run.errors;
    }
    return run;
  }
  std::string m_tool;
  ombrel_test::TempDir m_dir;
};

#define REQUIRE_TOOL_HERE() \
  if (m_tool.empty()) OMBREL_MISSING("the ombrel tool is not built (OMBREL_TOOL)")

// Redirections the shell opens once for several commands, or after
// someone else read or wrote part of the file.
TEST_F(CliFiles, StandardStreamsThatAreFilesGoOnFromTheirOffset) {
  REQUIRE_TOOL_HERE();
  ASSERT_TRUE(ombrel_test::WriteFile(P("lined"), ombrel_test::ToBytes("skip this line\n" +
                                                                       Contents("plain.a85"))));
  ASSERT_EQ(Run("\"$T\" encode flate plain plain.z").status, 0);
  const std::string z = Contents("plain.z");
  const struct {
    const char* script;
    std::string expected;  // of the file "out"
  } cases[] = {
      {"{ echo header; \"$T\" decode a85 plain.a85; } > out", "header\n" + kPlain},
      {"for i in 1 2 3; do \"$T\" decode a85 plain.a85; done > out", kPlain + kPlain + kPlain},
      {"echo first > out; \"$T\" decode a85 plain.a85 >> out", "first\n" + kPlain},
      {"{ read -r line; \"$T\" decode a85 - out; } < lined", kPlain},
      {"{ read -r line; \"$T\" decode a85; } < lined > out", kPlain},
      {"{ read -r line; \"$T\" decode a85 /dev/stdin out; } < lined", kPlain},
      {"{ echo header; \"$T\" decode a85 plain.a85 /dev/stdout; } > out", "header\n" + kPlain},
      // The flate encoder's output after a header, then a trailer after it.
      {"{ printf 'head'; \"$T\" encode flate plain; printf 'tail'; } > out", "head" + z + "tail"},
  };
  for (const auto& c : cases) {
    unlink(P("out").c_str());
    Expect(c.script, 0);
    EXPECT_EQ(Contents("out"), c.expected) << c.script;
  }
}

// Process substitution, /dev/stdin, a FIFO: any readable path is an input,
// for the decoders that read forward and for those that need the length.
// A path that cannot be read says why.
TEST_F(CliFiles, AnyReadablePathIsAnInput) {
  REQUIRE_TOOL_HERE();
  const char* const inputs[] = {
      "\"$T\" decode a85 <(cat plain.a85)",
      "\"$T\" decode lzw <(cat plain.lzw)",
      "cat plain.a85 | \"$T\" decode a85 /dev/stdin",
      "\"$T\" decode lzw /dev/stdin < plain.lzw",
      "rm -f fifo; mkfifo fifo; cat plain.lzw > fifo & \"$T\" decode lzw fifo; wait",
      "\"$T\" cipher rc4 --key 0badc0de <(cat plain) | \"$T\" cipher rc4 --key 0badc0de",
  };
  for (const char* script : inputs) {
    Expect(script, 0);
    EXPECT_EQ(Contents("stdout"), kPlain) << script;
  }
  ASSERT_EQ(Run("\"$T\" digest md5 plain").status, 0);
  const std::string digest = Contents("stdout");
  ASSERT_EQ(Run("\"$T\" digest md5 <(cat plain)").status, 0);
  EXPECT_EQ(Contents("stdout"), digest);

  const struct {
    const char* script;
    const char* reason;
  } failures[] = {
      {"\"$T\" decode a85 .", "cannot read .: Is a directory"},
      {"\"$T\" decode a85 missing", "cannot open missing: No such file or directory"},
      {"\"$T\" digest md5 missing", "cannot open missing: No such file or directory"},
  };
  for (const auto& f : failures)
    EXPECT_EQ(Expect(f.script, 1, f.reason).errors.find("Success"), std::string::npos);
}

// A run that fails leaves OUT as it was (or absent), and no temporary file
// behind; one that succeeds or warns puts its output in place with the
// target's permissions.
TEST_F(CliFiles, OnlyASuccessfulRunReplacesTheOutput) {
  REQUIRE_TOOL_HERE();
  ASSERT_TRUE(ombrel_test::WriteFile(P("bad.jpg"), ombrel_test::ToBytes("not a JPEG at all")));
  ASSERT_TRUE(ombrel_test::WriteFile(P("odd.bin"), Bytes(20, 7)));
  ASSERT_TRUE(ombrel_test::WriteFile(P("noise.bin"), ombrel_test::RandomBytes(3000, 11)));
  const std::vector<std::string> before = Listing();
  const char* const failing[] = {
      "\"$T\" decode dct bad.jpg out",
      "\"$T\" decode flate plain out",
      "\"$T\" cipher aes --key 000102030405060708090a0b0c0d0e0f odd.bin out",
      "cat odd.bin | \"$T\" cipher aes --key 000102030405060708090a0b0c0d0e0f - out",
  };
  for (const char* script : failing) {
    SCOPED_TRACE(script);
    unlink(P("out").c_str());
    Expect(script, 1);
    EXPECT_EQ(Contents("out"), "<absent>");
    ASSERT_TRUE(ombrel_test::WriteFile(P("out"), ombrel_test::ToBytes("old picture")));
    ASSERT_EQ(chmod(P("out").c_str(), 0640), 0);
    Expect(script, 1);
    EXPECT_EQ(Contents("out"), "old picture");
    struct stat st;
    ASSERT_EQ(stat(P("out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    unlink(P("out").c_str());
    EXPECT_EQ(Listing(), before);
  }

  // Success: replaced, the permission bits kept; a new file gets the umask.
  ASSERT_TRUE(ombrel_test::WriteFile(P("out"), ombrel_test::ToBytes("old picture")));
  ASSERT_EQ(chmod(P("out").c_str(), 0640), 0);
  ASSERT_EQ(Run("umask 022; \"$T\" decode a85 plain.a85 out && \"$T\" decode a85 plain.a85 new")
                .status,
            0);
  EXPECT_EQ(Contents("out"), kPlain);
  EXPECT_EQ(Contents("new"), kPlain);
  struct stat st;
  ASSERT_EQ(stat(P("out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(P("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // The file a symbolic link names is replaced; the link stays a link.
  ASSERT_EQ(Run("ln -s out link && \"$T\" encode a85 plain link").status, 0);
  EXPECT_EQ(Contents("out"), Contents("plain.a85"));
  ASSERT_EQ(lstat(P("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The input may be the output.
  ASSERT_EQ(Run("cp plain.a85 same && \"$T\" decode a85 same same").status, 0);
  EXPECT_EQ(Contents("same"), kPlain);
  // A warning (damaged data, exit 3) keeps what was decoded.
  ASSERT_TRUE(ombrel_test::WriteFile(P("out"), ombrel_test::ToBytes("old picture")));
  Expect("\"$T\" decode lzw noise.bin out", 3);
  EXPECT_NE(Contents("out"), "old picture");
}

// A writable file in a folder that is not writable: the output is held
// elsewhere and copied over the file at the end, still only on success; a
// new file cannot be made there. (As root the folder's mode does not bind,
// so the tool then runs as nobody.)
TEST_F(CliFiles, AWritableFileInAFolderThatIsNotGetsItsOutputOnlyOnSuccess) {
  REQUIRE_TOOL_HERE();
  std::string as;
  if (geteuid() == 0) {
    if (!ombrel_test::HaveProgram("setpriv")) OMBREL_MISSING("setpriv not installed");
    as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    ASSERT_EQ(chmod(m_dir.path().c_str(), 0755), 0);
  }
  ASSERT_TRUE(ombrel_test::WriteFile(P("bad.jpg"), ombrel_test::ToBytes("not a JPEG at all")));
  ASSERT_EQ(Run("mkdir ro && echo old > ro/out && chmod 666 ro/out plain.a85 bad.jpg && "
                "chmod 555 ro")
                .status,
            0);
  Expect(as + "\"$T\" decode dct bad.jpg ro/out", 1);
  EXPECT_EQ(Contents("ro/out"), "old\n");
  Expect(as + "\"$T\" decode a85 plain.a85 ro/out", 0);
  EXPECT_EQ(Contents("ro/out"), kPlain);
  Expect(as + "\"$T\" decode a85 plain.a85 ro/new", 1, "Permission denied");
  EXPECT_EQ(Contents("ro/new"), "<absent>");
  chmod(P("ro").c_str(), 0755);
}

// A full device, for the output file, standard output through the streams
// and standard output through stdio (digests, info, help): exit 1 with the
// system's reason.
TEST_F(CliFiles, WriteErrorsAreFailures) {
  REQUIRE_TOOL_HERE();
  struct stat st;
  if (stat("/dev/full", &st) != 0) OMBREL_MISSING("/dev/full is not there");
  ASSERT_EQ(Run("printf 'P5\\n16 8\\n255\\n' > grey.pgm; head -c 128 /dev/zero >> grey.pgm; "
                "\"$T\" encode dct grey.pgm grey.jpg")
                .status,
            0);
  const char* const scripts[] = {
      "\"$T\" digest md5 plain > /dev/full",
      "\"$T\" digest sha1 < plain > /dev/full",
      "\"$T\" decode a85 plain.a85 > /dev/full",
      "\"$T\" decode a85 plain.a85 /dev/full",
      "\"$T\" encode flate plain > /dev/full",
      "\"$T\" cipher rc4 --key 0badc0de plain > /dev/full",
      "\"$T\" cipher rc4 --key 0badc0de plain /dev/full",
      "\"$T\" info dct grey.jpg > /dev/full",
      "\"$T\" decode --help > /dev/full",
  };
  for (const char* script : scripts) Expect(script, 1, "No space left on device");
  // A page the output cannot take is not called damaged data.
  OMBREL_REQUIRE_FIXTURE("jbig2/text-page-generic.jb2", page);
  for (const char* format : {"raw", "pnm"}) {
    const ScriptRun run = Expect("tail -c +14 '" + page + "' > page.jb2; \"$T\" decode jbig2 " +
                                     "--format " + format + " page.jb2 /dev/full",
                                 1, "No space left on device");
    EXPECT_EQ(run.errors.find("damaged"), std::string::npos) << run.errors;
  }
}

}  // namespace
