#include "errors/screen_program.h"

#include <cstdio>
#include <utility>

#include "env/color_set.h"
#include "env/file_services.h"
#include "ui/boxes.h"
#include "ui/screen.h"

namespace tavo::errors {

namespace {
constexpr int kPrinterPorts = 3;
constexpr int kColourTextMode = 3;
}  // namespace

std::string EndedWords(const platform::EndRequested& end) {
  return end.signal != 0 ? "" : "ended: " + end.reason;
}

ScreenProgram::ScreenStart::ScreenStart(platform::Console& console, env::ExitChain& chain) {
  chain.Install([&console] {
    console.Present();
    console.Backend().Restore();
  });
  ui::CalibrateDelay(console);
}

ScreenProgram::PrinterUnit::PrinterUnit(env::ExitChain& chain) {
  chain.Install([this] { service.Release(); });
}

ScreenProgram::ScreenProgram(platform::Console& console)
    : console_(console),
      screen_start_(console, chain_),
      printer_(chain_),
      ui_(console),
      reporter_(ui_) {
  // The error reporter starts with its context cleared; the trap is armed
  // around the body (Run).
  reporter_.SetErrorContext("");
}

void ScreenProgram::StartSettings(SettingsStart start) {
  shared_.emplace(std::move(start.argv0));
  env::SettingsHooks hooks;
  // The host screen is a colour one in text mode 3; the adapter tells.
  hooks.monochrome_display = [this] {
    return env::IsMonochromeDisplay(ui::DetectAdapter(console_), kColourTextMode);
  };
  hooks.locate_packet_dir = std::move(start.locate_packet_dir);
  hooks.resolve_path = std::move(start.resolve_path);
  settings_.emplace(ui_.colors, std::move(hooks), &console_);
  std::function<void()> save_settings = std::move(start.save_settings);
  if (!save_settings) save_settings = [this] { settings_->SaveSettings(); };
  shared_->InstallExit(chain_, {
                                   .close_windows = [this] { ui_.windows.CloseAllWindows(); },
                                   .save_settings = std::move(save_settings),
                                   .dispose_list = std::move(start.dispose_list),
                                   // The text mode found here comes back at exit, after
                                   // the settings have recorded the one in use.
                                   .restore_mode =
                                       [this, font_8x8 = console_.Font8x8Active()] {
                                         console_.SetFont8x8(font_8x8);
                                       },
                                   .normal_cursor = [this] { console_.NormalCursor(); },
                               });
}

bool ScreenProgram::LoadSettings() {
  if (!shared_->UsesSettingsFile()) return false;
  settings_->LoadSettings();
  return true;
}

void ScreenProgram::FinishStart(const env::TavoSetting& tavo) {
  env::Settings& settings = *settings_;
  if (!tavo.dos_dir.empty()) settings.tavo_dir = tavo.dos_dir;
  shared_->RememberStartDirectory();
  settings.text_ext = env::CleanTextExtension(settings.text_ext);
  // The host offers all three ports.
  printer_.device.SelectPrinter(
      static_cast<std::uint8_t>(env::ChoosePrinterPort(settings.printer, kPrinterPorts)));
  settings.SetColorSet(settings.RequestedColorSet());
}

void ScreenProgram::Run(const std::function<int(std::string& message)>& body) {
  try {
    outcome_ = RunTrapped(reporter_, [&] {
      try {
        code_ = body(message_);
      } catch (const env::ProgramExit& exit) {
        code_ = exit.code;
        message_ = exit.message;
      }
    });
  } catch (const platform::EndRequested& end) {
    // From outside (also from the error box): the body has removed its
    // scratch files by now.
    code_ = 1;
    ended_ = true;
    message_ = EndedWords(end);
  }
  if (outcome_.trapped) code_ = outcome_.exit_code;
}

void ScreenProgram::Stop(int code, std::string message) {
  code_ = code;
  message_ = std::move(message);
}

void ScreenProgram::AddLastWords(const std::string& words) {
  later_words_ += (later_words_.empty() ? "" : "\n") + words;
}

int ScreenProgram::End(std::string* last_words) {
  chain_.Run();
  if (!outcome_.plain_message.empty()) message_ = outcome_.plain_message;
  if (!later_words_.empty()) message_ += (message_.empty() ? "" : "\n") + later_words_;
  if (last_words != nullptr) {
    *last_words = message_;
  } else if (!message_.empty()) {
    std::fprintf(stderr, "%s\n", message_.c_str());
  }
  return code_;
}

}  // namespace tavo::errors
