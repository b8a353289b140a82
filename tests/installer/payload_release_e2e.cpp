// The sample release: samples/make-demo.sh lays out a collection and an
// installer whose payload is exactly the release archive.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/release_fixture.h"
#include "installer/payload.h"

namespace tavo::installer {
namespace {

namespace fs = std::filesystem;

using testing::ReadFileBytes;
// Runs a command; its standard output, and whether it ended with 0.
bool Capture(const std::string& command, std::string& out) {
  out.clear();
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SampleRelease, DemoLayoutCarriesTheReleaseBehindTheInstaller) {
  const tavo::testing::TempFolder folder("demo-");
  const fs::path out = folder.path();
  const std::string bin = TAVO_BIN_DIR;
  const std::string tvo = bin + "/tvo";
  std::string log;
  fs::create_directories(out / "stale");  // a run starts from nothing
  ASSERT_TRUE(Capture(
      std::string(TAVO_SOURCE_DIR) + "/samples/make-demo.sh " + bin + " " + out.string(), log))
      << log;
  EXPECT_FALSE(fs::exists(out / "stale"));
  EXPECT_EQ(ReadFileBytes(out / "work" / "NEWFOR.311").find('\x1b'), std::string::npos);

  // The payload behind the installer's image is the release archive, byte
  // for byte, and it copies out whole.
  const fs::path installer = out / "work" / "tavo-update";
  std::int64_t file_size = 0, image_size = 0;
  ASSERT_TRUE(MeasureImage(installer.string(), file_size, image_size));
  EXPECT_EQ(image_size, static_cast<std::int64_t>(fs::file_size(bin + "/tavo-update")));
  const std::string release = ReadFileBytes(out / "release" / "TAVO9502.TVO");
  EXPECT_EQ(file_size - image_size, static_cast<std::int64_t>(release.size()));
  const fs::path old_dir = fs::current_path();
  fs::current_path(out);
  EXPECT_TRUE(CopyPayload(installer.string(), kPayloadArchiveName, image_size));
  fs::current_path(old_dir);
  EXPECT_EQ(ReadFileBytes(out / kPayloadArchiveName), release);

  // Every packet is sound; the five obsolete snippets sit where the release
  // looks for them, under the keys it knows them by.
  std::string listing;
  for (const auto& entry : fs::directory_iterator(out / "collection")) {
    std::string one;
    EXPECT_TRUE(Capture(tvo + " test " + entry.path().string(), one)) << one;
    ASSERT_TRUE(Capture(tvo + " list " + entry.path().string(), one)) << one;
    listing += one;
  }
  for (const char* key : {"AFACF224 CRC.TVO", "89276D8A NETWORK.TVO", "85719A19 COMM.TVO",
                          "B3DBAC99 SORTING.TVO", "9492A996 DIRS.TVO"}) {
    EXPECT_NE(listing.find(key), std::string::npos) << key;
  }
  // Each release item names a packet of the collection.
  std::string items;
  ASSERT_TRUE(Capture(tvo + " list " + (out / "release" / "TAVO9502.TVO").string(), items));
  EXPECT_NE(items.find("Items: 11"), std::string::npos) << items;
  for (const auto& entry : fs::directory_iterator(out / "collection")) {
    const std::string name = entry.path().filename().string();
    if (name == "DOS.TVO" || name == "NETWORK.TVO") continue;  // nothing new for these
    EXPECT_NE(items.find(" " + name + " "), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tavo::installer
