/*
 * Edits one line of text in a masked field, and frames that field as a prompt with a history list.
 * EditLine runs a LineEditor, whose loop passes typing keys through the allowed set and
 * ApplyCharClass to Type and lets other keys move or delete until a terminator arrives. The
 * caller's string is changed as the user types, so it holds the edited text after Esc as well.
 * PromptLine runs EditLine again when its history list is left with Esc, and PromptPath puts a
 * path through code page 437 and back around it.
 */
#include "ui/input_line.h"

#include <algorithm>
#include <utility>

#include "platform/cp437.h"
#include "platform/host_drive.h"
#include "support/strings.h"
#include "ui/boxes.h"
#include "ui/pick_list.h"
#include "ui/ui.h"

namespace tavo::ui {

CharSet CharRange(int from, int to) {
  CharSet s;
  for (int c = std::max(from, 0); c <= std::min(to, 255); ++c) s.set(static_cast<std::size_t>(c));
  return s;
}

CharSet CharsOf(std::initializer_list<int> codes) {
  CharSet s;
  for (int c : codes) {
    if (c >= 0 && c <= 255) s.set(static_cast<std::size_t>(c));
  }
  return s;
}

bool ApplyCharClass(CharClass char_class, std::uint8_t& ch) {
  const auto digit = [&] { return ch >= '0' && ch <= '9'; };
  switch (char_class) {
    case CharClass::Letters: return ch == ' ' || ch >= 'A';
    case CharClass::Upper: ch = support::ToUpperChar(ch); return true;
    case CharClass::Lower:
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<std::uint8_t>(ch + 32);
      return true;
    case CharClass::Integer: return ch == '-' || digit();
    case CharClass::Number: return ch == '-' || ch == '.' || digit();
    case CharClass::Date: return ch == '-' || (ch >= '/' && ch <= '9');
    case CharClass::Time:
      return digit() || ch == ':' || ch == 'A' || ch == 'M' || ch == 'P' || ch == 'a' ||
             ch == 'm' || ch == 'p';
    case CharClass::Any: break;
  }
  return true;
}

namespace {

bool IsPlaceholder(char c) { return c == '!' || c == '#' || c == '*' || c == '@'; }

// Command keys such as Down (208) lie outside these ranges. The upper two match the letter ranges
// of PromptCharacters and have to change with them.
bool IsTypingKey(std::uint8_t k) {
  return (k >= 0x20 && k <= 0x7E) || (k >= 0x80 && k <= 0xA8) || (k >= 0xE0 && k <= 0xEF);
}

// Keeps two positions for one cursor: p_ in the text and c_ in the mask, since fixed mask
// characters take a cell but no text. With the mask "##/##" a step right from c_ 2 goes to 4 while
// p_ grows by 1. `value` is edited through a reference and must outlive the editor.
class LineEditor {
 public:
  LineEditor(Ui& ui, std::string& value, Pos at, std::uint8_t attr, std::string mask)
      : ui_(ui),
        con_(ui.con),
        value_(value),
        at_(at),
        attr_(attr),
        mask_(std::move(mask)),
        start_(value) {}

  std::uint8_t Run(const CharSet& allowed, const CharSet& terminators, CharClass char_class) {
    const std::uint8_t saved_attr = con_.current_attr;
    con_.current_attr = attr_;
    Restart();
    std::uint8_t k = 0;
    for (;;) {
      SetCursorAt(con_, {at_.row, std::min(at_.col + c_ - 1, at_.col + w_ - 1)});
      k = ui_.ReadKeyHook();
      // Cursor keys and refused keys count too, so only a typing key that comes first finds n_ at
      // 1 and replaces the starting text.
      ++n_;
      // Looked up in upper case and before typing: a letter in the set has to be a capital, and
      // can then not be typed.
      if (terminators.test(support::ToUpperChar(k))) break;
      if (IsTypingKey(k)) {
        std::uint8_t ch = k;
        // The set sees the key as typed, before the class changes it; with CharClass::Upper it
        // must hold 'a' for 'a' to come out as 'A'.
        if (c_ <= ml_ && allowed.test(ch) && ApplyCharClass(char_class, ch)) {
          Type(ch);
        } else {
          // A key the field would take finds it full: what is typed is cut.
          if (c_ > ml_ && allowed.test(ch)) ui_.edit_overflow = true;
          RefusalBeep(con_);
        }
        continue;
      }
      switch (k) {
        case kKeyLeft:
        case 19:
          if (p_ > 0) {
            --p_;
            StepBack();
            Redraw();
          }
          break;
        case kKeyRight:
        case 4:
          if (p_ < Len()) {
            ++p_;
            c_ = NextPlaceholder(c_);
            Redraw();
          }
          break;
        case kKeyHome:
        case 1:
          p_ = 0;
          c_ = c0_;
          Redraw();
          break;
        case kKeyEnd:
        case 6:
          CursorAfterText();
          Redraw();
          break;
        case kKeyDel:
        case 7:
          if (!value_.empty()) {
            if (p_ < Len()) value_.erase(static_cast<std::size_t>(p_), 1);
            Redraw();
          }
          break;
        case kKeyBackspace:
          if (p_ > 0) {
            value_.erase(static_cast<std::size_t>(p_ - 1), 1);
            --p_;
            StepBack();
            Redraw();
          }
          break;
        case 18:  // Ctrl-R: the starting text again
          // n_ starts at 0 again, so the next key, if it types, replaces the text once more.
          Restart();
          break;
        case 25:  // Ctrl-Y: empty
          ui_.edit_overflow = false;
          p_ = 0;
          c_ = c0_;
          value_.clear();
          Redraw();
          break;
        default: break;
      }
    }
    Redraw();
    con_.current_attr = saved_attr;
    return support::ToUpperChar(k);
  }

 private:
  int Len() const { return static_cast<int>(value_.size()); }

  bool PlaceholderAt(int i) const {
    return i >= 1 && i <= ml_ && IsPlaceholder(mask_[static_cast<std::size_t>(i - 1)]);
  }

  // Moves at least one position. From the last one it returns ml_ + 1, which Run takes as a full
  // field.
  int NextPlaceholder(int i) const {
    do {
      ++i;
    } while (!PlaceholderAt(i) && i < ml_);
    return i;
  }

  std::string Display() const { return support::MaskFormat(value_, mask_); }

  void Restart() {
    value_ = start_;
    n_ = 0;
    ui_.edit_overflow = false;
    bool tilde = false;
    for (std::size_t t = mask_.find('~'); t != std::string::npos; t = mask_.find('~')) {
      tilde = true;
      mask_.erase(t, 1);
      mask_ = support::Trim(mask_);
    }
    // An empty mask gives a field no longer than the starting text; when that is empty too, ml_ is
    // 0 and no key can be typed.
    if (mask_.empty()) mask_ = ui_.default_mask.substr(0, value_.size());
    ml_ = static_cast<int>(mask_.size());
    w_ = std::min(ml_, con_.TextWindow().right - 2);
    p_ = 0;
    if (tilde) {
      CursorAfterText();
      c0_ = NextPlaceholder(0);
    } else {
      c_ = PlaceholderAt(1) ? 1 : NextPlaceholder(0);
      c0_ = c_;
    }
    Redraw();
  }

  // The cursor behind the text: after the last character shown.
  void CursorAfterText() {
    p_ = std::min(Len(), ml_);
    const std::string d = support::TrimRight(Display());
    c_ = static_cast<int>(d.size()) + 1;
    const std::string full = Display();
    while (c_ < p_ && c_ <= static_cast<int>(full.size()) &&
           full[static_cast<std::size_t>(c_ - 1)] == mask_[static_cast<std::size_t>(c_ - 1)]) {
      ++c_;
    }
  }

  // Goes back over fixed characters but not before c0_: with "##/##" it goes from 4 to 2. The
  // first step is taken untested, so the max is needed at c0_ itself.
  void StepBack() {
    do {
      --c_;
    } while (!PlaceholderAt(c_) && c_ > c0_);
    c_ = std::max(c_, c0_);
  }

  void Type(std::uint8_t ch) {
    if (n_ == 1) {
      // The first key of an edit replaces the starting text.
      WriteAt(con_, at_, attr_, std::string(static_cast<std::size_t>(w_), ' '));
      value_.clear();
      p_ = 0;
      c_ = c0_;
    }
    // A full field loses its last character; a starting text longer than the
    // field keeps its unseen tail and grows, up to the longest text.
    if (Len() == ml_) value_.pop_back();
    // With 5 characters in a field of 5 and p_ at 5, pop_back leaves 4; an insert beyond the end
    // of the string would throw.
    p_ = std::min(p_, Len());
    ++p_;
    value_.insert(static_cast<std::size_t>(p_ - 1), 1, static_cast<char>(ch));
    if (value_.size() > support::kMaxText) value_.resize(support::kMaxText);
    c_ = NextPlaceholder(c_);
    Redraw();
  }

  void Redraw() {
    if (w_ <= 0) return;
    // First position shown. In a field of 20 with 10 cells, c_ at 15 gives 6, so positions 6 to 15
    // show and the cursor is in the last cell. When the whole mask fits, a c_ of ml_ + 1 still
    // gives 1.
    const int s = std::max(1, c_ - w_ + (ml_ != w_ ? 1 : 0));
    std::string d = Display();
    d = s <= static_cast<int>(d.size()) ? d.substr(static_cast<std::size_t>(s - 1)) : std::string();
    d.resize(static_cast<std::size_t>(w_), ' ');
    WriteAt(con_, at_, attr_, d);
  }

  Ui& ui_;
  Console& con_;
  std::string& value_;
  Pos at_;
  std::uint8_t attr_;
  std::string mask_;
  const std::string start_;
  int n_ = 0;
  int ml_ = 0, w_ = 0;
  int p_ = 0, c_ = 1, c0_ = 1;
};

}  // namespace

std::uint8_t EditLine(Ui& ui, std::string& value, Pos at, const CharSet& allowed,
                      const CharSet& terminators, std::uint8_t attr, std::string mask,
                      CharClass char_class) {
  LineEditor editor(ui, value, at, attr, std::move(mask));
  return editor.Run(allowed, terminators, char_class);
}

CharSet PromptCharacters() {
  return CharRange(32, 127) | CharRange(kFirstLetterCode, kLastLetterCode) |
         CharRange(kFirstGreekCode, kLastGreekCode);
}

std::uint8_t PromptPath(Ui& ui, std::string& path, std::string_view title, std::string_view label,
                        std::uint8_t attr, std::uint8_t input_attr, std::uint8_t title_attr,
                        CharClass char_class, int history_id) {
  std::string text = platform::HostNameInCp437(path);
  // The end key plays no part in what follows: after Esc an edited text changes `path` as well, so
  // callers have to look at the key.
  const std::uint8_t key =
      PromptLine(ui, text, title, label, attr, input_attr, title_attr, char_class, history_id);
  // Written only when it changes: a caller's work may read it already
  // (before_prompt_closes).
  if (std::string edited = PromptedPath(path, text); edited != path) path = std::move(edited);
  return key;
}

std::string PromptedPath(const std::string& path, const std::string& text) {
  // Compared in the form the prompt showed, so that an untouched text gives back the original
  // bytes without a conversion that might not return them.
  if (text == platform::HostNameInCp437(path)) return path;
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
  return ascii ? text : platform::ResolvedDosPath(platform::Cp437ToHostName(text));
}

std::uint8_t PromptLine(Ui& ui, std::string& value, std::string_view title, std::string_view label,
                        std::uint8_t attr, std::uint8_t input_attr, std::uint8_t title_attr,
                        CharClass char_class, int history_id) {
  Console& con = ui.con;
  WindowStack& ws = ui.windows;
  const int row = MidRow(con) + 2;
  const int col = MidColumn(con) - ScreenColumns(con) / 3 - 5;
  // Ids above 127 read as negative bytes: no history.
  const bool use_history = history_id >= 1 && history_id <= 127;
  Chirp(con);
  ws.OpenFramedWindow(Rect::Sized({row, col}, 3, 65), attr, attr, 3, ShadowType::Left,
                      CloseEffect::Animated, LitEdges::BottomRight);
  const int label_len = static_cast<int>(label.size());
  // The field ends just inside the right edge: a label of 10 leaves 52 cells, from col + 12 to col
  // + 63, and the edge is at col + 64.
  const std::string mask =
      ui.default_mask.substr(0, static_cast<std::size_t>(std::max(62 - label_len, 0)));
  std::uint8_t end_key = 0;
  for (;;) {
    ws.WriteEdge(EdgeRow::Top, EdgeAlign::Centre, title_attr, title);
    if (use_history && ui.history.HistoryEntries(history_id) > 0) {
      WriteAt(con, {row + 1, col + 64}, title_attr, "\x19");
    }
    WriteAt(con, {row + 1, col + 2}, attr, label);
    con.NormalCursor();
    end_key = EditLine(ui, value, {row + 1, col + label_len + 2}, PromptCharacters(),
                       CharsOf({kKeyEnter, kKeyEsc, kKeyDown}), input_attr, mask, char_class);
    if (end_key == kKeyEnter && use_history) ui.history.AddToHistory(history_id, value);
    if (end_key != kKeyDown || !use_history) break;
    const int count = ui.history.HistoryEntries(history_id);
    PickColours colours;
    MakePickColours(colours, attr, attr, attr, input_attr, 0x0F, 0x0F);
    int choice = 0;
    const HistoryPool& pool = ui.history;
    // The list counts from 1 and the history from 0, so item 1 is the newest entry.
    const ItemTextFn item = [&pool, history_id](int n) {
      return pool.HistoryEntry(history_id, n - 1);
    };
    if (!PickFromList(ui, item, count, Rect{row + 2, col + 5, row + 9, col + 33}, colours,
                      " History List ", ShadowType::Left, kPickKindFramed, choice)) {
      // With no entries there is nothing to pick, and the prompt ends with Down.
      break;
    }
    // Esc in the list returns to the field; the text typed so far becomes the starting text there,
    // and Ctrl-R goes back to it.
    if (ui.pick_exit_command == kPickEsc) continue;
    // A picked entry ends the prompt as if Enter had been pressed in the field; leaving the list
    // with the space bar keeps end_key at Down.
    if (ui.pick_exit_command == kPickEnter) {
      value = ui.history.HistoryEntry(history_id, choice - 1);
      end_key = kKeyEnter;
    }
    break;
  }
  // Runs while the prompt is still open, with the final key and text.
  if (ui.before_prompt_closes) ui.before_prompt_closes(end_key, value);
  con.HiddenCursor();
  ws.CloseWindow();
  return end_key;
}

}  // namespace tavo::ui
