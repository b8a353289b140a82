/*
 * Turns a run-time error into a box on the screen or a plain one-line message, plus the exit code
 * that goes with it. RunTrapped puts signal handlers and a try block around the body; a fault or
 * exception it handles ends in ErrorReporter::Route with a number and an address. Route chooses
 * between box and plain end, and ReportError settles which code the box names. The handlers talk
 * to RunTrapped through the g_ variables, which TrapScope arms and puts back before routing
 * starts.
 */
#include "errors/error_reporter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <vector>

#include "ui/boxes.h"
#include "ui/screen.h"
#include "ui/ui.h"
#include "ui/windows.h"

namespace tavo::errors {
namespace {

// Built on the first call and shared after that. Gaps such as 37 to 49 are allowed, since
// ErrorDescription words a missing code itself; a code listed twice would keep just one of its
// texts.
const std::map<std::uint16_t, const char*>& Descriptions() {
  static const std::map<std::uint16_t, const char*> table = {
      {1, "Invalid DOS Function Number"},
      {2, "File not found "},
      {3, "Path not found "},
      {4, "Too many open files "},
      {5, "File access denied "},
      {6, "Invalid file handle "},
      {7, "Memory Control Block Destroyed"},
      {8, "Not Enough Memory"},
      {9, "Invalid Memory Block Address"},
      {10, "Environment Scrambled"},
      {11, "Bad Program EXE File"},
      {12, "Invalid file access mode"},
      {13, "Invalid Data"},
      {14, "Unknown Unit"},
      {15, "Invalid drive number "},
      {16, "Cannot remove current directory"},
      {17, "Cannot rename across drives"},
      {18, "Disk Read/Write Error"},
      {19, "Disk Write-Protected"},
      {20, "Unknown Unit"},
      {21, "Drive Not Ready"},
      {22, "Unknown Command"},
      {23, "Data CRC Error"},
      {24, "Bad Request Structure Length"},
      {25, "Seek Error"},
      {26, "Unknown Media Type"},
      {27, "Sector Not Found"},
      {28, "Printer Out Of Paper"},
      {29, "Disk Write Error"},
      {30, "Disk Read Error"},
      {31, "General Failure"},
      {32, "Sharing Violation"},
      {33, "Lock Violation"},
      {34, "Invalid Disk Change"},
      {35, "File Control Block Gone"},
      {36, "Sharing Buffer Exceeded"},
      {50, "Unsupported Network Request"},
      {51, "Remote Machine Not Listening"},
      {52, "Duplicate Network Name"},
      {53, "Network Name NOT Found"},
      {54, "Network BUSY"},
      {55, "Device No Longer Exists On NETWORK"},
      {56, "NetBIOS Command Limit Exceeded"},
      {57, "Adapter Hardware ERROR"},
      {58, "Incorrect Response From NETWORK"},
      {59, "Unexpected NETWORK Error"},
      {60, "Remote Adapter Incompatible"},
      {61, "Print QUEUE FULL"},
      {62, "No space For Print File"},
      {63, "Print File Cancelled"},
      {64, "Network Name Deleted"},
      {65, "Network Access Denied"},
      {66, "Incorrect Network Device Type"},
      {67, "Network Name Not Found"},
      {68, "Network Name Limit Exceeded"},
      {69, "NetBIOS session limit exceeded"},
      {70, "Filer Sharing temporarily paused"},
      {71, "Network Request Not Accepted"},
      {72, "Print or Disk File Paused"},
      {80, "File Already Exists"},
      {82, "Cannot Make Directory"},
      {83, "Fail On Critical Error"},
      {84, "Too Many Redirections"},
      {85, "Duplicate Redirection"},
      {86, "Invalid Password"},
      {87, "Invalid Parameter"},
      {88, "Network Device Fault"},
      {89, "Function Not Supported By NETWORK"},
      {90, "Required Component NOT Installed"},
      {94, "EMS Memory Swap Error"},
      {98, "Disk Full"},
      {100, "Disk read error"},
      {101, "Disk write error"},
      {102, "File not assigned"},
      {103, "File not open"},
      {104, "File not open for input"},
      {105, "File not open for output"},
      {106, "Invalid numeric format"},
      {150, "Disk is write_protected"},
      {151, "Unknown unit"},
      {152, "Drive not ready"},
      {153, "Unknown command"},
      {154, "CRC error in data"},
      {155, "Bad drive request structure length"},
      {156, "Disk seek error"},
      {157, "Unknown media type"},
      {158, "Sector not found"},
      {159, "Printer out of paper"},
      {160, "Device write fault"},
      {161, "Device read fault"},
      {162, "Hardware Failure"},
      {163, "Sharing Confilct"},
      {200, "Division by zero "},
      {201, "Range check error "},
      {202, "Stack overflow error "},
      {203, "Heap overflow error "},
      {204, "Invalid pointer operation "},
      {205, "Floating point overflow "},
      {206, "Floating point underflow "},
      {207, "Invalid floating point operation "},
  };
  return table;
}

// The mask holds the result to four digits, so it fits the buffer: 200 gives "00C8".
std::string Hex4(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", v & 0xFFFFu);
  return text;
}

}  // namespace

std::string ErrorAddress::Text() const { return Hex4(segment) + ":" + Hex4(offset); }

// Subtracts the load base of the image, so the result does not depend on where the loader put it.
// Bits 16 to 31 become the segment and the low 16 the offset: 0x2A1C4 past the base reads
// "0002:A1C4". When dladdr finds no image, the absolute address is split the same way.
ErrorAddress ErrorAddress::Of(const void* code) {
  auto at = reinterpret_cast<std::uintptr_t>(code);
  Dl_info info{};
  if (dladdr(code, &info) != 0 && info.dli_fbase != nullptr) {
    at -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
  return ErrorAddress{static_cast<std::uint16_t>(at >> 16), static_cast<std::uint16_t>(at)};
}

// The text is built here so that what() can stay noexcept and hand out a pointer that lives as
// long as the exception.
RuntimeError::RuntimeError(std::uint16_t number, ErrorAddress address, ExtendedErrorInfo os_error)
    : number_(number),
      address_(address),
      os_error_(os_error),
      what_("run-time error " + std::to_string(number) + " at " + address.Text()) {}

// Must not be inlined: the return address read here would then belong to the caller's own caller.
__attribute__((noinline)) void RaiseRuntimeError(std::uint16_t number, ExtendedErrorInfo os_error) {
  const ErrorAddress at = ErrorAddress::Of(__builtin_return_address(0));
  // ReportError takes codes below 98 from the operating system's record, so an empty record would
  // leave it without a code and without a box. Number 2 becomes code 2 with locus 2, which is
  // titled " Disk Error ".
  if (number < 98 && os_error.code == 0) os_error = ExtendedErrorInfo{number, 0, 0, 2};
  throw RuntimeError(number, at, os_error);
}

std::string ErrorDescription(std::uint16_t code) {
  const auto& table = Descriptions();
  if (auto it = table.find(code); it != table.end()) return it->second;
  char text[32];
  // The longest case, code 65535, needs 21 characters and the terminator.
  std::snprintf(text, sizeof text, "Unknown error #%3u ", static_cast<unsigned>(code));
  return text;
}

// Answers on the same scale as the operating system's locus, because ReportError passes either one
// to CategoryTitle. 10 and 100 lie outside the locus values; codes in no group give 0, which
// shares its title with 100.
int ErrorCategory(std::uint16_t code) {
  if (code == 94 || (code >= 201 && code <= 207)) return 5;
  if (code == 98 || (code >= 100 && code <= 105) || (code >= 150 && code <= 152) ||
      (code >= 155 && code <= 158) || code == 160 || code == 161) {
    return 1;
  }
  if (code == 106 || code == 153 || code == 154 || code == 162 || code == 200) return 100;
  if (code == 159) return 4;
  if (code == 163) return 10;
  return 0;
}

std::string CategoryTitle(int category) {
  switch (category) {
    case 1:
    case 2: return " Disk Error ";
    case 3: return " Network Error  ";
    case 4: return " Serial Device Error ";
    case 5: return " Memory Error ";
    case 10: return " Network Problem ";
    default: return " Catastrophic Error ";
  }
}

std::string PlainRuntimeMessage(std::uint16_t number, ErrorAddress address) {
  return "Runtime error " + std::to_string(number) + " at " + address.Text() + ".";
}

void ErrorReporter::SetErrorContext(const std::string& source) {
  // Must come before a caller sets a code of its own, as in Route, because the code is cleared
  // here as well.
  source_ = source.substr(0, 79);
  code_ = 0;
}

ExtendedErrorInfo ErrorReporter::ExtendedError() const {
  // With an empty answer, an error below 98 finds no code and ReportError shows no box.
  if (dos_major_ < 3) return {};
  return last_os_error_;
}

// The context's own code comes first, then the pending one, then the error Route recorded last.
bool ErrorReporter::ReportError() {
  if (pending_code_ == 0) pending_code_ = recorded_error_;
  if (code_ == 0) code_ = pending_code_;
  int locus = 0;
  // The operating system's record replaces a code below 98 altogether. If 2 was raised with a
  // record of code 5 and locus 3, the box shows 5 under " Network Error  ".
  if (code_ < 98) {
    const ExtendedErrorInfo os = ExtendedError();
    code_ = os.code;
    locus = os.locus;
  }
  if (code_ == 0) return false;
  const std::string description = ErrorDescription(code_);
  // Codes from 98 up never ask for a locus, so their category comes from the table of ranges.
  const int category = locus == 0 ? ErrorCategory(code_) : locus;
  ShowBox(CategoryTitle(category), description);
  return true;
}

void ErrorReporter::ShowBox(const std::string& title, const std::string& description) {
  constexpr std::uint8_t kBoxAttr = 0xB8;
  constexpr std::uint8_t kTitleAttr = 0x7E;
  constexpr std::uint8_t kLabelAttr = 0xB6;
  constexpr int kTop = 10;
  constexpr int kHeight = 9;
  constexpr int kFrameStyle = 3;
  platform::Console& con = ui_.con;
  con.NormalCursor();
  con.SetBlinkMode(false);  // bright backgrounds while the box is up

  const int w = static_cast<int>(std::max(source_.size(), description.size()));
  // The 25 columns are two frame sides, a blank inside each, 20 for a label and one blank after
  // it. For "Division by zero " (17 characters) the width is 42, left is 19 and the values start
  // in column 42.
  const int width = w + 25;
  const int left = (80 - width) / 2;
  const int label_col = left + 2;
  const int value_col = label_col + 21;
  ui_.windows.OpenWindow(ui::Rect::Sized({kTop, left}, kHeight, width), kBoxAttr, kBoxAttr,
                         kFrameStyle, ui::ShadowType::Right, ui::CloseEffect::None);
  ui_.windows.WriteEdge(ui::EdgeRow::Top, ui::EdgeAlign::Centre, kTitleAttr, title);
  ui::WriteAt(con, {12, label_col}, kLabelAttr, "Error Source      : ");
  ui::WriteAt(con, {13, label_col}, kLabelAttr, "Error Code        : ");
  ui::WriteAt(con, {14, label_col}, kLabelAttr, "Error Description : ");
  ui::WriteAt(con, {12, value_col}, kBoxAttr, source_);
  ui::WriteAt(con, {13, value_col}, kBoxAttr, std::to_string(code_) + " - $" + Hex4(code_));
  ui::WriteAt(con, {14, value_col}, kBoxAttr, description);
  // The literal is split because a hex escape takes in every hex digit that follows: "\x01C" would
  // be a single character.
  ui::FlexButton(con, {18, 30}, 0x7E, 0xB6, 0x7F,
                 "Any Key \x01"
                 "C"
                 "\x01"
                 "ontinues");
  for (int i = 0; i < 3; ++i) {
    ui::ErrorBeep(con);
    ui::DelayMs(con, 100);
  }
  ui_.ReadKeyHook();
  pending_code_ = 0;
  ui_.windows.CloseWindow();
  con.SetBlinkMode(true);
  ui_.windows.CloseAllWindows();
  con.NormalCursor();
}

// Decides how the program ends. An integer division by zero gets the box and exit code 0; a heap
// overflow gets the plain message and exit code 203.
TrapOutcome ErrorReporter::Route(std::uint16_t number, ErrorAddress address,
                                 std::uint16_t io_result, bool from_coprocessor) {
  if (before_end) {
    try {
      before_end();
    } catch (...) {
      // The error being routed is the one to report.
    }
  }
  // Numbers 205 to 207 go to the box when a checked operation throws them, but to the plain end
  // when a signal reports them.
  const bool platform_ends =
      !trap_enabled || number == kStackOverflow || number == kHeapOverflow || number >= 208 ||
      (from_coprocessor && (number == kDivisionByZero || (number >= 205 && number <= 207)));
  if (!platform_ends) {
    recorded_error_ = number;
    const std::string where = address.Text();
    SetErrorContext(where);
    // Set after SetErrorContext, which zeroes it. For errors from 200 up io_result is 0, and
    // ReportError falls back on recorded_error_.
    code_ = io_result;
    pending_code_ = 0;
    if (ReportError()) return TrapOutcome{true, 0, ""};
  }
  // Also reached when ReportError finds no code, for example number 5 with an empty operating
  // system record; the error then still ends the program under its own number.
  return TrapOutcome{true, number, PlainRuntimeMessage(number, address)};
}

namespace {

// The trap. A signal can only find its way back through process-wide state:
// the jump target of the innermost RunTrapped, what the processor reported,
// and the bounds of the stack that an overflow runs into.
sigjmp_buf* g_trap_jump = nullptr;
// Written by the handlers just before they jump, read by RunTrapped after it lands.
void* g_fault_pc = nullptr;
int g_fault_code = 0;
std::uintptr_t g_stack_low = 0;  // lowest address of the main stack
// A copy outside TrapScope, because the handler has no way to reach that object.
struct sigaction g_previous_segv {};

// Jump values must not be 0, which is what sigsetjmp returns on the direct call.
constexpr int kJumpDivide = 1;
constexpr int kJumpStack = 2;
// A fault this close to the stack's low end is the stack running out.
constexpr std::uintptr_t kStackMargin = 256 * 1024;
constexpr std::size_t kAltStackSize = 64 * 1024;

// For SIGFPE si_addr is the faulting instruction itself, so no look into the processor context is
// needed.
extern "C" void OnArithmeticFault(int, siginfo_t* info, void*) {
  g_fault_pc = info->si_addr;
  g_fault_code = info->si_code;
  if (g_trap_jump == nullptr) {
    signal(SIGFPE, SIG_DFL);
    return;  // the instruction faults again, now without us
  }
  siglongjmp(*g_trap_jump, kJumpDivide);
}

// The instruction a signal interrupted, where the processor tells.
void* InterruptedInstruction(void* context) {
  // For SIGSEGV si_addr is the memory that was touched, not the code that touched it, hence the
  // saved program counter.
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return nullptr;
#endif
}

// Runs on its own stack, since the one that overflowed has no room left.
extern "C" void OnSegmentationFault(int, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // Accepts faults up to 256 KB on either side of the low end. The margin is added to the fault
  // address rather than taken from the stack's end, so the unsigned value cannot wrap below zero.
  // A low end of 0 means unknown and turns the check off.
  if (g_trap_jump != nullptr && g_stack_low != 0 && at + kStackMargin >= g_stack_low &&
      at < g_stack_low + kStackMargin) {
    g_fault_pc = InterruptedInstruction(context);
    siglongjmp(*g_trap_jump, kJumpStack);
  }
  // Any other fault is not ours: whoever handled it before does again.
  sigaction(SIGSEGV, &g_previous_segv, nullptr);
}

// Describes the stack of the calling thread, so it has to run on the thread that runs the body. 0
// on failure leaves stack overflows to the previous handler.
std::uintptr_t StackLowEnd() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const bool ok = pthread_attr_getstack(&attr, &low, &size) == 0;
  pthread_attr_destroy(&attr);
  return ok ? reinterpret_cast<std::uintptr_t>(low) : 0;
}

// Arms the trap for one RunTrapped and puts back what was there before.
struct TrapScope {
  struct sigaction previous_fpe {};
  struct sigaction previous_segv {};
  stack_t previous_alt{};
  // Owned here, so the signal stack lasts as long as the handler that runs on it.
  std::vector<char> alt_stack = std::vector<char>(kAltStackSize);
  // Read before RunTrapped sets its own target, so that an inner trap can give the outer one back.
  sigjmp_buf* outer = g_trap_jump;
  std::uintptr_t outer_low = g_stack_low;
  bool restored = false;

  TrapScope() {
    struct sigaction action {};
    action.sa_sigaction = OnArithmeticFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, &previous_fpe);

    stack_t alt{};
    alt.ss_sp = alt_stack.data();
    alt.ss_size = alt_stack.size();
    sigaltstack(&alt, &previous_alt);
    g_stack_low = StackLowEnd();
    action.sa_sigaction = OnSegmentationFault;
    // Without SA_ONSTACK the handler would need room on the very stack that ran out.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &action, &previous_segv);
    g_previous_segv = previous_segv;
  }
  // Called early by RunTrapped and again by the destructor; the flag makes the second call do
  // nothing. The handlers go back before the signal stack they use is withdrawn.
  void Restore() {
    if (restored) return;
    restored = true;
    g_trap_jump = outer;
    g_stack_low = outer_low;
    sigaction(SIGFPE, &previous_fpe, nullptr);
    sigaction(SIGSEGV, &previous_segv, nullptr);
    sigaltstack(&previous_alt, nullptr);
  }
  ~TrapScope() { Restore(); }
  TrapScope(const TrapScope&) = delete;
  TrapScope& operator=(const TrapScope&) = delete;
};

}  // namespace

TrapOutcome RunTrapped(ErrorReporter& reporter, const std::function<void()>& body) {
  TrapScope scope;
  sigjmp_buf jump;
  int jumped = 0;
  // The 1 saves the signal mask, so the jump out of a handler also unblocks the signal that was
  // being handled. The result is switched on directly because the C standard does not provide for
  // assigning it.
  switch (sigsetjmp(jump, 1)) {
    case 0: break;
    case kJumpStack: jumped = kJumpStack; break;
    default: jumped = kJumpDivide; break;
  }
  if (jumped != 0) {
    // Put back before routing, so a fault while the box is up goes to the previous handlers and
    // does not jump here again.
    scope.Restore();
    if (jumped == kJumpStack) {
      return reporter.Route(kStackOverflow, ErrorAddress::Of(g_fault_pc), 0);
    }
    // Integer division faults are the divide error; the floating-point ones
    // come from the coprocessor and are left to the platform.
    std::uint16_t number = kDivisionByZero;
    // FPE_FLTDIV keeps number 200 but stays marked as coprocessor, so it ends plainly with exit
    // code 200, unlike the integer case.
    bool coprocessor = true;
    switch (g_fault_code) {
      case FPE_INTDIV:
      case FPE_INTOVF: coprocessor = false; break;
      case FPE_FLTDIV: break;
      case FPE_FLTOVF: number = kFloatOverflow; break;
      case FPE_FLTUND: number = kFloatUnderflow; break;
      default: number = kFloatInvalid; break;
    }
    return reporter.Route(number, ErrorAddress::Of(g_fault_pc), 0, coprocessor);
  }
  // Set only once the jump buffer is filled; until then the handlers find the outer target or
  // none.
  g_trap_jump = &jump;
  try {
    body();
  } catch (const RuntimeError& e) {
    scope.Restore();
    // Must come before Route, which reads this record for codes below 98.
    reporter.SetLastOsError(e.os_error());
    return reporter.Route(e.number(), e.address(), e.io_result());
  } catch (const std::bad_alloc&) {
    scope.Restore();
    // std::bad_alloc carries no address, so the message reads "Runtime error 203 at 0000:0000."
    return reporter.Route(kHeapOverflow, ErrorAddress{}, 0);
  }
  return TrapOutcome{};
}

}  // namespace tavo::errors
