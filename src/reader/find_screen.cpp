// The search of the whole collection: a text asked for at the prompt, found
// in the headers (or in the texts too, with a progress window that Esc
// stops), and the hits in one list leading to the viewer.
#include <string>
#include <vector>

#include "env/color_set.h"
#include "reader/browser.h"
#include "reader/collection_search.h"
#include "support/strings.h"
#include "ui/boxes.h"
#include "ui/input_line.h"
#include "ui/screen.h"
#include "ui/windows.h"

namespace tavo::reader {

using enum env::ColorRole;

namespace {

// Prompts for a text, searches the packets in packets_ for it and lets the user view or extract
// each hit. Find takes the text and hands it to Search, which builds the path list and runs
// SearchCollection under a notice or a progress window. The result stays in a local of Find while
// the list is open, because both list callbacks refer to it. The last text confirmed is kept in
// find_text_ and put into the next prompt.
constexpr int kFindHistory = 3;
constexpr const char* kHitKeys = " ~Enter~ View  ~X~ Extract  ~Esc~ Back";
// The progress window: rows 15 to 19, columns 5 to 72, as the installer's.
constexpr int kProgressRow = 15;
constexpr int kProgressCol = 5;
constexpr int kProgressHeight = 5;
constexpr int kProgressWidth = 68;
// Drawn from 4 columns inside the left edge, the bar covers columns 9 to 68 and stays clear of the
// right edge at 72.
constexpr int kBarWidth = 60;

}  // namespace

SearchResult Browser::Search(const std::string& text, bool texts) {
  // Damaged packets are searched as far as they read.
  std::vector<std::string> paths;
  for (const PacketEntry& p : packets_) paths.push_back(p.path);
  ui::WindowStack& windows = ctx_.ui.windows;
  platform::Console& con = ctx_.ui.con;
  if (!texts) {
    windows.CentredNotice(Color(kColorWindow), Color(kColorNoticeFrame), Color(kColorMessage),
                          ".. Searching the headers ");
    // The search below gets no callback that could draw, so the notice has to be on the screen
    // before it starts.
    con.Present();
    SearchResult result = SearchCollection(paths, text, SearchScope::kHeaders);
    windows.CloseWindowPlain();
    return result;
  }
  windows.OpenFramedWindow(
      ui::Rect::Sized({kProgressRow, kProgressCol}, kProgressHeight, kProgressWidth),
      Color(kColorWindow), Color(kColorWindow), 3, ui::ShadowType::Right, ui::CloseEffect::Animated,
      ui::LitEdges::TopLeft);
  windows.WriteEdge(ui::EdgeRow::Top, ui::EdgeAlign::Centre, Color(kColorTitle),
                    " Searching the texts ");
  ui::WriteTilde(con, {kProgressRow + 1, kProgressCol + 3}, Color(kColorStrong),
                 Color(kColorWindow), "~Esc~ stops the search");
  SearchResult result =
      SearchCollection(paths, text, SearchScope::kTexts, [&](std::size_t done, std::size_t total) {
        // Padded to 68 - 43 = 25 columns, each count covers the one before it: "Snippet 12 of 340"
        // has 17 characters and gets 8 spaces in front.
        const std::string count =
            "Snippet " + std::to_string(done) + " of " + std::to_string(total);
        ui::WriteAt(con, {kProgressRow + 1, kProgressCol + 40}, Color(kColorWindow),
                    support::PadLeft(count, kProgressWidth - 43));
        ui::ProgressBar(con, {kProgressRow + 2, kProgressCol + 4}, kBarWidth, Color(kColorStrong),
                        static_cast<std::int32_t>(done), static_cast<std::int32_t>(total));
        // Only Esc is taken: other keys typed meanwhile wait for the hits.
        return !ui::TakeKeyIf(con, ui::kKeyEsc);
      });
  windows.CloseWindowPlain();
  return result;
}

void Browser::Find(bool texts) {
  std::string text = find_text_;
  const std::uint8_t key =
      ui::PromptLine(ctx_.ui, text, texts ? " Find in the texts too " : " Find in the headers ",
                     texts ? " Text : " : " Subject, author, keyword : ", Color(kColorWindow),
                     Color(kColorInput), Color(kColorMessage), ui::CharClass::Any, kFindHistory);
  // Leaving the prompt by another key, or with spaces only, keeps the earlier find_text_.
  if (key != ui::kKeyEnter || support::IsBlank(text)) return;
  find_text_ = text;
  const SearchResult result = Search(text, texts);
  const std::vector<SearchHit>& hits = result.hits;
  const bool stopped = result.stopped;
  if (hits.empty()) {
    Box(stopped ? "Stopped : nothing found so far for \"" + text + "\""
                : "Nothing found for \"" + text + "\"",
        false);
    return;
  }
  // The list counts its rows from 1, so row n shows hits[n - 1]. ShownName gets the snippet's
  // number only when an earlier one bears the same name, else 0.
  auto line = [&hits](int n) {
    const SearchHit& h = hits[static_cast<std::size_t>(n - 1)];
    const auto slash = h.packet.find_last_of('/');
    return HitLine(slash == std::string::npos ? h.packet : h.packet.substr(slash + 1),
                   ShownName(h.node.Header, h.earlier_namesake ? h.number : 0), h.subject, h.from,
                   h.size);
  };
  // Folding the low byte to upper case lets a small letter work like its capital. Space and 0xFF
  // are taken without any action; other keys go back to the list as kNotMine.
  auto on_key = [&](ui::KeyWord k, int chosen) {
    const std::uint8_t ch = support::ToUpperChar(static_cast<std::uint8_t>(k & 0xFF));
    const SearchHit& h = hits[static_cast<std::size_t>(chosen - 1)];
    if (ch != ui::kKeyEnter && ch != kKeyExtract && ch != ' ' && ch != 0xFF)
      return ui::PickKeyAction::kNotMine;
    if (ch == ui::kKeyEnter) {
      ViewSnippet(h.packet, h.node, h.earlier_namesake ? h.number : 0);
    } else if (ch == kKeyExtract) {
      // Extraction gets the number in every case, unlike the viewer, which gets 0 when there is no
      // earlier namesake.
      ExtractSnippet(h.packet, h.node, h.number);
    }
    DrawKeys(kHitKeys);
    return ui::PickKeyAction::kDone;
  };
  DrawKeys(kHitKeys);
  const std::string title = " " + std::to_string(hits.size()) +
                            (hits.size() == 1 ? " hit" : " hits") + " for \"" + text.substr(0, 40) +
                            "\"" + (stopped ? " (stopped) " : " ");
  // An empty result has returned above, so row 1 exists.
  int choice = 1;
  List(line, static_cast<int>(hits.size()), title, choice, on_key);
}

}  // namespace tavo::reader
