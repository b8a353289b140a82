#include "platform/fault_trap.h"

#include <dlfcn.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <cstddef>
#include <vector>

namespace tavo::platform {
namespace {

// A signal can only find its way back through process-wide state: the jump
// target of the innermost RunTrapped, what the processor reported, and the
// bounds of the stack that an overflow runs into.
sigjmp_buf* g_trap_jump = nullptr;
const void* g_fault_pc = nullptr;
FaultKind g_fault = FaultKind::kNone;
std::uintptr_t g_stack_low = 0;  // lowest address of the main stack
struct sigaction g_previous_segv {};

constexpr int kJumped = 1;
// A fault this close to the stack's low end is the stack running out.
constexpr std::uintptr_t kStackMargin = 256 * 1024;
constexpr std::size_t kAltStackSize = 64 * 1024;

FaultKind ArithmeticKind(int si_code) {
  switch (si_code) {
    case FPE_INTDIV: return FaultKind::kIntegerDivide;
    case FPE_INTOVF: return FaultKind::kIntegerOverflow;
    case FPE_FLTDIV: return FaultKind::kFloatDivide;
    case FPE_FLTOVF: return FaultKind::kFloatOverflow;
    case FPE_FLTUND: return FaultKind::kFloatUnderflow;
    default: return FaultKind::kFloatInvalid;
  }
}

extern "C" void OnArithmeticFault(int, siginfo_t* info, void*) {
  g_fault_pc = info->si_addr;
  g_fault = ArithmeticKind(info->si_code);
  if (g_trap_jump == nullptr) {
    signal(SIGFPE, SIG_DFL);
    return;  // the instruction faults again, now without us
  }
  siglongjmp(*g_trap_jump, kJumped);
}

// The instruction a signal interrupted, where the processor tells.
const void* InterruptedInstruction(void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return nullptr;
#endif
}

// Runs on its own stack, since the one that overflowed has no room left.
extern "C" void OnSegmentationFault(int, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (g_trap_jump != nullptr && g_stack_low != 0 && at + kStackMargin >= g_stack_low &&
      at < g_stack_low + kStackMargin) {
    g_fault_pc = InterruptedInstruction(context);
    g_fault = FaultKind::kStackOverflow;
    siglongjmp(*g_trap_jump, kJumped);
  }
  // Any other fault is not ours: whoever handled it before does again.
  sigaction(SIGSEGV, &g_previous_segv, nullptr);
}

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
  std::vector<char> alt_stack = std::vector<char>(kAltStackSize);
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
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &action, &previous_segv);
    g_previous_segv = previous_segv;
  }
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

TrapResult RunTrapped(const std::function<void()>& body) {
  TrapScope scope;
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) != 0) {
    scope.Restore();
    return TrapResult{g_fault, g_fault_pc};
  }
  g_trap_jump = &jump;
  body();
  return TrapResult{};
}

std::uintptr_t ImageOffset(const void* code) {
  auto at = reinterpret_cast<std::uintptr_t>(code);
  Dl_info info{};
  if (dladdr(code, &info) != 0 && info.dli_fbase != nullptr) {
    at -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
  return at;
}

}  // namespace tavo::platform
