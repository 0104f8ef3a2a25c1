// engine.h: the analysis as a library: the calls, in the order of a whole
// analysis, what each reads and fills, and what its caller gives it. The
// dialogue (app/dialogue_steps.h) is one caller; any other calls the same.
//
// The network is the caller's Network value (core/network.h), the
// patterns a PatternSource (eval/pattern_source.h): the pattern store on
// kStoreChannel (every pass rewinds it and reads it from its first record)
// or rows the caller holds in memory. The store is read only once it is
// completely written and rewound by its owner (as the dialogue does): a
// pass's rewind of a channel still being written would write its end
// marker there, and a failed write of it ends the run. Each call takes
// what it reads as const&, fills the caller's
// values, and returns a StepOutcome (eval/analysis_step.h): Completed(),
// stopped by the caller's stop check, the arithmetic fault that ended it
// with its place (the pass, the table row, the first pattern of its block,
// the unit), or the read of the store that failed (readError: the error
// number, the file, the record; with the pass and row). No read of the
// store acts on a stop signal. After a call that did not complete, its
// values are incomplete and the later calls are not made. No call writes
// on the console or a file or ends the process.
//
//   UnitStats stats;  UnitFits fits;  OutputSensitivities sens;  Pruning pruning;
//   FirstPass(net, patterns, stats, hooks);         // MSE and the units' statistics
//   FitUnits(net, patterns, stats, fits, hooks);    // the polynomial fits
//   Sensitivities(net, fits, sens);                 // weights fits.FitErr in place
//   MeasureTable(net, patterns, stats, fits, maxMse, pruning, hooks);
//   BuildPrunedNetwork(net, stats, fits, pruning, hooks);  // pruning.Nreq's row
//
// The low-variance units are stats.LowVariance(1..LowVarianceCount); the
// table rows go to hooks.RowMeasured as each is measured; the chosen row
// is pruning.Nreq (the caller may set another before the last call); the
// pruned network is left in net (the one call that changes it).
//
// Hooks (AnalysisHooks) are called on the calling thread, in the order of
// a one-thread run: SingularFit(u) where hidden unit u's polynomial or
// straight-line fit meets a system with an all-zero row (the step goes on
// when it returns), TableBegins, LayerRemovalBegins and RowMeasured from
// the table, and StopRequested, polled at least once a chunk of patterns
// in every pass. Every hook runs in the caller's floating-point
// environment, the one the call found (its traps, rounding and flags; the
// flags a hook raises are the caller's afterwards), and the call's armed
// environment comes back when it returns: a hook may make a NaN or an
// infinity freely, even SingularFit in the midst of a fit.
//
// Floating point: each call computes in the default environment with the
// invalid, divide-by-zero and overflow traps armed, on the calling thread
// and on the pool's workers, and gives the calling thread's environment
// back as it was (textio/arithmetic_faults.h). Its SIGFPE handler is
// installed once; a fault outside its computations goes on to the handler
// installed before it. The thread count is the pool's (SetThreadCount),
// at most the calling thread's ThreadCap (parallel/pool.h), as it is when
// a call makes its pattern pipeline (a pool made larger meanwhile gives
// its passes no more);
// every count gives the same bits. Analyses on several threads at once
// share the pool: their tasks take turns, each on its own cap of threads,
// and each gives the bits it gives alone. Only one of them may read the
// store (a process has one store channel, read by every
// PatternSource::Store); the others read rows in memory.
#pragma once

#include "analysis/fit_hidden_units.h"
#include "analysis/output_sensitivity.h"
#include "analysis/pruned_network.h"
#include "analysis/pruning_table.h"
#include "eval/analysis_step.h"
#include "eval/original_performance.h"
