// tvo as a host tool, run as a user runs it: operands are host paths taken
// as they stand, masks reach whole stored names, text is UTF-8 at the
// command line and code page 437 in the packet, and list and test say what
// the installer would make of a packet.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive/crc.h"
#include "archive/item_header.h"
#include "archive/lzhuf_reference.h"
#include "common/packet_fixture.h"
#include "common/tvo_folder.h"
#include "common/tvo_run.h"

namespace tavo::archive::testing {
namespace {

namespace fs = std::filesystem;

// Offsets in a header on disk of the fields the tests look at.
constexpr std::size_t kPacketNameAt = 25, kSubjectAt = 38, kFromAt = 79, kNameLengthAt = 186;

// The field of `width` characters at `at`: its length byte and characters.
std::string Field(const std::string& bytes, std::size_t at) {
  return bytes.substr(at + 1, static_cast<unsigned char>(bytes[at]));
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

class TvoHost : public TvoInFolder {
 protected:
  // The names of the items `tvo list` shows, in packet order.
  std::vector<std::string> Listed(const std::string& packet, std::vector<std::string> masks = {}) {
    std::vector<std::string> args{"list", packet};
    args.insert(args.end(), masks.begin(), masks.end());
    Ran list = tvo(args);
    EXPECT_EQ(list.exit_code, 0) << list.err;
    std::vector<std::string> names;
    for (const std::string& line : Lines(list.out)) {
      if (line.size() > 5 && line[4] == ' ' && line[0] != 'T' && line[0] != 'I') {
        names.push_back(line.substr(5, line.find(" -", 5) - 5));
        while (!names.back().empty() && names.back().back() == ' ') names.back().pop_back();
      }
    }
    return names;
  }
};

// Paths of any length, relative or absolute, reach exactly the file named:
// nothing is cut, upper-cased or written under another name.
TEST_F(TvoHost, LongHostPathsAreOpenedAsGiven) {
  const std::string deep = std::string(50, 'a') + "/" + std::string(50, 'B') + "/Deep";
  Make(deep + "/window.pas", "uses crt;\x1a");
  fs::create_directories(dir.host(deep + "/out"));
  struct Case {
    const char* what;
    std::string base;  // prefix of every operand
  } cases[] = {{"relative", deep + "/"}, {"absolute", dir.host(deep) + "/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string packet = c.base + "Crt.tvo";
    ASSERT_GT(packet.size(), 100u);
    Ran add = tvo({"add", packet, c.base + "window.pas", "--subject", "Windows"});
    ASSERT_EQ(add.exit_code, 0) << add.err;
    EXPECT_EQ(add.err, "");
    EXPECT_TRUE(std::filesystem::exists(dir.host(deep + "/Crt.tvo")));
    EXPECT_EQ(Listed(packet), std::vector<std::string>{"WINDOW.PAS"});
    Ran test = tvo({"test", packet});
    EXPECT_EQ(test.exit_code, 0) << test.err;
    EXPECT_EQ(test.out, packet + ": ok, 1 item\n");
    Ran extract = tvo({"extract", packet, "-d", c.base + "out", "--force"});
    EXPECT_EQ(extract.exit_code, 0) << extract.err;
    EXPECT_EQ(ReadFileBytes(dir.host(deep + "/out/WINDOW.PAS")), "uses crt;\x1a");
    Ran del = tvo({"delete", packet, "*"});
    EXPECT_EQ(del.exit_code, 0) << del.err;
    EXPECT_FALSE(std::filesystem::exists(dir.host(deep + "/Crt.tvo")));
    // Nothing landed under a cut or upper-cased name anywhere.
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(dir.host()))
      all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{std::string(50, 'B'), "Deep", "WINDOW.PAS",
                                             std::string(50, 'a'), "out", "window.pas"}));
  }
  // A name that differs only in case is another file: it is not taken.
  Make("crt.tvo", "not a packet");
  Ran other = tvo({"list", "CRT.TVO"});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_EQ(other.err, "tvo: CRT.TVO: No such file or directory\n");
}

// A mask is matched against the whole stored name, in any case: "*" any run
// (none, dots too), "?" exactly one; "*.*" every name. Several masks: each
// must select something, else nothing is listed, written or changed.
TEST_F(TvoHost, MasksMatchTheWholeStoredName) {
  const std::vector<std::string> files = {
      "stdio.h",        "conio.h",    "stdlib.h", "io.h",
      "README",         "old.readme", "a.pas",    "snippets-of-windows.pas",
      "readme.markdown"};
  for (const std::string& f : files) Make(f, f + "\x1a");
  std::vector<std::string> add{"add", "P.TVO"};
  add.insert(add.end(), files.begin(), files.end());
  ASSERT_EQ(tvo(add).exit_code, 0);
  const std::vector<std::string> all = {"A.PAS",
                                        "CONIO.H",
                                        "IO.H",
                                        "OLD.README",
                                        "README",
                                        "README.MARKDOWN",
                                        "SNIPPETS-OF-WINDOWS.PAS",
                                        "STDIO.H",
                                        "STDLIB.H"};
  ASSERT_EQ(Listed("P.TVO"), all);
  struct Case {
    std::vector<std::string> masks;
    std::vector<std::string> names;
  } cases[] = {
      {{"*IO.H"}, {"CONIO.H", "IO.H", "STDIO.H"}},
      {{"*io.h"}, {"CONIO.H", "IO.H", "STDIO.H"}},
      {{"*.*"}, all},
      {{"*"}, all},
      {{"*README"}, {"OLD.README", "README"}},
      {{"README"}, {"README"}},
      {{"README*"}, {"README", "README.MARKDOWN"}},
      {{"?.PAS"}, {"A.PAS"}},
      {{"??.H"}, {"IO.H"}},
      {{"????????.PAS"}, {}},
      {{"*.PAS"}, {"A.PAS", "SNIPPETS-OF-WINDOWS.PAS"}},
      {{"snip*win*"}, {"SNIPPETS-OF-WINDOWS.PAS"}},
      {{"*.mark*"}, {"README.MARKDOWN"}},
      {{"*.H", "A.PAS"}, {"A.PAS", "CONIO.H", "IO.H", "STDIO.H", "STDLIB.H"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"list", "P.TVO"};
    args.insert(args.end(), c.masks.begin(), c.masks.end());
    Ran list = tvo(args);
    EXPECT_EQ(list.exit_code, c.names.empty() ? 1 : 0) << c.masks[0] << list.err;
    if (!c.names.empty()) {
      EXPECT_EQ(Listed("P.TVO", c.masks), c.names) << c.masks[0];
    }
  }
  Ran none = tvo({"list", "P.TVO", "*.C", "X*"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "tvo: P.TVO: no item matches *.C X*\n");
  Ran cat = tvo({"cat", "P.TVO", "snippets-of-windows.pas"});
  EXPECT_EQ(cat.exit_code, 0) << cat.err;
  EXPECT_EQ(cat.out, "snippets-of-windows.pas\x1a");
  EXPECT_EQ(tvo({"p", "P.TVO", "README"}).out, "README\x1a") << "not README.MARKDOWN";

  // One mask that selects nothing: the command fails and does nothing.
  const std::string packet = ReadFileBytes(dir.host("P.TVO"));
  struct Refused {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"list", "P.TVO", "*.H", "*.C"}, "tvo: P.TVO: no item matches *.C\n"},
      {{"extract", "P.TVO", "-d", "out", "*.H", "NOPE"}, "tvo: P.TVO: no item matches NOPE\n"},
      {{"delete", "P.TVO", "*IO.H", "*.C", "X"}, "tvo: P.TVO: no item matches *.C X\n"},
  };
  for (const Refused& r : refused) {
    Ran run = tvo(r.args);
    EXPECT_EQ(run.exit_code, 1) << r.args[0];
    EXPECT_EQ(run.out, "") << r.args[0];
    EXPECT_EQ(run.err, r.err);
  }
  EXPECT_FALSE(fs::exists(dir.host("out")));
  EXPECT_EQ(ReadFileBytes(dir.host("P.TVO")), packet);

  Ran extract = tvo({"extract", "P.TVO", "S*", "-d", "out"});
  EXPECT_EQ(extract.exit_code, 0) << extract.err;
  EXPECT_EQ(extract.out, "SNIPPETS-OF-WINDOWS.PAS\nSTDIO.H\nSTDLIB.H\n");
  // The DOS reading of "*IO.H" would take every .H name, "*README" every name.
  Ran del = tvo({"delete", "P.TVO", "*IO.H", "*README"});
  EXPECT_EQ(del.exit_code, 0) << del.err;
  EXPECT_EQ(Listed("P.TVO"), (std::vector<std::string>{"A.PAS", "README.MARKDOWN",
                                                       "SNIPPETS-OF-WINDOWS.PAS", "STDLIB.H"}));
}

// FILE operands are files: "?" and "*" are characters of their names, a
// hidden file is a file, a name the header cannot hold is refused, and a
// failure leaves the packet as it was. Every key is the CRC of the bytes.
TEST_F(TvoHost, AddTakesItsFilesLiterally) {
  Make("B?.PAS", "question\x1a");
  Make("BX.PAS", "x\x1a");
  Make(".hidden", "hidden\x1a");
  const std::string longest(68 - 4, 'n');
  Make(longest + ".pas", "sixty-eight\x1a");
  Make(longest + "x.pas", "sixty-nine\x1a");
  ASSERT_EQ(tvo({"add", "P.TVO", "B?.PAS", ".hidden", longest + ".pas"}).exit_code, 0);
  EXPECT_EQ(Listed("P.TVO"),
            (std::vector<std::string>{".HIDDEN", "B?.PAS", std::string(64, 'N') + ".PAS"}));
  const std::string packet = ReadFileBytes(dir.host("P.TVO"));
  std::size_t at = 0;
  for (const std::string text : {"hidden\x1a", "question\x1a", "sixty-eight\x1a"}) {
    EXPECT_EQ(Le32(packet, at + 21), KeyOf(text)) << text;
    EXPECT_EQ(Le32(packet, at + 11), text.size());
    at += kHeaderOverhead + static_cast<unsigned char>(packet[at + kNameLengthAt]) +
          Le32(packet, at + 7);
  }
  Ran cat = tvo({"cat", "P.TVO", "B?.PAS"});
  EXPECT_EQ(cat.out, "question\x1a");

  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"add", "P.TVO", "BX.PAS", "missing.pas"}, "tvo: missing.pas: No such file or directory\n"},
      {{"add", "P.TVO", "B*.PAS"}, "tvo: B*.PAS: No such file or directory\n"},
      {{"add", "P.TVO", longest + "x.pas"},
       "tvo: " + longest +
           "x.pas: the name is longer than the 68 characters a stored name holds; rename the "
           "file\n"},
      {{"add", "P.TVO", "."},
       "tvo: .: Is a directory; to add the files in it, name them: tvo add P.TVO ./*\n"},
      {{"add", "P.TVO", "BX.PAS", "./BX.PAS"},
       "tvo: ./BX.PAS: two files would be stored as BX.PAS\n"},
  };
  for (const Case& c : cases) {
    Ran run = tvo(c.args);
    EXPECT_EQ(run.exit_code, 1) << c.args.back();
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(ReadFileBytes(dir.host("P.TVO")), packet) << "the packet is unchanged";
  }
}

// Text arguments are UTF-8 and stored in code page 437; names and texts
// come out in UTF-8; a character code page 437 lacks is refused; a cut at a
// field's width counts characters and says so. Without a UTF-8 locale the
// bytes go in as they are and come out in ASCII.
TEST_F(TvoHost, TextIsUtf8OutsideAndCodePage437Inside) {
  Make("grüße.pas", "gruss\x1a");
  Ran add = tvo({"add", "P.TVO", "grüße.pas", "--subject", "Größe ☺ à la carte", "--from", "Zoë",
                 "--title", "Ça va"});
  ASSERT_EQ(add.exit_code, 0) << add.err;
  EXPECT_EQ(add.err, "");
  const std::string packet = ReadFileBytes(dir.host("P.TVO"));
  EXPECT_EQ(Field(packet, kSubjectAt),
            "Gr\x94\xe1"
            "e \x01 \x85 la carte");
  EXPECT_EQ(Field(packet, kFromAt), "Zo\x89");
  EXPECT_EQ(Field(packet, kNameLengthAt),
            "GR\x9a\xe1"
            "E.PAS");
  EXPECT_EQ(Field(packet, packet.size() - kTrailerSize + 61),
            "\x80"
            "a va");
  Ran list = tvo({"list", "P.TVO"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  std::vector<std::string> lines = Lines(list.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("   1 GRÜßE.PAS    -tv", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("P.TVO        Größe ☺ à la carte"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "Title: Ça va");
  fs::create_directories(dir.host("out"));
  ASSERT_EQ(tvo({"extract", "P.TVO", "-d", "out"}).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir.host("out/GRÜßE.PAS")), "gruss\x1a");

  const std::string forty_one(41, 'x');
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  } cases[] = {
      {{"--subject", "5 €"},
       1,
       "tvo: --subject: the character \"€\" (U+20AC) has no code page 437 form\n"},
      {{"--from", "\xff"}, 1, "tvo: --from: not valid UTF-8 (byte FFh)\n"},
      {{"--keywords", "a\tb"},
       1,
       "tvo: --keywords: the control character U+0009 cannot be stored\n"},
      {{"--subject", std::string(39, 'x') + "üü"},
       0,
       "tvo: --subject: warning: cut to 40 characters: \"" + std::string(39, 'x') + "ü\"\n"},
      {{"--packet-name", "COLLECTION.TVO"},
       0,
       "tvo: --packet-name: warning: cut to 12 characters: \"COLLECTION.T\"\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"add", "Q.TVO", "grüße.pas"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ran run = tvo(args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(std::filesystem::exists(dir.host("Q.TVO")), c.exit_code == 0);
    fs::remove(dir.host("Q.TVO"));
  }
  // The packet name the headers get by default: the packet's file name, cut
  // to its field with a warning.
  Ran long_name = tvo({"add", "collection.tvo", "grüße.pas"});
  EXPECT_EQ(long_name.exit_code, 0);
  EXPECT_EQ(
      long_name.err,
      "tvo: collection.tvo: warning: packet name in the headers cut to 12 characters: COLLECTION.T "
      "(--packet-name gives another)\n");
  EXPECT_EQ(Field(ReadFileBytes(dir.host("collection.tvo")), kPacketNameAt), "COLLECTION.T");

  // In the C locale the bytes are stored as they are and shown in ASCII.
  Ran raw = tvo({"add", "R.TVO", "grüße.pas", "--subject", "\xe9t\xe9"},
                {.input = "", .unprivileged = false, .locale = "C"});
  ASSERT_EQ(raw.exit_code, 0) << raw.err;
  EXPECT_EQ(Field(ReadFileBytes(dir.host("R.TVO")), kSubjectAt), "\xe9t\xe9");
  EXPECT_NE(tvo({"list", "R.TVO"}, {.input = "", .unprivileged = false, .locale = "C"})
                .out.find("R.TVO        \\xE9t\\xE9\n"),
            std::string::npos);
}

// list shows a packet as the installer takes it (the trailer at the end of
// the file) with a warning for what is off; test reports it as a fault.
TEST_F(TvoHost, ListAcceptsWhatTheInstallerAcceptsAndTestReportsIt) {
  const std::vector<ItemSample> items = NumberedItems(3);
  std::string recount = PacketBytes(items);
  recount[recount.size() - 2] = 5;  // the trailer counts 5
  WriteFileBytes(dir.host("COUNT.TVO"), recount);
  const std::string sound = PacketBytes(items);
  std::string gap = sound;
  gap.insert(sound.size() - kTrailerSize, "stray");  // 5 bytes behind the EndMarker
  WriteFileBytes(dir.host("GAP.TVO"), gap);
  struct Case {
    std::string packet;
    std::string items_line;
    std::string list_warning;
    std::string test_error;
  } cases[] = {
      {"COUNT.TVO", "Items: 5",
       "tvo: COUNT.TVO: warning: trailer counts 5 items, the packet holds 3\n",
       "tvo: COUNT.TVO: trailer: counts 5 items, the packet holds 3\n"},
      {"GAP.TVO", "Items: 3",
       "tvo: GAP.TVO: warning: trailer 5 bytes between the EndMarker and the trailer\n",
       "tvo: GAP.TVO: trailer: 5 bytes between the EndMarker and the trailer\n"},
  };
  for (const Case& c : cases) {
    Ran list = tvo({"list", c.packet});
    EXPECT_EQ(list.exit_code, 0) << c.packet;
    std::vector<std::string> lines = Lines(list.out);
    ASSERT_EQ(lines.size(), 5u) << list.out;
    EXPECT_EQ(lines[3], "Title: TEST PACKET");
    EXPECT_EQ(lines[4], c.items_line);
    EXPECT_EQ(list.err, c.list_warning);
    Ran test = tvo({"test", c.packet});
    EXPECT_EQ(test.exit_code, 1) << c.packet;
    EXPECT_EQ(test.err, c.test_error);
  }
  // Without a trailer the installer has none to read either: both refuse.
  WriteFileBytes(dir.host("BARE.TVO"), sound.substr(0, sound.size() - kTrailerSize));
  Ran list = tvo({"list", "BARE.TVO"});
  EXPECT_EQ(list.exit_code, 1);
  EXPECT_EQ(list.err, "tvo: BARE.TVO: trailer: missing (the file ends at the EndMarker)\n");
  Ran test = tvo({"test", "BARE.TVO"});
  EXPECT_EQ(test.exit_code, 1);
  EXPECT_EQ(test.err, "tvo: BARE.TVO: trailer: missing (the file ends at the EndMarker)\n");
}

// A stream from another -lh1- encoder (literals only) is sound: test passes
// it on its CRC-16; only --exact asks for this encoder's packed form.
TEST_F(TvoHost, TestPassesOtherEncodersAndExactNamesTheDifference) {
  const std::string text = "BEGIN WriteLn('again and again and again'); END.\r\n\x1a";
  const std::string packed = reference::EncodeLiteralsOnly(text);
  ASSERT_EQ(reference::Decode(packed, static_cast<long>(text.size())), text);
  ItemSample sample{.name = "LIT.PAS", .data = packed, .method = kMethodLzhuf};
  ItemHeader header = MakeHeader(sample);
  header.UnpackedSize = static_cast<std::int32_t>(text.size());
  header.Crc16 = Crc16Of(text);
  header.Key = KeyOf(text);
  header.HeaderChecksum = HeaderChecksum(header);
  WriteFileBytes(dir.host("LIT.TVO"),
                 EncodeHeader(header) + packed + '\0' + TrailerBytes("OTHER ENCODER", 1));

  Ran test = tvo({"test", "LIT.TVO"});
  EXPECT_EQ(test.exit_code, 0) << test.err;
  EXPECT_EQ(test.out, "LIT.TVO: ok, 1 item\n");
  Ran exact = tvo({"test", "--exact", "LIT.TVO"});
  EXPECT_EQ(exact.exit_code, 1);
  EXPECT_EQ(exact.err, "tvo: LIT.TVO: item LIT.PAS: packs differently from this encoder\n");
  EXPECT_EQ(tvo({"cat", "LIT.TVO", "LIT.PAS"}).out, text);
  // A packet this tool wrote passes both.
  Make("lit.pas", text);
  ASSERT_EQ(tvo({"add", "OURS.TVO", "lit.pas"}).exit_code, 0);
  EXPECT_EQ(tvo({"test", "--exact", "OURS.TVO"}).exit_code, 0);
}

// Deleting the last items removes the packet in one step: whenever the
// packet is there, it holds items.
TEST_F(TvoHost, DeletingTheLastItemsRemovesThePacketInOneStep) {
  WriteFileBytes(dir.host("P.TVO"), PacketBytes(NumberedItems(2)));
  std::atomic<bool> done{false};
  std::atomic<int> empty_seen{0}, reads{0};
  std::thread watcher([&] {
    while (!done) {
      const std::string bytes = ReadFileBytes(dir.host("P.TVO"));
      if (!bytes.empty() && bytes[0] == '\0') ++empty_seen;  // the EndMarker first: no items
      ++reads;
    }
  });
  Ran del = tvo({"delete", "P.TVO", "0001.PAS", "0002.*"});
  done = true;
  watcher.join();
  EXPECT_EQ(del.exit_code, 0) << del.err;
  EXPECT_EQ(del.out, "P.TVO: no items left, packet removed\n");
  EXPECT_EQ(empty_seen, 0) << "over " << reads << " reads";
  EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

// The small things: singular counts, the unknown command named, --key
// strict, the method id as stored.
TEST_F(TvoHost, SmallThingsAUserNotices) {
  Make("a.pas", "a\x1a");
  struct Case {
    std::string key;
    bool ok;
    std::string listed;
  } keys[] = {{"1", true, "00000001"},      {"abcdef12", true, "ABCDEF12"},
              {"C0FFEE", true, "00C0FFEE"}, {"", false, ""},
              {"123456789", false, ""},     {"-1", false, ""},
              {"0x12", false, ""},          {" 12", false, ""},
              {"+12", false, ""},           {"12g", false, ""},
              {"AUTO", false, ""}};
  for (const Case& c : keys) {
    Ran run = tvo({"add", "K.TVO", "a.pas", "--key", c.key});
    EXPECT_EQ(run.exit_code, c.ok ? 0 : 1) << "--key '" << c.key << "'";
    if (c.ok) {
      EXPECT_NE(tvo({"list", "K.TVO"}).out.find(" " + c.listed + " "), std::string::npos) << c.key;
    } else {
      EXPECT_EQ(run.err, "tvo: --key: expected auto or 1 to 8 hex digits\n");
    }
    fs::remove(dir.host("K.TVO"));
  }
  Ran unknown = tvo({"frob", "P.TVO"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(Lines(unknown.err).at(0), "tvo: unknown command 'frob'");

  // A header whose method id reads "-lh1-": list shows it so; the item
  // unpacks as LZHUF, as the digit says.
  const std::string text = "lh1 member\x1a";
  const std::string packed = reference::EncodeLiteralsOnly(text);
  ItemHeader header = MakeHeader({.name = "LH.PAS", .data = packed});
  header.MethodId = {'-', 'l', 'h', '1', '-'};
  header.UnpackedSize = static_cast<std::int32_t>(text.size());
  header.Crc16 = Crc16Of(text);
  header.HeaderChecksum = HeaderChecksum(header);
  // (The first header must read "-t": that is how a packet is told.)
  WriteFileBytes(dir.host("LH.TVO"), ItemBytes(NumberedItems(1)[0]) + EncodeHeader(header) +
                                         packed + '\0' + TrailerBytes("LH", 2));
  Ran list = tvo({"list", "LH.TVO"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(Lines(list.out).at(1).find("LH.PAS       -lh1- "), std::string::npos) << list.out;
  EXPECT_EQ(tvo({"cat", "LH.TVO", "LH.PAS"}).out, text);
}

// Each command's help says what it takes and does now.
TEST_F(TvoHost, HelpSaysWhatChanged) {
  struct Case {
    const char* command;
    std::vector<std::string> phrases;
  } cases[] = {
      {"list",
       {"host path", "UTF-8", "method id as stored", "with a warning", "the installer takes it",
        "matched against the whole stored name", "*.* is every name", "shown as \\xHH",
        "A date of 0 shows as -"}},
      {"test",
       {"--exact", "packs differently from this encoder", "-lh1- encoder pass", "counting",
        "shown as \\xHH"}},
      {"extract",
       {"host path", "* any run of characters", "UTF-8", "made when missing",
        "holds a control character", "shown as \\xHH", "any mask selects nothing"}},
      {"cat", {"first whose whole stored name", "* any run of"}},
      {"add",
       {"taken", "literally", "hidden file", "68 characters", "refused", "UTF-8",
        "1 to 8 hex digits", "\"replaced NAME\"", "--replace-other", "under another name",
        "first byte 26", "--force", "up to and including"}},
      {"delete",
       {"packet file", "is removed, in one step", "* any run of characters",
        "matched against the whole stored name"}},
      {"key", {"host paths", "up to and including", "one 26 appended"}},
      {"bundle", {"--unchecked", "byte 26"}},
  };
  Ran top = tvo({"--help"});
  for (const char* names : {"list, l", "test, t", "extract, x", "cat, p", "add, a", "delete, d"})
    EXPECT_NE(top.out.find(names), std::string::npos) << names << "\n" << top.out;
  for (const Case& c : cases) {
    Ran help = tvo({c.command, "--help"});
    EXPECT_EQ(help.exit_code, 0) << c.command;
    for (const std::string& phrase : c.phrases) {
      EXPECT_NE(help.out.find(phrase), std::string::npos) << c.command << ": " << phrase << "\n"
                                                          << help.out;
    }
  }
}

}  // namespace
}  // namespace tavo::archive::testing
