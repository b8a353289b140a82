/*
 * Checks three ways of using file name masks. AddMask parses an installer mask into directory,
 * name and extension patterns, AddNameMask takes a command line mask against the whole name, and
 * MatchAnyMask asks whether a name fits a list built by either. The same mask can therefore give
 * different answers depending on which function added it, and the tables pin both sets of rules.
 * The last tests cover lists of masks: SortMasks orders them, and ExpandMasks replaces them with
 * the files found on disk.
 */
#include "archive/file_mask.h"

#include <gtest/gtest.h>

#include "common/packet_fixture.h"

namespace tavo::archive {
namespace {

TEST(FileMask, AddMaskSplitsAndExpands) {
  struct Case {
    const char* mask_text;
    bool expand;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"c:/work/*.pas", true, "C:\\WORK\\", "????????", "PAS"},
      {"0023.PAS", true, "", "0023", "PAS"},
      {"AB*.P*", true, "", "AB??????", "P??"},
      {"README", true, "", "README", "???"},
      {"README.", true, "", "README", ""},
      {"", true, "", "????????", "???"},
      {"C:\\X\\a.pas", false, "C:\\X\\", "A", "PAS"},
      {"C:\\X\\NOEXT", false, "C:\\X\\", "NOEXT", ""},
  };
  // A pattern that a "*" filled, or that was empty, is open: it also takes
  // characters past its places.
  MaskList open;
  AddMask("AB*.P", open, true);
  AddMask("X", open, true);
  // Without expand the "*" is not turned into places, so the name stays closed.
  AddMask("X*", open, false);
  EXPECT_TRUE(open[0].NameOpen);
  EXPECT_FALSE(open[0].ExtOpen);
  EXPECT_FALSE(open[1].NameOpen);
  EXPECT_TRUE(open[1].ExtOpen);
  EXPECT_FALSE(open[2].NameOpen);
  for (const Case& c : cases) {
    // A new list for each case keeps the mask under test at index 0, since AddMask appends.
    MaskList list;
    ASSERT_TRUE(AddMask(c.mask_text, list, c.expand));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Dir, c.dir) << c.mask_text;
    EXPECT_EQ(list[0].NamePattern, c.name) << c.mask_text;
    EXPECT_EQ(list[0].ExtPattern, c.ext) << c.mask_text;
  }
}

// A "?" may also stand for no character at the end of a name: "ABCD?.*" takes "ABCD" and
// "ABCDE.X", but not "ABCDEF", which has one character too many. A mask without a directory
// matches in any directory, while one with a directory needs the same one, in either case and with
// either slash.
TEST(FileMask, Matching) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"0023.PAS", "0023.PAS", true},
      {"0023.PAS", "0023.pas", true},
      {"0023.PAS", "00231.PAS", false},
      {"0023.PAS", "0023.PA", false},
      {"ABCD?.*", "ABCD", true},
      {"ABCD?.*", "ABCDE.X", true},
      {"ABCD?.*", "ABCDEF", false},
      {"AB.*", "ABC", false},
      {"*.*", "ANY.TXT", true},
      {"*.*", "NOEXT", true},
      {"C:\\W\\*.PAS", "C:\\W\\A.PAS", true},
      {"C:\\W\\*.PAS", "C:/w/a.pas", true},
      {"C:\\W\\*.PAS", "C:\\V\\A.PAS", false},
      {"*.PAS", "C:\\V\\A.PAS", true},
      // "*" is the whole name or extension, however long; "?" stays one place.
      {"*.PAS", "LONGSNIPPETNAME12345.PAS", true},
      {"*", "README.MARKDOWN", true},
      {"*.*", "A.B.C.LONGEXT", true},
      {"AB*.C", "ABCDEFGHIJKLMNOP.C", true},
      {"AB*.C", "AXCDEFGHIJKLMNOP.C", false},
      {"*.P", "X.PAS", false},
      {"????????.PAS", "NINECHARS.PAS", false},
      {"README", "README.MARKDOWN", true},
      {"README.", "README.MD", false},
      {"*.PA?", "LONGSNIPPETNAME.PASCAL", false},
  };
  for (const Case& c : cases) {
    MaskList list;
    AddMask(c.mask, list, true);
    EXPECT_EQ(MatchAnyMask(c.name, list), c.match) << c.mask << " " << c.name;
  }
  // An empty list sets no condition, so every name passes.
  EXPECT_TRUE(MatchAnyMask("WHATEVER.XYZ", {}));
}

// The masks of the tool's command line: the whole name, any case; "*" any
// run (none, dots, "\\"), "?" exactly one; "*.*" every name.
TEST(FileMask, NameMasksMatchTheWholeName) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*IO.H", "STDIO.H", true},
      {"*IO.H", "CONIO.H", true},
      {"*IO.H", "IO.H", true},
      {"*IO.H", "STDLIB.H", false},
      {"*IO.H", "STDIO.HPP", false},
      {"*IO.H", "RADIO.H.BAK", false},
      {"*README", "README", true},
      {"*README", "OLD.README", true},
      {"*README", "README.TXT", false},
      {"README", "README.MARKDOWN", false},
      {"readme.markdown", "README.MARKDOWN", true},
      {"*", "README", true},
      {"*", "A.B.C.LONGEXT", true},
      {"*", "", true},
      {"*.*", "NOEXT", true},
      {"*.*", "ANY.TXT", true},
      {"*.*", "", true},
      {"?", "A", true},
      {"?", "", false},
      {"?", "AB", false},
      {"?.PAS", "A.PAS", true},
      {"????????.PAS", "A.PAS", false},
      {"????????.PAS", "WINDOWS1.PAS", true},
      {"*.PAS", "SNIPPETS-OF-WINDOWS.PAS", true},
      {"*.PA?", "LONGSNIPPETNAME.PASCAL", false},
      {"SNIP*S.PAS", "SNIPPETS-OF-WINDOWS.PAS", true},
      {"S*O*W*S.*", "SNIPPETS-OF-WINDOWS.PAS", true},
      {"*.TAR.GZ", "SOURCES.TAR.GZ", true},
      {"*.*.*", "A.B", false},
      {"*\\*.PAS", "DIR\\A.PAS", true},
      {"dir/*", "DIR\\A.PAS", true},
      {"*", "..\\EVIL.PAS", true},
      {"A*", "B*A", false},
      {"B*", "B*A", true},
  };
  for (const Case& c : cases) {
    MaskList list;
    AddNameMask(c.mask, list);
    // A "*" may have to run past an early fit: in "SNIP*S.PAS" the first S after "SNIP" is
    // followed by "-", so the run must reach the last S before ".PAS". "*.*.*" needs two dots and
    // refuses "A.B", although "*.*" takes names with none. A "*" inside the name itself is an
    // ordinary character.
    EXPECT_EQ(MatchAnyMask(c.name, list), c.match) << c.mask << " " << c.name;
  }
}

// The installer's masks keep their DOS rule: what follows "*" in a name or
// extension is not looked at, and a mask without extension reaches every
// extension.
TEST(FileMask, InstallerMasksKeepTheDosRule) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*IO.H", "STDLIB.H", true}, {"*README", "NOTES.TXT", true},  {"0023.PAS", "0023.PAS", true},
      {"0023", "0023.PAS", true},  {"0023.PAS", "0024.PAS", false},
  };
  for (const Case& c : cases) {
    MaskList list;
    AddMask(c.mask, list, true);
    EXPECT_EQ(MatchAnyMask(c.name, list), c.match) << c.mask << " " << c.name;
  }
}

// The directory outranks the name, so "A\\Z.PAS" comes before "B\\A.PAS". The extension decides
// between equal names, and a mask without a directory comes first.
TEST(FileMask, SortMasksByDirectoryNameAndExtension) {
  MaskList list;
  for (const char* mask_text : {"B\\A.PAS", "A\\Z.PAS", "A\\B.TXT", "A\\B.PAS", "A.PAS"})
    AddMask(mask_text, list, false);
  SortMasks(list);
  std::vector<std::string> names;
  for (const FileMask& m : list) names.push_back(MaskFileName(m));
  EXPECT_EQ(names,
            (std::vector<std::string>{"A.PAS", "A\\B.PAS", "A\\B.TXT", "A\\Z.PAS", "B\\A.PAS"}));
}

// The files are created with 0002 before 0001, yet the result must list 0001 first. NOTE.TXT must
// stay out, and each entry keeps the directory of its mask.
TEST(FileMask, ExpandMasksListsExistingFiles) {
  testing::TempFolder dir;
  for (const char* name : {"0002.PAS", "0001.PAS", "NOTE.TXT"})
    testing::WriteFileBytes(dir.host(name), "x");
  MaskList masks, files;
  AddMask(dir.dos("*.PAS"), masks, true);
  EXPECT_EQ(ExpandMasks(masks, files), 0);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].NamePattern, "0001");
  EXPECT_EQ(MaskFileName(files[1]), dir.dos("0002.PAS"));

  // A mask naming a file that does not exist gives 2 and leaves the output list empty.
  MaskList missing, none;
  AddMask(dir.dos("0003.PAS"), missing, true);
  EXPECT_EQ(ExpandMasks(missing, none), 2);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace tavo::archive
