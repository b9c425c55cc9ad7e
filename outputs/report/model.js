// The run's data as the writer embedded it (outputs/report.h describes it
// and its budget), decoded once, and what the page derives from it: values,
// profiles, groups and each file's nearest. Nothing here changes after the
// page starts.
const numbers = reportNumbers;
const views = reportViews;
const data = JSON.parse(document.getElementById('lagscan-data').textContent);

function bytesOf(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let k = 0; k < raw.length; ++k) bytes[k] = raw.charCodeAt(k);
  return bytes.buffer;
}
const float64s = (text) => new Float64Array(bytesOf(text));
const float32s = (text) => new Float32Array(bytesOf(text));
const int32s = (text) => new Int32Array(bytesOf(text));

const names = data.names;
const n = names.length;
const s = data.s;
const h = s >> 1;
const digits = data.digits;
const against = data.mode === 'against';
const valueText = (v, precision) => numbers.valueText(v, precision || digits);

// The most products a pair's profile may take: a click stays well within a
// second even where the window reaches every lag of long signals. The
// ranked list's small overlays share one such budget.
const clickBudget = 2 ** 25;
const listBudget = 2 ** 25;
const overlaysListed = 100;

// ---- the signals ---------------------------------------------------------------
// Exact: count doubles a file. Envelope: the min and max of each run of
// `width` samples, as floats.
const signalCount = data.count;
const signals = data.signals;
const exactSignals = signals.kind === 'exact' ? float64s(signals.values) : null;
const envelopeMin = exactSignals ? null : float32s(signals.min);
const envelopeMax = exactSignals ? null : float32s(signals.max);
const buckets = exactSignals ? signalCount : signals.buckets;
const referenceSignal = against && data.against.signal ? float64s(data.against.signal) : null;
const referenceMin = against && data.against.min ? float32s(data.against.min) : null;
const referenceMax = against && data.against.max ? float32s(data.against.max) : null;

// Item k of the page: in the ranked list the reference is 0 and file j
// is j + 1; in the map file i is i.
const itemCount = against ? n + 1 : n;
const itemName = (k) => (against ? (k === 0 ? data.against.reference : names[k - 1]) : names[k]);
function signalOf(k) {
  if (against && k === 0) return referenceSignal;
  const f = against ? k - 1 : k;
  return exactSignals.subarray(f * signalCount, (f + 1) * signalCount);
}
function envelopeOf(k) {
  if (against && k === 0) return [referenceMin, referenceMax];
  const f = against ? k - 1 : k;
  return [envelopeMin.subarray(f * buckets, (f + 1) * buckets), envelopeMax.subarray(f * buckets, (f + 1) * buckets)];
}
function midpoints(k) {
  const [lo, hi] = envelopeOf(k);
  const mid = new Float64Array(lo.length);
  for (let i = 0; i < lo.length; ++i) mid[i] = (lo[i] + hi[i]) / 2;
  return mid;
}

// Exact signals give the library's profile; an envelope gives one of its
// midpoints, each lag a run of `width` samples.
function pairProfile(i, j, budget) {
  if (exactSignals) {
    const p = numbers.profileOf(signalOf(i), signalOf(j), h, budget);
    p.approximate = false;
    p.step = 1;
    return p;
  }
  const width = signals.width;
  const p = numbers.profileOf(midpoints(i), midpoints(j), Math.ceil(h / width), budget);
  p.approximate = true;
  p.step = width;
  return p;
}

// ---- the table -------------------------------------------------------------------
const table = data.table || null;
const exactTable = table && table.kind === 'exact' ? float64s(table.values) : null;
const rowStart = new Float64Array(exactTable ? n : 0);
for (let i = 0; i < rowStart.length; ++i) rowStart[i] = i * n - (i * (i - 1)) / 2;
const blockMeans = table && !exactTable ? float32s(table.means) : null;
const blockSize = blockMeans ? table.block : 1;
const blockSide = blockMeans ? table.side : 0;
const nearestCount = data.nearest ? data.nearest.k : 0;
const nearestIndex = data.nearest ? int32s(data.nearest.index) : new Int32Array(0);
const nearestValue = data.nearest ? float64s(data.nearest.value) : new Float64Array(0);
const againstValues = against ? float64s(data.against.values) : null;

// The map's colours: the program's scale (the heat map's), as [r, g, b].
const hexColour = (text) => [0, 2, 4].map((at) => parseInt(text.slice(at, at + 2), 16));
const scale = { points: data.scale.points, colours: data.scale.colours.map(hexColour), none: hexColour(data.scale.none) };

// The value of files i and j: exact, or null where the page holds only a
// block's mean.
function exactValue(i, j) {
  if (exactTable) {
    const a = Math.min(i, j);
    const b = Math.max(i, j);
    return exactTable[rowStart[a] + (b - a)];
  }
  for (const [from, to] of [[i, j], [j, i]]) {
    for (let k = 0; k < nearestCount; ++k) {
      if (nearestIndex[from * nearestCount + k] === to) return nearestValue[from * nearestCount + k];
    }
  }
  return null;
}

// ---- the tree ----------------------------------------------------------------------
const order = against ? new Int32Array(0) : int32s(data.order);
const position = new Int32Array(n);
for (let p = 0; p < order.length; ++p) position[order[p]] = p;
const mergeA = data.tree ? int32s(data.tree.a) : new Int32Array(0);
const mergeB = data.tree ? int32s(data.tree.b) : new Int32Array(0);
const mergeHeight = data.tree ? float64s(data.tree.height) : new Float64Array(0);
const merges = mergeA.length;
// Every cluster is a run of the leaf order: [first, end).
const clusterFirst = new Int32Array(n + merges);
const clusterEnd = new Int32Array(n + merges);
for (let i = 0; i < n; ++i) {
  clusterFirst[i] = position[i];
  clusterEnd[i] = position[i] + 1;
}
const parentOf = new Int32Array(n + merges).fill(-1);
for (let k = 0; k < merges; ++k) {
  const c = n + k;
  clusterFirst[c] = Math.min(clusterFirst[mergeA[k]], clusterFirst[mergeB[k]]);
  clusterEnd[c] = Math.max(clusterEnd[mergeA[k]], clusterEnd[mergeB[k]]);
  parentOf[mergeA[k]] = c;
  parentOf[mergeB[k]] = c;
}
const topHeight = merges > 0 ? Math.max(mergeHeight[merges - 1], 1e-9) : 1;

// The groups when the first `kept` joins stand, with their medoids where
// the page can know them: from the whole table, or the run's own cut.
function keepMerges(kept) {
  const g = numbers.cutTree(n, mergeA, mergeB, kept);
  g.medoids = null;
  if (exactTable) {
    g.medoids = numbers.medoidsOf(g.members, exactValue);
  } else if (data.cut && data.cut.medoids && data.cut.kept === kept) {
    g.medoids = Array.from(int32s(data.cut.medoids));
  }
  return g;
}
function groupsAt(t) {
  const g = keepMerges(numbers.keptAt(mergeHeight, t));
  g.threshold = t;
  return g;
}
function groupsInto(k) {
  return keepMerges(numbers.keptFor(n, k));
}

// ---- each file's nearest, and names that hold a text ----------------------------------
// As the tables order them: larger first, NaN last, then by index.
function bestFirst(va, vb, a, b) {
  const na = Number.isNaN(va);
  const nb = Number.isNaN(vb);
  if (na !== nb) return na ? 1 : -1;
  if (!na && va !== vb) return vb - va;
  return a - b;
}

function nearestOf(i, most) {
  if (exactTable) {
    const others = [];
    for (let j = 0; j < n; ++j) if (j !== i) others.push(j);
    others.sort((a, b) => bestFirst(exactValue(i, a), exactValue(i, b), a, b));
    return others.slice(0, most).map((j) => [j, exactValue(i, j)]);
  }
  const out = [];
  for (let k = 0; k < Math.min(most, nearestCount); ++k) {
    const j = nearestIndex[i * nearestCount + k];
    if (j >= 0) out.push([j, nearestValue[i * nearestCount + k]]);
  }
  return out;
}

function matchesOf(text) {
  const wanted = text.toLowerCase();
  const out = [];
  if (!wanted) return out;
  for (let i = 0; i < n && out.length < 20; ++i) {
    if (names[i].toLowerCase().includes(wanted)) out.push(i);
  }
  return out;
}

// The files against the reference, best first.
function rankedFiles() {
  const ranked = [];
  for (let j = 0; j < n; ++j) ranked.push(j);
  ranked.sort((a, b) => bestFirst(againstValues[a], againstValues[b], a, b));
  return ranked;
}
