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
  // TAVO counts as the directory it names, in its DOS form: a host path
  // that the DOS form cannot hold names nothing here (the programs stop on
  // it before they get here).
  const TavoSetting tavo = ReadTavoSetting();
  const std::string tavo_value = tavo.host_dir.empty() ? tavo.value : tavo.dos_dir;
  const std::string candidate = FileExists(JoinPath(tavo_dir, "CRT.TVO")) ? tavo_dir : tavo_value;
  if (!candidate.empty() && DirExists(candidate))
    result = Cut(AddBackslash(platform::FullPath(candidate)));
  // Then any packet file: current directory, PATH, the whole drive. The
  // drive's tree is listed once for the three searches.
  DirTree tree;
  for (const char* probe : {"*.TVO", "CRT.TVO", "DOS.TVO"}) {
    if (!result.empty()) break;
    result = Cut(FindFile(probe, tree));
  }
  result = result.empty() ? Cut(platform::CurrentDir()) : Cut(SplitDir(result));
}

TavoSetting ReadTavoSetting() {
  TavoSetting tavo;
  tavo.value = platform::GetEnv("TAVO");
  if (tavo.value.empty()) return tavo;
  std::uint8_t attributes = 0;
  const bool host_dir = platform::GetAttributes(platform::LiteralPath(tavo.value), attributes) &&
                        (attributes & platform::kAttrDirectory) != 0;
  if (!host_dir) {
    // A DOS path ("C:\TAVO"), read by the drive's rules.
    if (DirExists(tavo.value)) {
      tavo.dos_dir = Cut(AddBackslash(platform::FullPath(tavo.value)));
      std::string host = platform::HostPath(tavo.dos_dir);
      while (host.size() > 1 && host.back() == '/') host.pop_back();
      tavo.host_dir = host;
    }
    return tavo;
  }
  tavo.host_dir = platform::AbsoluteHostPath(tavo.value);
  const std::string dos = platform::DosPath(tavo.host_dir);
  if (dos.empty()) {
    tavo.problem = "it lies outside drive C: (" + platform::DriveRoot() + ")";
  } else if (AddBackslash(dos).size() > platform::kMaxDosPath) {
    tavo.problem = "its DOS form " + AddBackslash(dos) + " is longer than " +
                   std::to_string(platform::kMaxDosPath) + " characters";
  } else if (!platform::SameFile(platform::HostPath(AddBackslash(dos)), tavo.host_dir)) {
    tavo.problem = "its DOS form " + AddBackslash(dos) + " names another directory";
  } else {
    tavo.dos_dir = AddBackslash(dos);
  }
  return tavo;
}

}  // namespace tavo::env
