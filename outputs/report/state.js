// What the page shows, and the only code that changes it. Each setter
// records what changed and asks for one redraw at the next frame; however
// many changes come in between, the frame draws each changed part once,
// from the state as it then is (the draw_*.js parts read the state, never
// write it).
const state = {
  view: { r0: 0, r1: n, c0: 0, c1: n },  // the map's rows and columns, in leaf order
  groups: null,     // the groups of the current cut (model.js keepMerges)
  cutError: '',     // why the last cut asked for was refused, or ''
  shown: null,      // the pair shown: {i, j, profile}
  shifted: true,    // the second signal drawn at the best lag
  found: -1,        // the file the search chose
  hovered: null,    // the cell under the pointer: {r, c, x, y} (x, y on the page)
  drag: null,       // a zoom being dragged: [x0, y0, x1, y1] on the map
  matches: [],      // the files whose names hold the search's text
  groupsPage: 0,    // the page of the groups' table
  opened: new Set(),  // groups whose members are listed whole
  colours: { palette: 'heat', low: -1, centre: 0, high: 1 },  // the map's colour scale
  scaleError: '',   // why the last scale asked for was refused, or ''
};

const dirty = new Set();
let frame = 0;
let redraws = 0;  // how many times the page has drawn its changes

function schedule(...parts) {
  for (const part of parts) dirty.add(part);
  if (frame === 0) frame = requestAnimationFrame(redraw);
}

// Draws at once what waits for the next frame: for the script interface,
// whose callers read the page right after a change.
function flush() {
  if (frame === 0) return;
  cancelAnimationFrame(frame);
  redraw();
}

function redraw() {
  frame = 0;
  ++redraws;
  const parts = new Set(dirty);
  dirty.clear();
  // The order matters where one part's drawing measures another's: the
  // map's note before the overlay, the pair before its profile.
  const drawers = [
    ['map', drawMap], ['overlay', drawOverlay], ['tree', drawTree], ['column-tree', drawColumnTree],
    ['names', drawNames], ['scale', drawScale], ['scale-note', drawScaleNote], ['tip', drawTip], ['pair', drawPair],
    ['groups', drawGroups], ['cut', drawCut], ['cut-note', drawCutNote], ['found', drawFound], ['matches', drawMatches],
  ];
  for (const [part, draw] of drawers) if (parts.has(part)) draw();
}

// ---- setters -------------------------------------------------------------------------
function setView(r0, r1, c0, c1) {
  state.view = { r0, r1: Math.max(r1, r0 + 1), c0, c1: Math.max(c1, c0 + 1) };
  schedule('map', 'overlay', 'tree', 'column-tree', 'names');
}
const resetView = () => setView(0, n, 0, n);

function setGroups(groups) {
  state.groups = groups;
  state.cutError = '';
  state.groupsPage = 0;
  state.opened = new Set();
  schedule('overlay', 'tree', 'column-tree', 'groups', 'cut', 'cut-note');
}

// A cut asked for that the page cannot make: said beside the controls,
// which keep what was typed; the groups stay.
function refuseCut(reason) {
  state.cutError = reason;
  schedule('cut-note');
}

function setGroupsPage(page) {
  state.groupsPage = page;
  schedule('groups');
}

function openGroup(g) {
  state.opened = new Set(state.opened).add(g);
  schedule('groups');
}

function showPair(i, j) {
  state.shown = { i, j, profile: pairProfile(i, j, clickBudget) };
  schedule('pair');
}

function setShifted(shifted) {
  state.shifted = shifted;
  schedule('pair');
}

function setFound(i) {
  state.found = i;
  const p = position[i];
  const { r0, r1, c0, c1 } = state.view;
  if (p < r0 || p >= r1 || p < c0 || p >= c1) resetView();
  schedule('found', 'overlay');
}

function setHovered(cell) {
  state.hovered = cell;
  schedule('overlay', 'tip');
}

function setDrag(rectangle) {
  state.drag = rectangle;
  schedule('overlay');
}

function setMatches(files) {
  state.matches = files;
  schedule('matches');
}

// The map's colours: a palette, and the values at its low end, its centre
// and its high end. A scale that cannot be drawn is refused in place.
function setColours(chosen, low, centre, high) {
  state.scaleError = views.scaleRefusal(low, centre, high);
  if (state.scaleError === '') state.colours = { palette: chosen, low, centre, high };
  schedule('map', 'scale', 'scale-note');
}
