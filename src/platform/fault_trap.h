// The processor's faults, caught where a program can still end in order: a
// division the processor refuses, and the stack running out.
//
// RunTrapped runs a callable with both caught. A fault does not come back
// into the callable: the run is abandoned at the faulting instruction (what
// its frames still held is not unwound) and RunTrapped answers what happened
// and where. The jump back lands in RunTrapped's own frame, which lives for
// the whole run, so the callable's frames are never returned into.
//
// Exceptions leave the callable as from any other call, the trap disarmed on
// their way out. Runs may nest: the innermost catches, and each puts back
// what was armed before it. The trap is process-wide state: one thread runs
// under it at a time.
#pragma once

#include <cstdint>
#include <functional>

namespace tavo::platform {

enum class FaultKind {
  kNone,             // the callable returned (or threw)
  kIntegerDivide,    // integer division by zero
  kIntegerOverflow,  // an integer quotient too big for its register
  kFloatDivide,      // the floating-point unit's faults, where it raises them
  kFloatOverflow,
  kFloatUnderflow,
  kFloatInvalid,   // any other floating-point fault
  kStackOverflow,  // a fault at the low end of the stack: it ran out
};

struct TrapResult {
  FaultKind fault = FaultKind::kNone;
  const void* instruction = nullptr;  // the faulting instruction, where the processor tells
};

TrapResult RunTrapped(const std::function<void()>& body);

// A code address as an offset into the executable or shared library that
// holds it (the address itself when no loaded image holds it).
std::uintptr_t ImageOffset(const void* code);

}  // namespace tavo::platform
