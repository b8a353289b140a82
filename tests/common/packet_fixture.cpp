/*
 * Builds packets in memory for tests and runs the built tvo as a child process. MakeHeader turns a
 * sample into a header, ItemBytes puts the data behind it, and PacketBytes joins the items, a zero
 * byte and the trailer. StartTvo forks and the child goes on into ExecTvo; the pid it returns is
 * for WaitForExit, which collects the child's status.
 */
#include "common/packet_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "archive/crc.h"

namespace tavo::archive::testing {

ItemHeader MakeHeader(const ItemSample& item) {
  ItemHeader h;
  h.StoredName.Assign(item.name);
  // The length counts the name's bytes, so StoredName has to be assigned before this.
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
  // Comes last, because the checksum is taken from the header as it stands at this point.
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
  // A zero byte where the next header would begin ends the items.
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
    // Item 3 is 0003.PAS and writes '21', so each number gives a different text and key input.
    item.data = "{ snippet " + std::to_string(i) + " }\r\nBEGIN\r\n  WriteLn('" +
                std::to_string(i * 7) + "');\r\nEND.\r\n\x1a";
    item.subject = "SNIPPET " + std::to_string(i);
    items.push_back(item);
  }
  return items;
}

void ExecTvo(std::vector<std::string> args) {
  std::string program = std::string(TAVO_BIN_DIR) + "/tvo";
  std::vector<char*> argv{program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only when execv fails; _exit skips the exit handlers and stdio buffers the child
  // inherited from its parent.
  _exit(127);
}

int ExitCodeOf(int status) {
  // A child killed by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int StartTvo(const std::string& dir, std::vector<std::string> args, const std::string& out,
             const std::string& err) {
  const pid_t child = fork();
  if (child == 0) {
    // Done before the opens, so relative `out` and `err` land in `dir`.
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errors = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(output, 1);
    dup2(errors, 2);
    ExecTvo(std::move(args));
  }
  return child;
}

int WaitForExit(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return ExitCodeOf(status);
}

}  // namespace tavo::archive::testing
