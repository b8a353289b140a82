#include "common/packet_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "archive/crc.h"
#include "platform/host_drive.h"

namespace tavo::archive::testing {

TempDir::TempDir() {
  char pattern[] = "/tmp/tvoXXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  host_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(host_, ec);
}

std::string TempDir::dos(const std::string& name) const {
  std::string dir = platform::DosPath(host_);
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir + name;
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(host_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteHost(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool HostExists(const std::string& path) { return std::filesystem::exists(path); }

ItemHeader MakeHeader(const ItemSample& item) {
  ItemHeader h;
  h.StoredName.Assign(item.name);
  h.HeaderLength = static_cast<std::uint8_t>(kHeaderFixedBytes + h.NameLength());
  h.SetMethod(item.method);
  h.PackedSize = static_cast<std::int32_t>(item.data.size());
  h.UnpackedSize = static_cast<std::int32_t>(item.data.size());
  h.FileTime = (12 << 11) | (30 << 5);
  h.FileDate = item.date;
  h.Attributes = 0x20;
  h.Key = KeyOf(item.data);
  h.PacketName.Assign("TEST.TVO");
  h.Subject.Assign(item.subject);
  h.From.Assign(item.from);
  h.Keywords.Assign("TEST");
  h.Crc16 = Crc16Of(item.data);
  h.HeaderChecksum = HeaderChecksum(h);
  return h;
}

std::string ItemBytes(const ItemSample& item) { return EncodeHeader(MakeHeader(item)) + item.data; }

std::string TrailerBytes(const std::string& title, std::uint16_t count) {
  PacketTrailer t = DefaultTrailer();
  t.Title.Assign(title);
  t.ItemCount = count;
  std::string bytes(kTrailerSize, '\0');
  EncodeTrailer(t, reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

std::string PacketBytes(const std::vector<ItemSample>& items, const std::string& title) {
  std::string bytes;
  for (const ItemSample& item : items) bytes += ItemBytes(item);
  bytes.push_back('\0');
  return bytes + TrailerBytes(title, static_cast<std::uint16_t>(items.size()));
}

std::vector<ItemSample> NumberedItems(int count, int first) {
  std::vector<ItemSample> items;
  for (int i = first; i < first + count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.PAS", i);
    ItemSample item;
    item.name = name;
    item.data = "{ snippet " + std::to_string(i) + " }\r\nBEGIN\r\n  WriteLn('" +
                std::to_string(i * 7) + "');\r\nEND.\r\n\x1a";
    item.subject = "SNIPPET " + std::to_string(i);
    items.push_back(item);
  }
  return items;
}

std::string SnippetText(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"BEGIN", "END;", "WriteLn", "(Count)",     "IF",
                                       "THEN",  "ELSE", "Result",  ":=",          "FOR",
                                       "I",     "TO",   "DO",      "Inc(Total);", "{ note }"};
  std::string text;
  unsigned state = seed * 2654435761u + 1;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += kWords[(state >> 16) % (sizeof kWords / sizeof *kWords)];
    text += (state >> 8) % 5 == 0 ? "\r\n  " : " ";
  }
  text.resize(size);
  return text;
}

void ExecTvo(std::vector<std::string> args) {
  std::string program = std::string(TAVO_BIN_DIR) + "/tvo";
  std::vector<char*> argv{program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

int ExitCodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tavo::archive::testing
