#include "env/packet_dir.h"

#include "env/dir_tree.h"
#include "env/file_services.h"
#include "platform/host_drive.h"

namespace tavo::env {

namespace {
std::string Cut(std::string path) {
  if (path.size() > platform::kMaxDosPath) path.resize(platform::kMaxDosPath);
  return path;
}
}  // namespace

void LocatePacketDir(std::string& result, const std::string& tavo_dir) {
  result = Cut(result);
  // The configured directory counts when it holds the first packet of the
  // collection; otherwise the environment names the candidate.
  const std::string candidate =
      FileExists(JoinPath(tavo_dir, "CRT.TVO")) ? tavo_dir : platform::GetEnv("TAVO");
  if (DirExists(candidate)) result = Cut(AddBackslash(platform::FullPath(candidate)));
  // Then any packet file: current directory, PATH, the whole drive. The
  // drive's tree is listed once for the three searches.
  DirTree tree;
  for (const char* probe : {"*.TVO", "CRT.TVO", "DOS.TVO"}) {
    if (!result.empty()) break;
    result = Cut(FindFile(probe, tree));
  }
  result = result.empty() ? Cut(platform::CurrentDir()) : Cut(SplitDir(result));
}

}  // namespace tavo::env
