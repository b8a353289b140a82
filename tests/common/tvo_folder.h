// A test that runs the built tvo in a fresh folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/host_files.h"
#include "common/packet_fixture.h"
#include "common/tvo_run.h"

namespace tavo::archive::testing {

class TvoInFolder : public ::testing::Test {
 protected:
  // tvo run with `args` in the folder.
  Ran tvo(std::vector<std::string> args, const How& how = {}) {
    return Tvo(dir.host(), std::move(args), how);
  }
  // A file of the folder (`relative` may name folders on the way, which are
  // made); its host path.
  std::string Make(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path path = std::filesystem::path(dir.host()) / relative;
    std::filesystem::create_directories(path.parent_path());
    tavo::testing::WriteFileBytes(path.string(), bytes);
    return path.string();
  }
  TempFolder dir;
};

}  // namespace tavo::archive::testing
