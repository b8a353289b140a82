// `tvo view` in a real terminal: the viewer runs in a tmux pane, keys are
// typed with send-keys and the pane is read back with capture-pane.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/host_files.h"

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// A tmux server of our own with one pane of the given size running `command`.
class Pane {
 public:
  Pane(const std::string& name, int cols, int rows, const std::string& command)
      : socket_("tavo-viewer-" + name + "-" + std::to_string(::getpid())) {
    Run("-f /dev/null new-session -d -s t -x " + std::to_string(cols) + " -y " +
        std::to_string(rows) + " " + Quote(command));
  }
  ~Pane() { Run("kill-server"); }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  std::string Run(const std::string& args) {
    return Shell("LANG=C.UTF-8 tmux -u -L " + socket_ + " " + args + " 2>&1");
  }
  void Keys(const std::string& keys) { Run("send-keys -t t " + keys); }
  void Type(const std::string& text) { Run("send-keys -t t -l " + Quote(text)); }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    std::istringstream in(Run("capture-pane -p -t t"));
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
  }
  std::string Row(int r) {  // 1-based; "" past the end
    const auto rows = Rows();
    return r >= 1 && r <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(r - 1)]
                                                        : "";
  }
  // Waits until row r holds `text` (any row for r = 0).
  bool WaitFor(const std::string& text, int r = 0, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (r > 0) {
        if (Row(r).find(text) != std::string::npos) return true;
      } else {
        for (const auto& row : Rows()) {
          if (row.find(text) != std::string::npos) return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no \"" << text << "\" on the screen:\n" << Run("capture-pane -p -t t");
    return false;
  }

 private:
  std::string socket_;
};

class ViewerE2e : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    tavo::testing::WriteFileBytes(dir_ / name, bytes);
    return (dir_ / name).string();
  }
  std::string Tvo() const { return std::string(TAVO_BIN_DIR) + "/tvo"; }
  tavo::testing::TempFolder folder_{"viewer_e2e_"};
  fs::path dir_ = folder_.path();
};

TEST_F(ViewerE2e, ReleaseNotesStatusLineAndKeys) {
  std::string notes = "What is new in this release\r\n\r\n";
  for (int i = 3; i <= 80; ++i) notes += "\titem " + std::to_string(i) + " of the notes\r\n";
  const std::string file = Write("NEWFOR.311", notes);
  const std::string printed = (dir_ / "lpt1.out").string();
  Pane pane("keys", 80, 25,
            "env TAVO_LPT1=" + Quote(printed) + " " + Quote(Tvo()) + " view " + Quote(file) +
                "; echo EXIT=$?; sleep 60");

  ASSERT_TRUE(pane.WaitFor("Line : 1", 25));
  const std::string status = pane.Row(25);
  EXPECT_EQ(status.find("PgDn,PgUp,Home,End,"), 1u);
  for (const char* part : {"Line : 1", "Col : 1", "Strip[OFF]", "Print[OFF]"}) {
    EXPECT_NE(status.find(part), std::string::npos) << part;
  }
  EXPECT_NE(pane.Row(1).find(" VIEW : NEWFOR.311"), std::string::npos);
  EXPECT_EQ(pane.Row(2), "What is new in this release");
  EXPECT_EQ(pane.Row(4), "        item 3 of the notes");  // the tab expanded

  pane.Keys("PgDn");
  ASSERT_TRUE(pane.WaitFor("Line : 24", 25));
  EXPECT_EQ(pane.Row(2), "        item 24 of the notes");

  pane.Keys("End");
  ASSERT_TRUE(pane.WaitFor("Line : 58", 25));
  EXPECT_EQ(pane.Row(24), "        item 80 of the notes");

  pane.Keys("Home");
  ASSERT_TRUE(pane.WaitFor("Line : 1", 25));
  pane.Keys("f");
  ASSERT_TRUE(pane.WaitFor("ENTER VALUE"));
  pane.Type("ITEM 42 OF");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Line : 42", 25));
  EXPECT_EQ(pane.Row(2), "        item 42 of the notes");

  pane.Keys("H");
  ASSERT_TRUE(
      pane.WaitFor("\xE2\x94\x82"
                   "2020202020202020",
                   2));  // a vertical bar, then the hex of the tab's spaces
  pane.Keys("H");
  ASSERT_TRUE(pane.WaitFor("        item 42 of the notes", 2));

  pane.Keys("S");
  ASSERT_TRUE(pane.WaitFor("Strip[ON]", 25));
  pane.Keys("S");
  ASSERT_TRUE(pane.WaitFor("Strip[OFF]", 25));

  pane.Keys("P");
  ASSERT_TRUE(pane.WaitFor("Print[ON]", 25));
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("EXIT=0"));
  // Printing echoed the page from its top line, then a form feed line as
  // the viewer was left.
  const std::string got = tavo::testing::ReadFileBytes(printed);
  EXPECT_EQ(got.substr(0, 30), "        item 42 of the notes\r\n");
  EXPECT_EQ(got.substr(got.size() - 3), "\x0c\r\n");
}

// The ANSI display draws the same characters into its 80 x 23 text area as a
// terminal of that size shows for the same bytes.
TEST_F(ViewerE2e, AnsiDisplayMatchesATerminal) {
  const std::string E = "\x1b[";
  std::vector<std::string> lines = {
      E + "2J" + E + "H" + E + "1;33;44mTitle at the top" + E + "0m and plain",
      "second line, plain text",
      E + "5;10Hat row 5 col 10 " + E + "1;32mgreen" + E + "0m",
      E + "3;1Hthird line with a long tail that will be cut" + E + "3;20H" + E + "K",
      E + "7;20Hxx" + E + "2Dyy" + E + "Aup" + E + "2Bdown" + E + "3Cfwd",
      E + "s" + E + "12;5Hsaved elsewhere" + E + "u<back",
      E + "10;1H0123456789abcdefghij" + E + "10;8H" + E + "1K",
      E + "14;1Hto be erased whole" + E + "2K" + E + "14;40Hafter 2K",
      E + "16;70H" + E + "20Cclamped right" + E + "99;1H" + E + "5Aup from bottom",
  };
  for (int i = 1; i <= 8; ++i) {
    lines.push_back("scrolling line " + std::to_string(i) + " with " + E + "3" +
                    std::to_string(i % 8) + "mcolour" + E + "0m");
  }
  lines.push_back(E + "1;60Htop right text");
  lines.push_back(E + "20;30Herase below from here" + E + "20;35H" + E + "J");
  lines.push_back(E + "22;5Hnear the bottom" + E + "H" + E + "3Bdown three from home");
  lines.push_back("last line");
  std::string bytes;
  for (const auto& l : lines) bytes += l + "\r\n";
  const std::string file = Write("show.ans", bytes);

  Pane viewer("ansi", 80, 25, Quote(Tvo()) + " view " + Quote(file) + "; echo EXIT=$?; sleep 60");
  ASSERT_TRUE(viewer.WaitFor("... Any key Continues ..", 25));
  const auto shown = viewer.Rows();

  Pane terminal("term", 80, 23, "cat " + Quote(file) + "; sleep 60");
  ASSERT_TRUE(terminal.WaitFor("last line"));
  const auto expect = terminal.Rows();
  ASSERT_GE(shown.size(), 24u);
  for (int r = 1; r <= 23; ++r) {
    const std::string want =
        r <= static_cast<int>(expect.size()) ? expect[static_cast<std::size_t>(r - 1)] : "";
    EXPECT_EQ(shown[static_cast<std::size_t>(r)], want) << "text area row " << r;
  }
  EXPECT_NE(expect[0].find("top right text"), std::string::npos);  // the file did scroll

  // A key ends the display, the first page follows; Esc leaves.
  viewer.Keys("Space");
  ASSERT_TRUE(viewer.WaitFor("Line : 1", 25));
  viewer.Keys("Escape");
  ASSERT_TRUE(viewer.WaitFor("EXIT=0"));
}

// Files the viewer's upper-cased DOS path would not lead back to: a neighbour
// whose name differs only in case sorts first, or the path is longer than a
// DOS path can be; a UTF-8 name; ".." after a linked directory. Each shows
// its own text under its name.
TEST_F(ViewerE2e, FileIsShownWhateverItsNameAndDepth) {
  Write("Notes.txt", "the neighbour\r\n");
  const std::string lower = Write("notes.txt", "the file asked for\r\n");
  fs::path deep = dir_;
  for (int i = 0; i < 4; ++i) deep /= std::string(30, static_cast<char>('a' + i));
  fs::create_directories(deep);
  tavo::testing::WriteFileBytes(deep / "deep.txt", "deep down\r\n");
  const std::string accented = Write("caf\xC3\xA9.txt", "accented\r\n");  // a UTF-8 name
  fs::create_directories(dir_ / "real" / "sub");
  tavo::testing::WriteFileBytes(dir_ / "real" / "x.txt", "beside the link's target\r\n");
  fs::create_directory_symlink(dir_ / "real" / "sub", dir_ / "link");
  const struct {
    std::string file, title, first_line;
  } cases[] = {
      {lower, " VIEW : NOTES.TXT", "the file asked for"},
      {(deep / "deep.txt").string(), " VIEW : DEEP.TXT", "deep down"},
      {accented, " VIEW : CAF\xC3\x89.TXT", "accented"},  // the title in capitals, as shown
      {(dir_ / "link" / ".." / "x.txt").string(), " VIEW : X.TXT", "beside the link's target"}};
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A server of its own for each run: a socket name used again may meet the
    // last server still going down.
    Pane pane("names" + std::to_string(++run), 80, 25,
              Quote(Tvo()) + " view " + Quote(c.file) + "; echo EXIT=$?; sleep 60");
    ASSERT_TRUE(pane.WaitFor("Line : 1", 25));
    EXPECT_NE(pane.Row(1).find(c.title), std::string::npos) << pane.Row(1);
    EXPECT_EQ(pane.Row(2), c.first_line);
    pane.Keys("Escape");
    ASSERT_TRUE(pane.WaitFor("EXIT=0"));
  }
}

// Text files as Linux has them: LF line ends, CR LF and LF mixed, UTF-8
// characters shown as the glyphs they are; q leaves as Esc does.
TEST_F(ViewerE2e, LinuxTextFiles) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;  // rows 2 on
  } cases[] = {
      {"lf.txt",
       "first line\nsecond line\n\nfourth\n",
       {"first line", "second line", "", "fourth", ""}},
      {"mixed.txt",
       "dos line\r\nunix line\ndos again\r\n\nlast",
       {"dos line", "unix line", "dos again", "", "last"}},
      {"utf8.txt",
       "caf\xC3\xA9 \xE2\x94\x80\xE2\x94\x80 na\xC3\xAFve\n\xE2\x82\xAC 5\tend\n",
       {"caf\xC3\xA9 \xE2\x94\x80\xE2\x94\x80 na\xC3\xAFve", "? 5     end", ""}},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write(c.name, c.bytes);
    Pane pane("linux" + std::to_string(++run), 80, 25,
              Quote(Tvo()) + " view " + Quote(file) + "; echo EXIT=$?; sleep 60");
    ASSERT_TRUE(pane.WaitFor("Line : 1", 25));
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(pane.Row(static_cast<int>(i) + 2), c.rows[i]) << "row " << i + 2;
    pane.Keys(run == 1 ? "q" : "Escape");
    ASSERT_TRUE(pane.WaitFor("EXIT=0"));
  }
}

// A file of more than a million lines: End shows its last page, and the
// seven-digit line number keeps a blank before "Col".
TEST_F(ViewerE2e, SevenDigitLineNumbers) {
  const std::string file = Write("many.txt", std::string(1234600, '\n') + "the end\n");
  Pane pane("many", 80, 25, Quote(Tvo()) + " view " + Quote(file) + "; echo EXIT=$?; sleep 60");
  ASSERT_TRUE(pane.WaitFor("Line : 1", 25));
  pane.Keys("End");
  ASSERT_TRUE(pane.WaitFor("Line : 1234579 Col : 1", 25));
  EXPECT_EQ(pane.Row(24), "the end");
  EXPECT_NE(pane.Row(25).find("Strip[OFF]"), std::string::npos);
  EXPECT_NE(pane.Row(25).find("Print[OFF]"), std::string::npos);
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("EXIT=0"));
}

// Each line shown while printing is on reaches the printer once, in order:
// P, PgDn, P prints lines 1 to 46 of the text, then one form feed line.
TEST_F(ViewerE2e, PrintingTwoPagesPrintsEveryLineShown) {
  std::string text;
  for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + "\r\n";
  const std::string file = Write("hundred.txt", text);
  const std::string printed = (dir_ / "lpt1.out").string();
  Pane pane("twopages", 80, 25,
            "env TAVO_LPT1=" + Quote(printed) + " " + Quote(Tvo()) + " view " + Quote(file) +
                "; echo EXIT=$?; sleep 60");
  ASSERT_TRUE(pane.WaitFor("Line : 1", 25));
  pane.Keys("P");
  ASSERT_TRUE(pane.WaitFor("Print[ON]", 25));
  pane.Keys("PgDn");
  ASSERT_TRUE(pane.WaitFor("Line : 24", 25));
  pane.Keys("P");
  ASSERT_TRUE(pane.WaitFor("Print[OFF]", 25));
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("EXIT=0"));
  std::string expect;
  for (int i = 1; i <= 46; ++i) expect += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(tavo::testing::ReadFileBytes(printed), expect + "\x0c\r\n");
}

// A printer whose destination cannot be opened says so on the message line
// and printing goes off; the viewer goes on.
TEST_F(ViewerE2e, APrinterThatCannotBeOpenedShowsItsError) {
  const std::string file = Write("notes.txt", "line 1\r\nline 2\r\n");
  Pane pane("noprinter", 80, 25,
            "env TAVO_LPT1=" + Quote((dir_ / "no such dir" / "lpt1").string()) + " " +
                Quote(Tvo()) + " view " + Quote(file) + "; echo EXIT=$?; sleep 60");
  ASSERT_TRUE(pane.WaitFor("Line : 1", 25));
  pane.Keys("P");
  ASSERT_TRUE(pane.WaitFor("Printer LPT1 : I/O error (status 08h) .. any Key", 25));
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Print[OFF]", 25));
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("EXIT=0"));
}

// A FIFO nobody reads as the printer: printing on waits a bounded time, then
// the printer's error shows, the viewer goes on and Esc ends it within
// seconds.
TEST_F(ViewerE2e, BlockingPrinterNeverHangsTheViewer) {
  std::string notes;
  for (int i = 1; i <= 80; ++i) notes += "line " + std::to_string(i) + "\r\n";
  const std::string file = Write("notes.txt", notes);
  const fs::path fifo = dir_ / "lpt1.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Pane pane("fifo", 80, 25,
            "env TAVO_LPT1=" + Quote(fifo.string()) + " " + Quote(Tvo()) + " view " + Quote(file) +
                "; echo EXIT=$?; sleep 60");
  ASSERT_TRUE(pane.WaitFor("Line : 1", 25));
  pane.Keys("P");
  ASSERT_TRUE(pane.WaitFor("Printer LPT1 :", 25, 20000));
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Print[OFF]", 25, 20000));
  pane.Keys("PgDn");
  ASSERT_TRUE(pane.WaitFor("Line : 24", 25, 20000));
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("EXIT=0", 0, 20000));

  // Esc typed while the first wait is still running.
  Pane again("fifo2", 80, 25,
             "env TAVO_LPT1=" + Quote(fifo.string()) + " " + Quote(Tvo()) + " view " + Quote(file) +
                 "; echo EXIT=$?; sleep 60");
  ASSERT_TRUE(again.WaitFor("Line : 1", 25));
  again.Keys("P");
  again.Keys("Escape");  // takes the printer's message away
  ASSERT_TRUE(again.WaitFor("Print[OFF]", 25, 20000));
  again.Keys("Escape");
  ASSERT_TRUE(again.WaitFor("EXIT=0", 0, 20000));
}

// A file that fails while it is read: the error on the message line, then
// exit code 1 and the error on stderr.
TEST_F(ViewerE2e, ReadErrorEndsWithExitCodeOne) {
  // Reading a process's memory file at offset 0 fails with an I/O error.
  const std::string err = (dir_ / "err.txt").string();
  Pane pane("readerr", 80, 25,
            Quote(Tvo()) + " view /proc/self/mem 2>" + Quote(err) + "; echo EXIT=$?; sleep 60");
  ASSERT_TRUE(pane.WaitFor(".. any Key", 25));
  EXPECT_NE(pane.Row(25).find("> IOerror "), std::string::npos) << pane.Row(25);
  pane.Keys("Space");
  ASSERT_TRUE(pane.WaitFor("EXIT=1"));
  const std::string got = tavo::testing::ReadFileBytes(err);
  EXPECT_NE(got.find("tvo: view: /proc/self/mem: IOerror "), std::string::npos) << got;
}

TEST_F(ViewerE2e, HelpNamesTheWayOut) {
  const std::string out = Shell(Quote(Tvo()) + " view --help");
  EXPECT_NE(out.find("Esc or q leaves"), std::string::npos) << out;
}

// What cannot be viewed ends with a message naming the file and exit code 1,
// before the screen is taken: a missing file, a directory, and a file the
// viewer reaches only through a link drive that cannot be made (the
// temporary directory missing).
TEST_F(ViewerE2e, FilesThatCannotBeViewedAreErrors) {
  fs::path deep = dir_;
  for (int i = 0; i < 3; ++i) deep /= std::string(30, static_cast<char>('a' + i));
  fs::create_directories(deep);
  tavo::testing::WriteFileBytes(deep / "deep.txt", "deep down\r\n");
  const struct {
    std::string file, env, message;
  } cases[] = {
      {(dir_ / "none.txt").string(), "", ": no such file"},
      {dir_.string(), "", ": not a regular file"},
      {(deep / "deep.txt").string(), "TMPDIR=" + (dir_ / "gone").string(),
       ": No such file or directory"},
  };
  for (const auto& c : cases) {
    const std::string out =
        Shell("env " + c.env + " " + Quote(Tvo()) + " view " + Quote(c.file) + " 2>&1; echo rc=$?");
    EXPECT_NE(out.find("tvo: view: " + c.file + c.message + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
  }
}

}  // namespace
