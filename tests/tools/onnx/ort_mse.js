// ort_mse.js: runs an ONNX model in ONNX Runtime on the patterns of a
// feature data file and prints the MSE: the squared error summed over the
// outputs, averaged over the patterns (in binary64, from the runtime's
// float32 outputs); with "outputs" after NOUT, every output instead, one
// pattern a line, each value with 9 significant digits (so its float32).
//   node ort_mse.js ONNXRUNTIME_NODE_DIR MODEL.onnx DATA.dat NIN NOUT [outputs]
'use strict';
const fs = require('fs');
const [ortDir, modelPath, dataPath, ninText, noutText, mode] = process.argv.slice(2);
const ort = require(ortDir);
const nin = Number(ninText);
const nout = Number(noutText);

async function main() {
  const rows = fs.readFileSync(dataPath, 'utf8').split('\n').filter((l) => l.trim() !== '');
  const inputs = new Float32Array(rows.length * nin);
  const targets = new Float32Array(rows.length * nout);
  rows.forEach((line, r) => {
    const v = line.trim().split(/\s+/).map(Number);
    if (v.length !== nin + nout) throw new Error(`line ${r + 1} has ${v.length} values`);
    for (let c = 0; c < nin; ++c) inputs[r * nin + c] = v[c];
    for (let c = 0; c < nout; ++c) targets[r * nout + c] = v[nin + c];
  });
  const session = await ort.InferenceSession.create(modelPath);
  const inName = session.inputNames[0];
  const outName = session.outputNames[0];
  // A model with a fixed batch of one runs pattern by pattern.
  const meta = session.inputMetadata ? session.inputMetadata[0] : undefined;
  const fixedBatch = meta && meta.shape && typeof meta.shape[0] === 'number' ? meta.shape[0] : 0;
  const batch = fixedBatch > 0 ? fixedBatch : rows.length;
  let total = 0;
  const lines = [];
  for (let start = 0; start < rows.length; start += batch) {
    const n = Math.min(batch, rows.length - start);
    const x = new ort.Tensor('float32', inputs.slice(start * nin, (start + n) * nin), [n, nin]);
    const result = await session.run({[inName]: x});
    const y = result[outName].data;
    if (y.length !== n * nout) throw new Error(`output of ${y.length} values for ${n} patterns`);
    for (let p = 0; p < n; ++p)
      lines.push(Array.from(y.slice(p * nout, (p + 1) * nout), (v) => v.toPrecision(9)).join(' '));
    for (let i = 0; i < n * nout; ++i) {
      const d = y[i] - targets[start * nout + i];
      total += d * d;
    }
  }
  if (mode === 'outputs') {
    process.stdout.write(lines.join('\n') + '\n');
  } else {
    process.stdout.write((total / rows.length).toPrecision(17) + '\n');
  }
}

main().catch((e) => {
  process.stderr.write(`ort_mse: ${e.message}\n`);
  process.exit(1);
});
