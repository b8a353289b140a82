/*
 * Sizes the start-up buffer, settles the printer port and undoes the program's changes at exit.
 * SharedUnit puts its Exit into an ExitChain, which runs its procedures last in, first out; there
 * the hooks, the buffer and the start directory are handled in a fixed order.
 */
#include "env/startup.h"

#include <utility>

#include "env/settings.h"
#include "platform/host_drive.h"
#include "support/strings.h"

namespace tavo::env {

void ExitChain::Install(Procedure procedure) {
  if (procedure) procedures_.push_back(std::move(procedure));
}

void ExitChain::Run() {
  // Checked anew each round, so a procedure installed during the run is called too.
  while (!procedures_.empty()) {
    // Take the procedure out before calling it, so that it runs once even
    // when it ends the program again or throws.
    Procedure procedure = std::move(procedures_.back());
    procedures_.pop_back();
    try {
      procedure();
    } catch (...) {
      // The rest of the chain still has to run.
    }
  }
}

std::size_t SnippetBufferSizeFor(std::int64_t largest_free_block) {
  // Leaves kSnippetBufferSize bytes free where it can. With S for that constant, 3S free gives S,
  // 1.5S gives 0.5S, and S or less gives 1.
  std::int64_t size = largest_free_block - kSnippetBufferSize > kSnippetBufferSize
                          ? kSnippetBufferSize
                          : largest_free_block - kSnippetBufferSize;
  return size < 1 ? 1 : static_cast<std::size_t>(size);
}

int ChoosePrinterPort(std::string& setting, int port_count) {
  int number = 1;
  if (setting.size() >= 4 && setting.compare(0, 3, "LPT") == 0 && setting[3] >= '1' &&
      setting[3] <= '3' && port_count > 1) {
    number = setting[3] - '0';
    // "LPT3" with two ports falls back to "LPT1"; "LPT2" stays.
    if (number > port_count) number = 1;
  }
  setting = "LPT" + std::to_string(number);
  return number;
}

std::string CleanTextExtension(const std::string& text_ext) {
  return support::RemoveChar(support::RemoveChar(text_ext, '.'), '*');
}

bool SharedUnit::UsesSettingsFile() const { return env::UsesSettingsFile(own_path_); }

void SharedUnit::RememberStartDirectory() { start_dir_ = platform::CurrentDir(); }

void SharedUnit::AllocateSnippetBuffer(std::int64_t largest_free_block) {
  snippet_buffer_.assign(SnippetBufferSizeFor(largest_free_block), 0);
  snippet_buffer_allocated_ = true;
}

void SharedUnit::InstallExit(ExitChain& chain, Hooks hooks) {
  hooks_ = std::move(hooks);
  // The chain keeps a bare `this`, so the unit must live until the chain has run.
  chain.Install([this] { Exit(); });
}

void SharedUnit::Exit() {
  auto run = [](const std::function<void()>& step) {
    if (!step) return;
    try {
      step();
    } catch (...) {
      // What is undone here may fail; the next step still runs.
    }
  };
  run(hooks_.close_windows);
  if (UsesSettingsFile()) run(hooks_.save_settings);
  run(hooks_.dispose_list);
  if (snippet_buffer_allocated_) {
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<std::uint8_t>().swap(snippet_buffer_);
    snippet_buffer_allocated_ = false;
  }
  run(hooks_.restore_mode);
  run(hooks_.normal_cursor);
  if (!start_dir_.empty()) platform::ChangeDir(start_dir_);
}

}  // namespace tavo::env
