#include "platform/fault_trap.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>

#include "common/processor_faults.h"

namespace tavo::platform {
namespace {

using tavo::testing::Divide;
using tavo::testing::kSanitized;
using tavo::testing::Recurse;

// The handlers of both signals, to see that a run leaves them as it found them.
struct Handlers {
  void* fpe;
  void* segv;
  Handlers() {
    struct sigaction a {};
    sigaction(SIGFPE, nullptr, &a);
    fpe = reinterpret_cast<void*>(a.sa_sigaction);
    sigaction(SIGSEGV, nullptr, &a);
    segv = reinterpret_cast<void*>(a.sa_sigaction);
  }
};

TEST(FaultTrap, AFaultEndsTheRunWithWhatAndWhere) {
  const Handlers before;
  int sink = 0;
  bool after_fault = false;
  TrapResult r = RunTrapped([&] {
    sink = Divide(7);
    after_fault = true;
  });
  EXPECT_EQ(r.fault, FaultKind::kIntegerDivide);
  EXPECT_NE(r.instruction, nullptr);
  EXPECT_FALSE(after_fault);  // abandoned at the faulting instruction
  EXPECT_EQ(Handlers().fpe, before.fpe);
  EXPECT_EQ(Handlers().segv, before.segv);

  if (!kSanitized) {  // the address sanitizer watches the stack itself
    r = RunTrapped([&] { sink = Recurse(0); });
    EXPECT_EQ(r.fault, FaultKind::kStackOverflow);
    EXPECT_NE(r.instruction, nullptr);
    EXPECT_EQ(Handlers().segv, before.segv);
    // The stack is whole again: the same run fails the same way.
    r = RunTrapped([&] { sink = Recurse(0); });
    EXPECT_EQ(r.fault, FaultKind::kStackOverflow);
  }
  EXPECT_EQ(sink, 0);
}

TEST(FaultTrap, OtherWaysOutAndNesting) {
  const Handlers before;
  bool ran = false;
  EXPECT_EQ(RunTrapped([&] { ran = true; }).fault, FaultKind::kNone);
  EXPECT_TRUE(ran);

  // An exception leaves as from any call, and the trap is disarmed after it.
  EXPECT_THROW(RunTrapped([] { throw std::runtime_error("out"); }), std::runtime_error);
  EXPECT_EQ(Handlers().fpe, before.fpe);

  // The innermost run catches; the outer is armed again once it is over.
  int sink = 0;
  FaultKind inner = FaultKind::kNone;
  const TrapResult outer = RunTrapped([&] {
    inner = RunTrapped([&] { sink = Divide(1); }).fault;
    sink = Divide(2);
  });
  EXPECT_EQ(inner, FaultKind::kIntegerDivide);
  EXPECT_EQ(outer.fault, FaultKind::kIntegerDivide);
  EXPECT_EQ(Handlers().fpe, before.fpe);
  EXPECT_EQ(sink, 0);
}

TEST(ImageOffset, CountsFromTheImageThatHoldsTheCode) {
  // This program's code lies within its own file; an address that no image
  // holds stays as it is.
  struct stat st {};
  ASSERT_EQ(stat("/proc/self/exe", &st), 0);
  const auto code = reinterpret_cast<const void*>(&Divide);
  EXPECT_LT(ImageOffset(code), static_cast<std::uintptr_t>(st.st_size));
  int local = 0;
  EXPECT_EQ(ImageOffset(&local), reinterpret_cast<std::uintptr_t>(&local));
}

}  // namespace
}  // namespace tavo::platform
