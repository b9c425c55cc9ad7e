// The script interface (docs/report.md) and the start. Every member that
// reads the page first draws what waits for the next frame, so that a
// script sees the page as its last change left it.
function checkedItem(k) {
  if (!Number.isInteger(k) || k < 0 || k >= itemCount) throw new RangeError('no item ' + k);
  return k;
}
const drawn = (read) => (...args) => {
  flush();
  return read(...args);
};
const groupsView = (g) => ({ groupOf: g.groupOf.slice(), sizes: g.sizes.slice(),
  medoids: g.medoids ? g.medoids.slice() : null });

const api = {
  version: 1,
  ready: false,
  readyTime: null,
  mode: data.mode,
  s,
  digits,
  clickBudget,
  names: () => (against ? [data.against.reference].concat(names) : names.slice()),
  value(i, j) {
    checkedItem(i);
    checkedItem(j);
    if (against) {
      if (i === 0 && j > 0) return againstValues[j - 1];
      if (j === 0 && i > 0) return againstValues[i - 1];
      return null;
    }
    return exactValue(i, j);
  },
  valueText: (v, precision) => valueText(v, precision),
  profile(i, j) {
    const p = pairProfile(checkedItem(i), checkedItem(j), clickBudget);
    return { lags: p.lags.slice(), sums: p.sums.slice(), normalised: p.normalised.slice(), bestLag: p.bestLag,
      approximate: p.approximate, step: p.step, reach: p.reach, fullReach: p.fullReach, products: p.products };
  },
  groupsAt: (t) => groupsView(groupsAt(t)),
  groupsInto: (k) => groupsView(groupsInto(k)),
  groups: drawn(() => (state.groups ? groupsView(state.groups) : null)),
  shown: drawn(() => (state.shown ? { i: state.shown.i, j: state.shown.j, bestLag: state.shown.profile.bestLag,
    shifted: state.shifted, approximate: state.shown.profile.approximate } : null)),
  show: drawn((i, j) => {
    showPair(checkedItem(i), checkedItem(j));
    flush();
  }),
  nearest: (i, most) => nearestOf(checkedItem(i), most || 10).map(([j, v]) => ({ index: j, value: v })),
  order: () => Array.from(order),
  view: drawn(() => Object.assign({}, state.view)),
  zoom: (r0, r1, c0, c1) => {
    setView(r0, r1, c0, c1);
    flush();
  },
  reset: () => {
    resetView();
    flush();
  },
  // Where the cell of files i and j is drawn, in the window's coordinates.
  cellCentre: drawn((i, j) => {
    const box = overlayCanvas.getBoundingClientRect();
    const { r0, r1, c0, c1 } = state.view;
    const size = overlayCanvas.width;
    return {
      x: box.left + ((position[j] - c0 + 0.5) * size) / (c1 - c0),
      y: box.top + ((position[i] - r0 + 0.5) * size) / (r1 - r0),
    };
  }),
  tipLines: drawn(() => (tip.hidden ? [] : Array.from(tip.children).map((e) => e.textContent))),
  exactTable: () => exactTable !== null,
  exactSignals: () => exactSignals !== null,
  // The exports, as the buttons save them, and the colour scale.
  exportGroups: drawn(groupsExport),
  exportSelection: drawn(selectionExport),
  exportPng: drawn(viewPng),
  setColours: (chosen, low, centre, high) => {
    setColours(chosen, low, centre, high);
    flush();
  },
  colours: drawn(() => Object.assign({ refused: state.scaleError }, state.colours)),
  axisNames: drawn(() => ['row-names', 'column-names'].map((id) => Array.from($(id).children, (e) => e.textContent))),
  // Draws now what waits for the next frame.
  flush,
  redraws: () => redraws,
};
window.lagscanReport = api;

function start() {
  drawSummary();
  installPairEvents();
  if (against) {
    $('map-section').hidden = true;
    $('groups-section').hidden = true;
    $('ranked-section').hidden = false;
    const ranked = rankedFiles();
    drawRanked(ranked);
    if (n > 0) showPair(0, ranked[0] + 1);
  } else {
    installMapEvents();
    installScaleEvents();
    installExports();
    installSearch();
    installGroupEvents();
    if (data.cut && data.cut.kind === 'clusters') setGroups(groupsInto(data.cut.value));
    else setGroups(groupsAt(data.cut && data.cut.kind === 'threshold' ? data.cut.value : 0.5));
    schedule('map', 'overlay', 'tree', 'column-tree', 'names', 'scale');
  }
  flush();
  api.ready = true;
  api.readyTime = performance.now();
  document.body.dataset.ready = 'true';
}
start();
