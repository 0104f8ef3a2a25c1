// arithmetic_faults.cc: the SIGFPE handler, chained to the one before it,
// the catch of a thread's faults by a jump back to the innermost catch, and
// the armed floating-point environment of a computation.
#include "textio/arithmetic_faults.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <mutex>

namespace vorlix {
namespace {

// Where a caught fault of this thread resumes, what it was, and the catch
// it is nested in.
struct FaultCatch {
  sigjmp_buf resume;
  volatile ArithmeticFault fault;
  FaultCatch* outer;
};
thread_local FaultCatch* caught = nullptr;

std::atomic<UncaughtFault> uncaught{nullptr};
struct sigaction previous {};

// A fault no catch of this thread takes: the program's own action, else
// the handler before this one. Its default action (or none) is taken by
// restoring it and returning: the faulting instruction runs again and its
// signal now ends the process as it would have without this handler.
void PassOn(int signal, siginfo_t* info, void* context) {
  if (UncaughtFault action = uncaught.load(std::memory_order_acquire)) {
    action(FaultOfSignalCode(info->si_code));
  }
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGFPE, &fallback, nullptr);
}

void TrappedFault(int signal, siginfo_t* info, void* context) {
  if (FaultCatch* c = caught) {
    c->fault = FaultOfSignalCode(info->si_code);
    siglongjmp(c->resume, 1);
  }
  PassOn(signal, info, context);
}

}  // namespace

ArithmeticFault FaultOfSignalCode(int code) {
  switch (code) {
    case FPE_FLTDIV:
    case FPE_INTDIV:
      return ArithmeticFault::kDivideByZero;
    case FPE_FLTOVF:
    case FPE_INTOVF:
      return ArithmeticFault::kOverflow;
    default:
      return ArithmeticFault::kInvalid;
  }
}

void InstallArithmeticFaultHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = TrappedFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, &previous);
  });
}

void SetUncaughtArithmeticFault(UncaughtFault action) {
  uncaught.store(action, std::memory_order_release);
}

ArmedTraps::ArmedTraps() {
  InstallArithmeticFaultHandler();
  fegetenv(&caller_);
  fesetenv(FE_DFL_ENV);
  feenableexcept(kTrappedFaults);
}

ArmedTraps::~ArmedTraps() { fesetenv(&caller_); }

CallerEnvironment::CallerEnvironment(ArmedTraps& armed) : armed_(armed) {
  fegetenv(&computation_);
  fesetenv(&armed_.caller_);
}

CallerEnvironment::~CallerEnvironment() {
  fegetenv(&armed_.caller_);
  fesetenv(&computation_);
}

ArithmeticFault CatchArithmeticFaults(void (*work)(void* context), void* context) {
  FaultCatch here;
  here.fault = ArithmeticFault::kNone;
  here.outer = caught;
  // The signal mask is not saved (that would cost a system call for every
  // piece of work); a caught fault unblocks SIGFPE again below.
  if (sigsetjmp(here.resume, 0) == 0) {
    caught = &here;
    try {
      work(context);
    } catch (...) {
      // work ended by an exception (a failed allocation on a worker): no
      // later fault of this thread may jump back into this frame.
      caught = here.outer;
      throw;
    }
    caught = here.outer;
    return ArithmeticFault::kNone;
  }
  caught = here.outer;
  sigset_t fpe;
  sigemptyset(&fpe);
  sigaddset(&fpe, SIGFPE);
  pthread_sigmask(SIG_UNBLOCK, &fpe, nullptr);
  // The handler ran with the floating-point state reset, and leaving it by
  // the jump keeps that state: the armed environment is made again.
  fesetenv(FE_DFL_ENV);
  feenableexcept(kTrappedFaults);
  return here.fault;
}

}  // namespace vorlix
