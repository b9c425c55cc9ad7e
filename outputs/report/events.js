// What the reader does: each handler turns an event into a change of state
// through the setters (state.js), and draws nothing itself.
let dragStart = null;

function canvasPoint(event) {
  const box = overlayCanvas.getBoundingClientRect();
  return [Math.min(overlayCanvas.width - 1, Math.max(0, event.clientX - box.left)),
    Math.min(overlayCanvas.height - 1, Math.max(0, event.clientY - box.top))];
}

function installMapEvents() {
  overlayCanvas.addEventListener('mousedown', (event) => {
    dragStart = canvasPoint(event);
  });
  overlayCanvas.addEventListener('mousemove', (event) => {
    const [px, py] = canvasPoint(event);
    if (dragStart && Math.abs(px - dragStart[0]) + Math.abs(py - dragStart[1]) > 4) {
      setDrag([dragStart[0], dragStart[1], px, py]);
    }
    const [r, c] = cellAt(px, py);
    setHovered({ r, c, x: event.pageX, y: event.pageY });
  });
  overlayCanvas.addEventListener('mouseleave', () => {
    dragStart = null;
    setHovered(null);
    setDrag(null);
  });
  window.addEventListener('mouseup', (event) => {
    if (!dragStart) return;
    const from = dragStart;
    dragStart = null;
    if (state.drag) {
      setDrag(null);
      const end = canvasPoint(event);
      const [ra, ca] = cellAt(Math.min(from[0], end[0]), Math.min(from[1], end[1]));
      const [rb, cb] = cellAt(Math.max(from[0], end[0]), Math.max(from[1], end[1]));
      setView(ra, rb + 1, ca, cb + 1);
      return;
    }
    if (event.target !== overlayCanvas) return;
    const [r, c] = cellAt(from[0], from[1]);
    showPair(order[r], order[c]);
  });
  overlayCanvas.addEventListener('dblclick', resetView);
  $('reset').addEventListener('click', resetView);
  treeCanvas.addEventListener('click', (event) => {
    const box = treeCanvas.getBoundingClientRect();
    const { r0, r1 } = state.view;
    zoomToBranch(r0, r1, treeCanvas.height, treeCanvas.width, event.clientY - box.top, event.clientX - box.left);
  });
  columnTreeCanvas.addEventListener('click', (event) => {
    const box = columnTreeCanvas.getBoundingClientRect();
    const { c0, c1 } = state.view;
    zoomToBranch(c0, c1, columnTreeCanvas.width, columnTreeCanvas.height, event.clientX - box.left,
      event.clientY - box.top);
  });
}

// A click on a dendrogram at `along` (across the leaves) and `deep` (from
// the root): the map zooms to the highest join on the way from that leaf
// to the root that lies beyond the click, the branch that was clicked.
function zoomToBranch(first, end, length, deep, along, into) {
  if (merges === 0) return;
  const p = Math.min(end - 1, first + Math.floor((along * (end - first)) / length));
  const { depth } = treeLayout(first, end, length, deep);
  let c = order[p];
  while (parentOf[c] >= 0 && depth[parentOf[c]] >= into) c = parentOf[c];
  if (c < n && parentOf[c] >= 0) c = parentOf[c];
  setView(clusterFirst[c], clusterEnd[c], clusterFirst[c], clusterEnd[c]);
}

// The cut's controls. A threshold outside [-1, 1] or a number of groups
// that is not a whole number from 1 to n is refused beside them; an empty
// box (being typed into) is passed over.
function typedNumber(box) {
  if (box.value.trim() === '') return box.validity && box.validity.badInput ? NaN : null;
  return Number(box.value);
}

function installGroupEvents() {
  const slider = $('threshold');
  const box = $('threshold-value');
  const k = $('clusters');
  k.max = String(Math.max(1, n));
  slider.addEventListener('input', () => setGroups(groupsAt(Number(slider.value))));
  box.addEventListener('change', () => {
    const t = typedNumber(box);
    if (t === null) return;
    if (Number.isFinite(t) && t >= -1 && t <= 1) setGroups(groupsAt(t));
    else refuseCut('The threshold must be a similarity from -1 to 1: ' + box.value + ' is not.');
  });
  k.addEventListener('change', () => {
    const wanted = typedNumber(k);
    if (wanted === null) return;
    if (Number.isInteger(wanted) && wanted >= 1 && wanted <= n) setGroups(groupsInto(wanted));
    else refuseCut('The number of groups must be a whole number from 1 to ' + n + ': ' + k.value + ' is not.');
  });
  $('groups-previous').addEventListener('click', () => setGroupsPage(Math.max(0, state.groupsPage - 1)));
  $('groups-next').addEventListener('click', () => setGroupsPage(state.groupsPage + 1));
  $('groups-body').addEventListener('click', (event) => {
    const more = event.target.closest('button.more');
    if (more) {
      openGroup(Number(more.dataset.group));
      return;
    }
    const row = event.target.closest('tr');
    if (!row) return;
    // The map zoomed to the group: its members are a run of the leaf order.
    let first = n;
    let end = 0;
    for (const i of state.groups.members[Number(row.dataset.group)]) {
      first = Math.min(first, position[i]);
      end = Math.max(end, position[i] + 1);
    }
    setView(first, end, first, end);
  });
}

function installSearch() {
  const box = $('search');
  box.addEventListener('input', () => setMatches(matchesOf(box.value)));
  box.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    const found = matchesOf(box.value);
    if (found.length > 0) setFound(found[0]);
  });
  $('matches').addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (button) setFound(Number(button.dataset.file));
  });
  $('nearest').addEventListener('click', (event) => {
    const link = event.target.closest('a');
    if (!link) return;
    event.preventDefault();
    const [i, j] = link.dataset.pair.split(' ').map(Number);
    showPair(i, j);
  });
}

// The colour scale's controls: a scale that cannot be drawn is refused
// beside them, and the map keeps the last one drawn.
function installScaleEvents() {
  const boxes = ['scale-low', 'scale-centre', 'scale-high'].map($);
  const changed = () => setColours($('palette').value, ...boxes.map((box) => typedNumber(box) ?? NaN));
  $('palette').addEventListener('change', changed);
  for (const box of boxes) box.addEventListener('change', changed);
}

// The exports: each a file the browser saves.
function installExports() {
  $('export-groups').addEventListener('click', () => save('groups.tsv', 'text/tab-separated-values', groupsExport()));
  $('export-selection').addEventListener('click', () => save('names.txt', 'text/plain', selectionExport()));
  $('export-png').addEventListener('click', () => saveUrl('view.png', viewPng()));
}

function installPairEvents() {
  $('shifted').addEventListener('change', () => setShifted($('shifted').checked));
  $('ranked-body').addEventListener('click', (event) => {
    const row = event.target.closest('tr');
    if (!row) return;
    const [i, j] = row.dataset.pair.split(' ').map(Number);
    showPair(i, j);
  });
}
