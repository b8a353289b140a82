// The packed streams against other LHA programs: ours, wrapped as "-lh1-"
// members of a level-0 LHA archive, must unpack with lhasa and unar; streams
// written by the Java LHA library of jlha-utils must unpack with ours.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/crc.h"
#include "archive/lzhuf.h"
#include "common/host_files.h"
#include "lzhuf_support.h"

namespace tavo::archive {
namespace {

namespace fs = std::filesystem;
using testing::Pack;
using testing::RandomBytes;
using testing::SnippetText;
using testing::Unpack;

struct Sample {
  std::string name;  // member name, 8.3
  std::string text;
};

// Must return the same texts on every call, since one test packs the result of one call and
// compares with that of another. The sizes aim at the format's limits: 60 is the longest match,
// 4096 the ring size. Leading spaces can match at once because the ring starts out filled with
// them. REBUILD.BIN is long enough to rebuild the code tree: the root count starts at 314 and
// grows by one per symbol, reaching 0x8000 after 32454 symbols.
std::vector<Sample> Samples() {
  return {
      {"ONE.TXT", "Q"},
      {"SIXTYA.TXT", std::string(60, 'A')},
      {"SPACES.TXT", std::string(10, ' ') + "X"},
      {"ABC.TXT", "ABCABCABCABC"},
      {"B4096.TXT", SnippetText(4096, 1)},
      {"B8192.TXT", SnippetText(8192, 2)},
      {"B12288.BIN", RandomBytes(3 * 4096, 3)},
      {"REBUILD.BIN", RandomBytes(40000, 4)},
      {"TEXT.PAS", SnippetText(300000, 5)},
      {"ZEROS.BIN", std::string(70000, '\0')},
      {"MIXED.BIN", RandomBytes(5000, 6) + std::string(3000, 'x') + SnippetText(20000, 7)},
  };
}

// Low byte first, as LHA headers need: 0x1234 is written as 34 12.
void Put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// One level-0 member: header (size byte, checksum, method, sizes, DOS time
// and date, attribute, level, name, CRC-16), then the packed bytes.
std::string Lh1Member(const std::string& name, const std::string& text) {
  std::string packed = Pack(text);
  std::string h;
  h += "-lh1-";
  Put32(h, static_cast<std::uint32_t>(packed.size()));
  Put32(h, static_cast<std::uint32_t>(text.size()));
  // Hours start at bit 11 and minutes at bit 5, giving 0x63C0.
  Put16(h, (12u << 11) | (30u << 5));                   // 12:30:00
  Put16(h, ((2026u - 1980u) << 9) | (12u << 5) | 22u);  // 2026-12-22
  h += '\x20';
  // Appended as a char, because a string literal holding just a zero byte would add nothing.
  h += '\x00';
  h += static_cast<char>(name.size());
  h += name;
  // The CRC covers the unpacked text, not the packed bytes.
  Put16(h, Crc16Of(text));
  unsigned sum = 0;
  // The sum runs from the method to the CRC-16 and leaves out the size byte and the checksum
  // itself, so those two are put in front afterwards.
  for (unsigned char c : h) sum += c;
  std::string member;
  // The size counts the same bytes as the sum: 22 plus the name, so 29 for "ONE.TXT". An 8.3 name
  // keeps it well within one byte.
  member += static_cast<char>(h.size());
  member += static_cast<char>(sum & 0xFF);
  return member + h + packed;
}

using tavo::testing::ReadFileBytes;
using tavo::testing::WriteFileBytes;

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Setting KEEP in the environment leaves the folder in place for a look at the files.
    if (getenv("KEEP")) folder_.Keep();
  }
  int Run(const std::string& command) {
    // Every call starts a new shell, so the change of folder has to be part of each command.
    return std::system(("cd " + dir_.string() + " && " + command).c_str());
  }

  tavo::testing::TempFolder folder_{"lzhuf-peer-"};
  // Initialised from folder_, which therefore has to be declared first.
  fs::path dir_ = folder_.path();
};

TEST_F(PeerTest, OurStreamsUnpackWithLhasaAndUnar) {
  std::string archive;
  for (const Sample& s : Samples()) archive += Lh1Member(s.name, s.text);
  // A zero where the next header's size byte would stand ends the archive.
  archive += '\0';
  WriteFileBytes(dir_ / "OURS.LZH", archive);

  fs::create_directory(dir_ / "lhasa");
  ASSERT_EQ(Run("lhasa t OURS.LZH >/dev/null"), 0);  // checks every CRC-16
  ASSERT_EQ(Run("cd lhasa && lhasa xq ../OURS.LZH"), 0);
  // The two programs unpack into separate folders, so neither can hide a file the other failed to
  // write.
  fs::create_directory(dir_ / "unar");
  ASSERT_EQ(Run("unar -q -D -o unar OURS.LZH >/dev/null"), 0);
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.name);
    // lhasa gives the upper-case names of DOS archives in lower case.
    std::string lower = s.name;
    // The cast matters because tolower is undefined for negative char values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ReadFileBytes(dir_ / "lhasa" / lower), s.text);
    EXPECT_EQ(ReadFileBytes(dir_ / "unar" / s.name), s.text);
  }
}

// Writes each input's "-lh1-" stream as the Java library packs it.
constexpr const char* kJavaPacker = R"(
import java.nio.file.*;
import java.util.Properties;
import jp.gr.java_conf.dangan.util.lha.CompressMethod;
public class Lh1Pack {
  public static void main(String[] args) throws Exception {
    for (int i = 0; i + 1 < args.length; i += 2) {
      byte[] data = Files.readAllBytes(Paths.get(args[i]));
      java.io.ByteArrayOutputStream packed = new java.io.ByteArrayOutputStream();
      java.io.OutputStream out = CompressMethod.connectEncoder(packed, CompressMethod.LH1, new Properties());
      out.write(data);
      out.close();
      Files.write(Paths.get(args[i + 1]), packed.toByteArray());
    }
  }
}
)";

TEST_F(PeerTest, JavaLibraryStreamsUnpackWithOurs) {
  const char* jar = "/usr/share/java/jlha.jar";
  if (!fs::exists(jar)) GTEST_SKIP() << "jlha-utils is not installed";
  WriteFileBytes(dir_ / "Lh1Pack.java", kJavaPacker);
  std::string args;
  std::vector<Sample> samples = Samples();
  for (const Sample& s : samples) {
    WriteFileBytes(dir_ / s.name, s.text);
    // The Java program takes its arguments in pairs, input file and then output file.
    args += " " + s.name + " " + s.name + ".lh1";
  }
  ASSERT_EQ(Run(std::string("java -cp ") + jar + " Lh1Pack.java" + args), 0);
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.name);
    std::string packed = ReadFileBytes(dir_ / (s.name + ".lh1"));
    ASSERT_FALSE(packed.empty());
    LzhufResult result;
    // The bare stream does not record its unpacked length, so the decoder has to be told it.
    EXPECT_EQ(Unpack(packed, static_cast<std::int32_t>(s.text.size()), &result), s.text);
    EXPECT_EQ(result.crc16, Crc16Of(s.text));
    // The decoder must reach the full length without needing bits past the end of the stream.
    EXPECT_FALSE(result.input_ran_out);
  }
}

}  // namespace
}  // namespace tavo::archive
