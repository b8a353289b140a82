// The terminal backend and session in a real terminal: a small full-screen
// program runs in a tmux pane, keys are typed with send-keys, and the pane is
// read back with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its standard output, and the exit status in `status`.
std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// One tmux server of our own with one pane running a plain shell.
class Tmux {
 public:
  Tmux(int cols, int rows)
      : socket_("tavo-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(count_++)) {
    Run("-f /dev/null new-session -d -s t -x " + std::to_string(cols) + " -y " +
        std::to_string(rows) + " " +
        Quote("env -u LINES -u COLUMNS PS1='$ ' bash --norc --noprofile"));
    Run("set -g default-terminal tmux-256color");
    WaitFor([](const std::string& s) { return s.find("$") != std::string::npos; });
  }
  ~Tmux() { Run("kill-server"); }

  std::string Run(const std::string& args) {
    return Shell("LANG=C.UTF-8 tmux -u -L " + socket_ + " " + args + " 2>&1");
  }
  void Type(const std::string& text) { Run("send-keys -t t -l " + Quote(text)); }
  void Keys(const std::string& keys) { Run("send-keys -t t " + keys); }
  std::string Screen() { return Run("capture-pane -p -t t"); }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    std::string screen = Screen(), row;
    for (char c : screen) {
      if (c == '\n') {
        rows.push_back(row);
        row.clear();
      } else {
        row += c;
      }
    }
    return rows;
  }
  std::string Display(const std::string& format) {
    std::string out = Run("display -p -t t " + Quote(format));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool WaitFor(const std::function<bool(const std::string&)>& ok, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (ok(Screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool WaitForText(const std::string& text, int ms = 5000) {
    return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; }, ms);
  }

  // Starts the probe from the shell, so that its end shows "EXIT=code".
  void StartProbe(const std::string& args = "") {
    Type(std::string(TAVO_UI_PROBE) + " " + args + "; echo EXIT=$?");
    Keys("Enter");
  }
  // The probe's process id, as it shows it.
  int ProbePid() {
    const std::string s = Screen();
    const auto at = s.find("PID: ");
    return at == std::string::npos ? 0 : std::atoi(s.c_str() + at + 5);
  }
  // After the program: the shell's prompt on the normal screen, the cursor
  // visible, the cursor keys back in their normal mode.
  void ExpectShellBack(const std::string& exit_text) {
    EXPECT_TRUE(WaitForText(exit_text)) << Screen();
    EXPECT_EQ(
        Display("#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{pane_current_command}"),
        "0 1 0 bash");
    const std::string screen = Screen();
    EXPECT_EQ(screen.find("UI probe"), std::string::npos) << "full screen left behind:\n" << screen;
    // The prompt follows the exit line, and nothing after it.
    const auto rows = Rows();
    std::size_t at = 0;
    while (at < rows.size() && rows[at].find(exit_text) == std::string::npos) ++at;
    ASSERT_LT(at + 1, rows.size()) << screen;
    EXPECT_EQ(rows[at + 1], "$") << screen;
    for (std::size_t r = at + 2; r < rows.size(); ++r) EXPECT_EQ(rows[r], "") << screen;
  }

 private:
  static inline int count_ = 0;  // each pane on a server of its own
  std::string socket_;
};

TEST(TerminalE2e, ScreenAndKeysInAn80x25Pane) {
  Tmux tmux(80, 25);
  tmux.StartProbe();
  ASSERT_TRUE(tmux.WaitForText("Bottom row")) << tmux.Screen();
  const auto rows = tmux.Rows();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0].substr(0, 9), " UI probe");
  std::string shades;
  for (int i = 0; i < 80; ++i) shades += "\xE2\x96\x92";  // the light shade, code B1h
  EXPECT_EQ(rows[1], shades);
  EXPECT_EQ(rows[2].find("\xE2\x95\x94\xE2\x95\x90"),
            12u);  // the double frame's corner after 4 shades
  EXPECT_NE(rows[6].find("\xE2\x98\xBA q: end"), std::string::npos);  // code 01h
  EXPECT_NE(rows[8].find("Rows: 25"), std::string::npos);
  EXPECT_EQ(rows[24].substr(0, 11), " Bottom row");

  tmux.Keys("Up F1 F10 Escape M-x C-Left C-Right Home End PgUp PgDn IC DC");
  tmux.Type("aZ");
  tmux.Keys("C-a Tab BSpace Enter");
  const std::string expected = " 200 187 196 27 173 243 244 199 207 201 209 210 211 97 90 1 9 8 13";
  EXPECT_TRUE(tmux.WaitForText(expected)) << tmux.Screen();
  EXPECT_EQ(tmux.Rows()[11], expected);

  // Colours: the frame is bright white on blue, the notice yellow on red.
  const std::string coloured = tmux.Run("capture-pane -p -e -t t");
  EXPECT_NE(coloured.find("\033[97m\033[44m\xE2\x95\x94"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("\033[93m\033[41m \xE2\x98\xBA"), std::string::npos) << coloured;

  // The probe hides the cursor (shape 2000h) and uses the full screen.
  EXPECT_EQ(tmux.Display("#{alternate_on} #{cursor_flag}"), "1 0");

  // Narrower than 80 columns: the message; wide enough again: the same
  // screen, drawn from screen memory.
  const std::string before = tmux.Screen();
  tmux.Run("resize-window -t t -x 70 -y 25");
  EXPECT_TRUE(tmux.WaitForText("The terminal is too small (70x25).")) << tmux.Screen();
  tmux.Run("resize-window -t t -x 80 -y 25");
  EXPECT_TRUE(tmux.WaitForText("Bottom row")) << tmux.Screen();
  EXPECT_EQ(tmux.Screen(), before);

  tmux.Type("q");
  tmux.ExpectShellBack("EXIT=0");
}

TEST(TerminalE2e, TerminalIsGivenBackOnEveryWayOut) {
  Tmux tmux(80, 25);
  // exit(1) without unwinding anything.
  tmux.StartProbe();
  ASSERT_TRUE(tmux.WaitForText("Bottom row")) << tmux.Screen();
  tmux.Type("!");
  tmux.ExpectShellBack("EXIT=1");

  // SIGTERM from outside: the process ends by the signal (128 + 15).
  tmux.Run("send-keys -t t -l clear");
  tmux.Keys("Enter");
  tmux.StartProbe();
  ASSERT_TRUE(tmux.WaitForText("Bottom row")) << tmux.Screen();
  const int pid = tmux.ProbePid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  tmux.ExpectShellBack("EXIT=143");

  // A crash signal (128 + 11).
  tmux.Type("clear");
  tmux.Keys("Enter");
  tmux.StartProbe();
  ASSERT_TRUE(tmux.WaitForText("Bottom row")) << tmux.Screen();
  tmux.Type("c");
  tmux.ExpectShellBack("EXIT=139");

  // An exception nobody catches: its message lands on the normal screen.
  tmux.Type("clear");
  tmux.Keys("Enter");
  tmux.StartProbe();
  ASSERT_TRUE(tmux.WaitForText("Bottom row")) << tmux.Screen();
  tmux.Type("t");
  tmux.ExpectShellBack("EXIT=134");
  EXPECT_NE(tmux.Screen().find("what():  probe gives up"), std::string::npos) << tmux.Screen();
}

TEST(TerminalE2e, SmallPaneShowsAMessageUntilEnlarged) {
  Tmux tmux(60, 20);
  tmux.StartProbe();
  ASSERT_TRUE(tmux.WaitForText("The terminal is too small (60x20).")) << tmux.Screen();
  EXPECT_NE(tmux.Screen().find("needs at least 80 columns and 24 rows"), std::string::npos);
  EXPECT_EQ(tmux.Screen().find("UI probe"), std::string::npos);
  tmux.Type("x");  // typed blind: dropped
  // Give the program time to read the key while the pane is still small; a
  // busy machine may otherwise deliver it after the resize.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  tmux.Run("resize-window -t t -x 80 -y 25");
  ASSERT_TRUE(tmux.WaitForText("Bottom row")) << tmux.Screen();
  EXPECT_EQ(tmux.Rows()[0].substr(0, 9), " UI probe");
  tmux.Keys("Up");
  EXPECT_TRUE(tmux.WaitForText("Last: 200")) << tmux.Screen();
  EXPECT_EQ(tmux.Rows()[11], " 200") << "the key typed blind arrived";
  tmux.Type("q");
  tmux.ExpectShellBack("EXIT=0");
}

TEST(TerminalE2e, SmallPaneEscOrCtrlCEndsTheProgram) {
  for (const char* key : {"C-c", "Escape"}) {
    SCOPED_TRACE(key);
    Tmux tmux(70, 25);
    tmux.StartProbe();
    ASSERT_TRUE(tmux.WaitForText("too small")) << tmux.Screen();
    EXPECT_NE(tmux.Screen().find("Esc or Ctrl-C ends the program"), std::string::npos)
        << tmux.Screen();
    tmux.Keys(key);
    // The program unwinds and ends with exit code 1, not by the signal.
    tmux.ExpectShellBack("EXIT=1");
  }
}

TEST(TerminalE2e, TallScreenWhenThePaneHasTheRows) {
  Tmux tmux(80, 50);
  tmux.StartProbe("--font8x8");
  ASSERT_TRUE(tmux.WaitForText("Rows: 50")) << tmux.Screen();
  const auto rows = tmux.Rows();
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows[49].substr(0, 11), " Bottom row");
  tmux.Type("q");
  tmux.ExpectShellBack("EXIT=0");
}

TEST(TerminalE2e, WithoutATerminalTheProgramSaysSoAndFails) {
  int status = -1;
  const std::string out = Shell(std::string(TAVO_UI_PROBE) + " </dev/null 2>&1 | cat", &status);
  EXPECT_EQ(out, "ui_probe: standard input and output must be a terminal\n");
  Shell("(" + std::string(TAVO_UI_PROBE) + " </dev/null >/dev/null 2>&1; echo $? >/dev/null); " +
            TAVO_UI_PROBE + " </dev/null >/dev/null 2>/dev/null",
        &status);
  EXPECT_EQ(status, 1);
}

}  // namespace
