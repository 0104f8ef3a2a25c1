// arithmetic_faults.h: floating-point faults caught as values. A piece of
// computation runs with the traps armed on its thread (invalid operation,
// division by zero, overflow) and a trapped fault comes back to its caller
// as an ArithmeticFault instead of ending the process; the thread's own
// floating-point environment is given back afterwards. The SIGFPE handler
// is installed once and hands a fault it does not catch to the handler
// that was there before it.
#pragma once

#include <fenv.h>

#include <type_traits>

namespace vorlix {

/// The arithmetic faults that are trapped.
enum class ArithmeticFault : unsigned char { kNone, kInvalid, kDivideByZero, kOverflow };

/// The floating-point exceptions that trap while armed.
inline constexpr int kTrappedFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

/// The fault of a SIGFPE with this si_code.
ArithmeticFault FaultOfSignalCode(int code);

/// Installs the fault handler (once per process; later calls do nothing).
/// A fault outside CatchArithmeticFaults goes to the uncaught action when
/// one is set, else to the handler that was installed before (its default
/// action ends the process with SIGFPE, as without this handler).
void InstallArithmeticFaultHandler();

/// What a fault outside CatchArithmeticFaults does, on any thread: the
/// program's own end of a run (the dialogue sets it; nullptr for none).
using UncaughtFault = void (*)(ArithmeticFault fault);
void SetUncaughtArithmeticFault(UncaughtFault action);

/// For its lifetime, the calling thread computes in the default
/// floating-point environment (round to nearest, no flush to zero, no
/// exception raised) with the traps armed, the handler installed; the
/// thread's environment as it was, flags included, comes back at the end.
/// Worker threads of the pool take it from the thread that starts a task.
class ArmedTraps {
 public:
  ArmedTraps();
  ~ArmedTraps();
  ArmedTraps(const ArmedTraps&) = delete;
  ArmedTraps& operator=(const ArmedTraps&) = delete;

 private:
  friend class CallerEnvironment;
  fenv_t caller_;
};

/// For its lifetime, the calling thread (the one armed was made on)
/// computes in the environment of armed's caller, traps and all, as it was
/// when armed was made or as the last CallerEnvironment of armed left it;
/// armed's computation gets its own environment back at the end. What the
/// caller's code run in it leaves there (the flags it raised) is the
/// caller's, given back when armed ends. For the caller's own code called
/// from a computation (its hooks, its signal checks), which may make a NaN
/// or an infinity freely and meets no trap of the computation's.
class CallerEnvironment {
 public:
  explicit CallerEnvironment(ArmedTraps& armed);
  ~CallerEnvironment();
  CallerEnvironment(const CallerEnvironment&) = delete;
  CallerEnvironment& operator=(const CallerEnvironment&) = delete;

 private:
  ArmedTraps& armed_;
  fenv_t computation_;
};

/// Runs work on the calling thread, whose traps are armed (ArmedTraps, or a
/// pool task started under it), with its faults caught: a trapped fault
/// stops work and is returned (the traps armed again first); kNone when
/// work ran to its end. Calls nest: a fault goes to the innermost. work
/// must hold no lock and own no resource that an abandoned call would leak.
/// It is called through a plain pointer, so that a pass pays no allocation
/// for a catch.
ArithmeticFault CatchArithmeticFaults(void (*work)(void* context), void* context);
template <class Work>
ArithmeticFault CatchArithmeticFaults(Work&& work) {
  return CatchArithmeticFaults(
      [](void* context) { (*static_cast<std::remove_reference_t<Work>*>(context))(); },
      const_cast<void*>(static_cast<const void*>(&work)));
}

}  // namespace vorlix
