// The last resort for run-time errors: a framed box that names the error's
// category, source, code and meaning, then an orderly end of the program.
//
// A run-time error reaches the reporter in one of two ways:
//  - a checked operation throws RuntimeError (use RaiseRuntimeError, which
//    records where it was called from);
//  - an integer division by zero raises SIGFPE, which the trap turns into
//    error 200 at the faulting instruction.
// RunTrapped runs the program body with both routes armed (and a stack
// overflow caught on a signal stack of its own) and answers how the program
// must end. Errors 202 (stack overflow), 203 (heap overflow, also an
// uncaught std::bad_alloc) and 208 and above get no box: the program ends with
// a plain one-line message and that number as its exit code.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace tavo::ui {
class Ui;
}

namespace tavo::errors {

// Run-time error numbers: below 200 the input/output errors (the I/O result of
// the failed operation), then these.
inline constexpr std::uint16_t kDivisionByZero = 200;
inline constexpr std::uint16_t kRangeCheck = 201;
inline constexpr std::uint16_t kStackOverflow = 202;
inline constexpr std::uint16_t kHeapOverflow = 203;
inline constexpr std::uint16_t kInvalidPointer = 204;
inline constexpr std::uint16_t kFloatOverflow = 205;
inline constexpr std::uint16_t kFloatUnderflow = 206;
inline constexpr std::uint16_t kFloatInvalid = 207;

// Where an error happened, as a segment and an offset counted from the start
// of the program image (64 KB segments of the image-relative address).
struct ErrorAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  // "SSSS:OOOO", upper-case hexadecimal, for example "0F3A:01C4".
  std::string Text() const;
  // The address of a code location, relative to the image that holds it.
  static ErrorAddress Of(const void* code);
};

// What the operating system says about its last failure: code, class,
// suggested action and locus (1 unspecified, 2 block device, 3 network,
// 4 serial device, 5 memory). Code 0 means it has nothing to say.
struct ExtendedErrorInfo {
  std::uint16_t code = 0;
  std::uint8_t error_class = 0;
  std::uint8_t action = 0;
  std::uint8_t locus = 0;
};

// A run-time error of a checked operation, on its way to the trap.
class RuntimeError : public std::exception {
 public:
  // `number`: the run-time error number. For an input/output error (below
  // 200) it is also the pending I/O result. `os_error` is what the operating
  // system reported for the failed call, when it reported anything.
  RuntimeError(std::uint16_t number, ErrorAddress address, ExtendedErrorInfo os_error = {});
  std::uint16_t number() const { return number_; }
  std::uint16_t io_result() const { return number_ < 200 ? number_ : 0; }
  ErrorAddress address() const { return address_; }
  const ExtendedErrorInfo& os_error() const { return os_error_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::uint16_t number_;
  ErrorAddress address_;
  ExtendedErrorInfo os_error_;
  std::string what_;
};

// Throws RuntimeError for `number` at the caller's address. For an I/O error
// with a DOS code below 98 the operating system's view is the same code on a
// block device, unless `os_error` says otherwise.
[[noreturn]] void RaiseRuntimeError(std::uint16_t number, ExtendedErrorInfo os_error = {});

// The description of an error code (trailing spaces belong to the texts);
// codes outside the table give "Unknown error #" and the code right-aligned
// in three characters, then a space.
std::string ErrorDescription(std::uint16_t code);
// The category of a code when the operating system names no locus.
int ErrorCategory(std::uint16_t code);
// The title of a category, shown in the box's top frame.
std::string CategoryTitle(int category);

// How the program must end after RunTrapped.
struct TrapOutcome {
  bool trapped = false;       // false: the body returned normally
  int exit_code = 0;          // 0 after the error box, else the error number
  std::string plain_message;  // for stderr once the terminal is restored, or ""
};

class ErrorReporter {
 public:
  // Shows its box on the screen of `ui`, over its windows, and reads the key
  // through its key hook.
  explicit ErrorReporter(ui::Ui& ui) : ui_(ui) {}

  // Stores what failed (cut to 79 characters) and sets the context's code to 0.
  void SetErrorContext(const std::string& source);
  const std::string& source() const { return source_; }
  std::uint16_t code() const { return code_; }

  // The DOS version the extended-error query depends on (major 3 and up).
  void SetDosVersion(int major, int minor) { dos_major_ = major, dos_minor_ = minor; }
  // The operating system's last failure, as ExtendedError answers it.
  void SetLastOsError(const ExtendedErrorInfo& info) { last_os_error_ = info; }
  ExtendedErrorInfo ExtendedError() const;

  // Shows the box for the current context, waits for a key and closes every
  // window; the program is then to end with exit code 0. Answers false,
  // showing nothing, when no error code is found.
  bool ReportError();

  // Routes one run-time error: either through the box (exit code 0) or to
  // the plain platform end.
  TrapOutcome Route(std::uint16_t number, ErrorAddress address, std::uint16_t io_result,
                    bool from_coprocessor = false);

  bool trap_enabled = true;
  // Called once Route has an error to end the program with, before its box
  // or the plain end: the program's last chance to put its work in order.
  std::function<void()> before_end;

 private:
  void ShowBox(const std::string& title, const std::string& description);

  ui::Ui& ui_;
  std::string source_;
  std::uint16_t code_ = 0;
  std::uint16_t pending_code_ = 0;
  std::uint16_t recorded_error_ = 0;
  int dos_major_ = 5;
  int dos_minor_ = 0;
  ExtendedErrorInfo last_os_error_;
};

// Runs `body` with the run-time error trap armed (SIGFPE from integer
// division, SIGSEGV from the stack running out, RuntimeError, std::bad_alloc)
// and routes an error through
// `reporter`. Other exceptions (env::ProgramExit among them) pass through
// untouched. The caller ends the program with the outcome: exit chain first,
// then the plain message, if any, on stderr, then the exit code:
//
//   TrapOutcome end = RunTrapped(reporter, [&] { driver.Run(); });
//   chain.Run();
//   if (!end.plain_message.empty()) std::fprintf(stderr, "%s\n", ...);
//   return end.exit_code;
TrapOutcome RunTrapped(ErrorReporter& reporter, const std::function<void()>& body);

// The plain message of an error the platform ends itself:
// "Runtime error NNN at SSSS:OOOO."
std::string PlainRuntimeMessage(std::uint16_t number, ErrorAddress address);

}  // namespace tavo::errors
