// The packets in data/, made byte by byte outside this system (make_packets.py,
// with another encoder's LZHUF streams; LHA.TVO is an LHA archive of another
// tool, which is no packet), against their expected tvo runs:
// NAME.list and NAME.test beside each NAME.TVO. An expected file is a
// transcript: "$ tvo ARGS" runs tvo in the packet's folder, the lines below
// it are its standard output, then its standard error with "stderr: " in
// front of each line, then "exit CODE".
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/packet_fixture.h"
#include "common/tvo_run.h"

namespace tavo::archive::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(TAVO_SOURCE_DIR) / "tests" / "archive" / "data";

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Runs every command of the transcript in `dir` and writes the transcript the
// runs give.
std::string Replay(const std::string& expected, const std::string& dir) {
  std::string actual;
  for (const std::string& line : Lines(expected)) {
    if (!line.starts_with("$ tvo ")) continue;
    std::vector<std::string> args = Words(line.substr(6));
    const Ran ran = Tvo(dir, args);
    actual += line + "\n" + ran.out;
    for (const std::string& err : Lines(ran.err)) actual += "stderr: " + err + "\n";
    actual += "exit " + std::to_string(ran.exit_code) + "\n";
  }
  return actual;
}

TEST(IndependentPackets, ListAndTestGiveTheExpectedTranscripts) {
  std::vector<std::string> packets;
  for (const auto& entry : fs::directory_iterator(kData))
    if (entry.path().extension() == ".TVO") packets.push_back(entry.path().stem().string());
  ASSERT_GE(packets.size(), 6u);
  for (const std::string& name : packets) {
    // A copy, so that no run can touch the committed bytes.
    TempFolder dir;
    fs::copy_file(kData / (name + ".TVO"), dir.host(name + ".TVO"));
    const std::string packet = ReadFileBytes(dir.host(name + ".TVO"));
    for (const char* command : {".list", ".test"}) {
      SCOPED_TRACE(name + command);
      const fs::path expected_file = kData / (name + command);
      ASSERT_TRUE(fs::exists(expected_file));
      const std::string expected = ReadFileBytes(expected_file.string());
      ASSERT_NE(expected.find("$ tvo " + std::string(command + 1) + " "), std::string::npos);
      EXPECT_EQ(Replay(expected, dir.host()), expected);
    }
    EXPECT_EQ(ReadFileBytes(dir.host(name + ".TVO")), packet) << name << " changed by list or test";
  }
}

}  // namespace
}  // namespace tavo::archive::testing
